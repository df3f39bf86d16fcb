#pragma once

#include <string>

namespace tactivo {

// The button of an alert or action sheet that a completion is called for.
struct AlertAction {
    enum class Style { defaultStyle, cancel, destructive };

    std::string title;
    Style style = Style::defaultStyle;
};

} // namespace tactivo
