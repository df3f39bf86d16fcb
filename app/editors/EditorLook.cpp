/*
 * Supplies the editor's shared colours and fonts. Each colour is a static DynamicColor built once
 * from two variants. Each font is the application font set to a fixed pixel size.
 */
#include "app/editors/EditorLook.h"

#include <QApplication>
#include <QLabel>
#include <QPalette>

namespace tactivo::editorLook {

const DynamicColor& secondaryText()
{
    // The channels are given as fractions of 255, with 0.6 as the alpha.
    static const DynamicColor color(Color::rgb(60.0 / 255.0, 60.0 / 255.0, 67.0 / 255.0, 0.6),
                                    Color::rgb(235.0 / 255.0, 235.0 / 255.0, 245.0 / 255.0, 0.6));
    return color;
}

const DynamicColor& groupedBackground()
{
    static const DynamicColor color(Color::rgb255(255, 255, 255), Color::rgb255(44, 44, 46));
    return color;
}

const DynamicColor& separator()
{
    static const DynamicColor color(Color::rgb(60.0 / 255.0, 60.0 / 255.0, 67.0 / 255.0, 0.29),
                                    Color::rgb(84.0 / 255.0, 84.0 / 255.0, 88.0 / 255.0, 0.6));
    return color;
}

namespace {

QFont sized(int pixelSize, bool bold)
{
    // Starting from the application font keeps its family, and only the pixel size and the weight
    // change.
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

} // namespace

QFont bodyFont()
{
    return sized(17, false);
}

QFont captionFont()
{
    return sized(12, false);
}

QFont titleFont()
{
    return sized(17, true);
}

void useSecondaryText(QLabel* label)
{
    QPalette palette = label->palette();
    // Only the WindowText role changes; the label's other palette colours stay.
    palette.setColor(QPalette::WindowText, secondaryText().toQColor());
    label->setPalette(palette);
}

} // namespace tactivo::editorLook
