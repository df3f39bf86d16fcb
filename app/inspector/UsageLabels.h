#pragma once

#include "app/effects/UsageDataPoint.h"
#include "app/inspector/TextSizeCategory.h"

#include <optional>
#include <string>
#include <vector>

namespace tactivo {

// The texts of the statistics page and cards. Numbers are written with a
// decimal point whatever the user's locale: the program runs in that locale,
// where printf would write a comma.
class UsageLabels {
public:
    // One decimal ("%.1f" in the C locale): 12.5 -> "12.5", -1 -> "-1.0".
    static std::string oneDecimal(float minutes);

    // "<day> : <minutes> minutes in <n> session(s)"; two blanks when nothing
    // is selected or the selection is no longer in the series, so the row
    // keeps its height.
    static std::string caption(const std::optional<UsageDataPoint>& selected,
                               const std::vector<UsageDataPoint>& points);

    // How far a bar's value label sits above the bar: the three large text
    // sizes move it further; every other size, accessibility sizes included,
    // keeps the standard offset.
    static double valueLabelOffset(TextSizeCategory category);
};

} // namespace tactivo
