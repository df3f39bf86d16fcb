/*
 * Converts between time points and whole seconds since 1970. It also hashes a data point over all
 * its fields, so the type can key unordered containers together with its defaulted equality.
 */
#include "widget/UsageDataPoint.h"

#include <algorithm>
#include <functional>

namespace tactivo::glintpad {

std::int64_t secondsSince1970(UsageDataPoint::TimePoint moment)
{
    return std::chrono::duration_cast<std::chrono::seconds>(moment.time_since_epoch()).count();
}

UsageDataPoint::TimePoint timePoint(std::int64_t secondsSince1970)
{
    // The clock counts nanoseconds: beyond about the year 2262 it would overflow.
    constexpr std::int64_t limit = 9'000'000'000;
    // The limit of 9e9 seconds is 9e18 nanoseconds, just under the int64 maximum of about 9.22e18.
    // Larger stored dates are pinned to the limit instead of overflowing.
    const std::int64_t seconds = std::clamp(secondsSince1970, -limit, limit);
    return UsageDataPoint::TimePoint(std::chrono::seconds(seconds));
}

} // namespace tactivo::glintpad

std::size_t
std::hash<tactivo::glintpad::UsageDataPoint>::operator()(const tactivo::glintpad::UsageDataPoint& point) const noexcept
{
    // All five fields, in field order.
    std::size_t seed = 0;
    // Feeding shifts of the running seed into each step makes the result depend on field order.
    auto combine = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    combine(std::hash<std::int64_t>{}(point.id));
    combine(std::hash<std::string>{}(point.dateString));
    combine(std::hash<std::int64_t>{}(point.date.time_since_epoch().count()));
    combine(std::hash<float>{}(point.metronomeTime));
    combine(std::hash<std::int64_t>{}(point.sessions));
    return seed;
}
