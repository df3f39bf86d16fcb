#include "app/effects/UsageDurationStyle.h"

#include <cmath>
#include <cstdint>

namespace tactivo {

std::string formatUsageDuration(double seconds, UsageDurationStyle style)
{
    const char* hourUnit = "h";
    const char* minuteUnit = "m";
    switch (style) {
    case UsageDurationStyle::compact:
        break;
    case UsageDurationStyle::abbreviated:
        hourUnit = "hr";
        minuteUnit = " min";
        break;
    case UsageDurationStyle::spelledOut:
        hourUnit = " hour";
        minuteUnit = " minute";
        break;
    }

    // Single precision on purpose: the figures shown have always been rounded
    // from it. std::nearbyint rounds halves to even in the default mode.
    float minutesValue = std::nearbyint(static_cast<float>(seconds) / 60.0f);
    // No number of minutes for a broken value; clamp what no integer holds.
    constexpr float largest = 4.0e18f;
    if (std::isnan(minutesValue))
        minutesValue = 0.0f;
    else if (minutesValue > largest)
        minutesValue = largest;
    else if (minutesValue < -largest)
        minutesValue = -largest;
    const auto minutes = static_cast<std::int64_t>(minutesValue);

    const std::int64_t hours = minutes / 60;
    const std::int64_t remainder = minutes % 60;
    if (minutes >= -59 && minutes <= 59)
        return std::to_string(remainder) + minuteUnit;
    return std::to_string(hours) + hourUnit + " " + std::to_string(remainder) + minuteUnit;
}

} // namespace tactivo
