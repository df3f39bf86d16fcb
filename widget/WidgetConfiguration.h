#pragma once

#include <QSize>

#include <optional>
#include <string_view>

namespace tactivo::glintpad {

enum class WidgetFamily { small, medium, large, extraLarge };
enum class ColorScheme { light, dark };
// The user's text size, as far as the chart tells sizes apart.
enum class SizeCategory {
    standard,   // up to "large"
    extraLarge, // extra large and above
};

// The widget's static configuration.
struct WidgetConfiguration {
    static constexpr std::string_view kind = "com.quorbel.tactivo.glintpad";
    static constexpr std::string_view displayName = "Tactivo Usage";
    static constexpr std::string_view description = "This widget shows the usage graph for Tactivo.";

    // Each family is drawn at one fixed size, in points (= pixels here).
    static QSize size(WidgetFamily family);

    static std::optional<WidgetFamily> family(std::string_view name);
    static std::optional<ColorScheme> colorScheme(std::string_view name);
    static std::optional<SizeCategory> sizeCategory(std::string_view name);

    // The program's rule: TACTIVO_APPEARANCE=light|dark, else dark when the
    // application palette's window is darker than its text.
    static ColorScheme currentColorScheme();
};

} // namespace tactivo::glintpad
