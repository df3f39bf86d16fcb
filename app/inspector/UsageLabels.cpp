/*
 * Formats the usage texts: numbers through to_chars, the caption from a selection still in the
 * series, and the label offset from the text size.
 */
#include "app/inspector/UsageLabels.h"

#include <algorithm>
#include <charconv>
#include <system_error>

namespace tactivo {

std::string UsageLabels::oneDecimal(float minutes)
{
    // to_chars never reads the locale; fixed with precision 1 rounds the
    // exact binary value the way printf does.
    char text[64];
    const auto result =
        std::to_chars(text, text + sizeof text, static_cast<double>(minutes), std::chars_format::fixed, 1);
    // On a conversion error the label falls back to "0.0".
    if (result.ec != std::errc())
        return "0.0";
    return std::string(text, result.ptr);
}

std::string UsageLabels::caption(const std::optional<UsageDataPoint>& selected,
                                 const std::vector<UsageDataPoint>& points)
{
    // Membership uses UsageDataPoint's equality, so a selection kept from an earlier series still
    // counts when an equal point is present.
    if (!selected || std::find(points.begin(), points.end(), *selected) == points.end())
        return "  ";
    const UsageDataPoint& point = *selected;
    std::string text = point.dateString + " : " + oneDecimal(point.metronomeTime) + " minutes in " +
                       std::to_string(point.sessions) + " session";
    // Singular only for exactly one: 0 sessions, 1 session, 2 sessions.
    if (point.sessions == 0 || point.sessions > 1)
        text += "s";
    return text;
}

double UsageLabels::valueLabelOffset(TextSizeCategory category)
{
    switch (category) {
    case TextSizeCategory::extraLarge:
    case TextSizeCategory::extraExtraLarge:
    case TextSizeCategory::extraExtraExtraLarge:
        return 20.0;
    default:
        return 14.0;
    }
}

} // namespace tactivo
