#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tactivo {

// One calendar day of practice as the statistics screens receive it.
struct UsageDataPoint {
    // The row's id, or for a filled-in day the day's start in whole seconds.
    std::int64_t id = 0;
    // The day as a short month/day label in the user's locale.
    std::string dateString;
    // The start of the day in the local calendar.
    std::chrono::system_clock::time_point date;
    // Minutes practised that day (stored seconds / 60, not rounded).
    float metronomeTime = 0.0f;
    std::int64_t sessions = 0;

    bool operator==(const UsageDataPoint&) const = default;
};

} // namespace tactivo

template <> struct std::hash<tactivo::UsageDataPoint> {
    std::size_t operator()(const tactivo::UsageDataPoint& point) const noexcept;
};
