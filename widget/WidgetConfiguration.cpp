/*
 * Parses the text names of widget families, color schemes and size categories, gives each family
 * its fixed size in points, and decides which color scheme is in force. Names must match exactly,
 * including case; any other name gives nullopt.
 */
#include "widget/WidgetConfiguration.h"

#include <QGuiApplication>
#include <QPalette>

#include <cstdlib>
#include <cstring>

namespace tactivo::glintpad {

QSize WidgetConfiguration::size(WidgetFamily family)
{
    switch (family) {
    case WidgetFamily::small:
        return {170, 170};
    case WidgetFamily::medium:
        return {364, 170};
    case WidgetFamily::large:
        return {364, 382};
    case WidgetFamily::extraLarge:
        return {715, 382};
    }
    // Reached only with a value outside the enumerators, which falls back to the small size.
    return {170, 170};
}

std::optional<WidgetFamily> WidgetConfiguration::family(std::string_view name)
{
    if (name == "small")
        return WidgetFamily::small;
    if (name == "medium")
        return WidgetFamily::medium;
    if (name == "large")
        return WidgetFamily::large;
    if (name == "extra-large")
        return WidgetFamily::extraLarge;
    return std::nullopt;
}

std::optional<ColorScheme> WidgetConfiguration::colorScheme(std::string_view name)
{
    if (name == "light")
        return ColorScheme::light;
    if (name == "dark")
        return ColorScheme::dark;
    return std::nullopt;
}

std::optional<SizeCategory> WidgetConfiguration::sizeCategory(std::string_view name)
{
    if (name == "standard")
        return SizeCategory::standard;
    if (name == "extra-large")
        return SizeCategory::extraLarge;
    return std::nullopt;
}

ColorScheme WidgetConfiguration::currentColorScheme()
{
    // A forced appearance that is not exactly dark or light is ignored, and the palette decides.
    if (const char* forced = std::getenv("TACTIVO_APPEARANCE")) {
        if (std::strcmp(forced, "dark") == 0)
            return ColorScheme::dark;
        if (std::strcmp(forced, "light") == 0)
            return ColorScheme::light;
    }
    // Without a QGuiApplication there is no palette to read, so such a run gets light.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return ColorScheme::light;
    const QPalette palette = QGuiApplication::palette();
    // Dark when the window background is darker than its text, for example a background lightness
    // of 30 against text at 220.
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness()
               ? ColorScheme::dark
               : ColorScheme::light;
}

} // namespace tactivo::glintpad
