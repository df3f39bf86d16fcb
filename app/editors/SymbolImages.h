#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QRectF>
#include <QSize>

#include <string_view>
#include <vector>

class QPainter;

namespace tactivo::symbols {

// The symbol names the editors ask for: "plus", "chevron.left",
// "chevron.right", "checkmark", "minus.circle", "dial", "slider.horizontal.3",
// "speaker.3", "square.grid.4x3.fill".
const std::vector<std::string_view>& names();
bool isKnown(std::string_view name);

// Draws the symbol in `color`, scaled into the largest square centred in
// `box`. False, and nothing drawn, for an unknown name.
bool paint(QPainter& painter, std::string_view name, const QRectF& box, const QColor& color);

// A transparent image of the symbol at `size` device-independent pixels;
// null for an unknown name.
QImage image(std::string_view name, const QColor& color, QSize size);
QIcon icon(std::string_view name, const QColor& color, QSize size);

} // namespace tactivo::symbols
