#pragma once

#include "app/screens/common/DynamicColor.h"

#include <QColor>
#include <QFont>

class QLabel;

namespace tactivo::editorLook {

// Values and notes shown beside a title, and section captions.
const DynamicColor& secondaryText();
// The rounded panel that holds a section's rows.
const DynamicColor& groupedBackground();
// Lines between rows.
const DynamicColor& separator();

// Fonts in pixels: body text, section headers and captions, the editor title.
QFont bodyFont();
QFont captionFont();
QFont titleFont();

// Shows the label's text in the secondary colour.
void useSecondaryText(QLabel* label);

// Padding above and below a row's contents.
constexpr int rowVerticalPadding = 8;

} // namespace tactivo::editorLook
