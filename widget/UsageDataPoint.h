#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tactivo::glintpad {

// One day of practice as the widget keeps it: seconds, not minutes.
struct UsageDataPoint {
    using TimePoint = std::chrono::system_clock::time_point;

    std::int64_t id = 0;
    std::string dateString;
    TimePoint date;
    float metronomeTime = 0; // seconds
    std::int64_t sessions = 0;

    bool operator==(const UsageDataPoint&) const = default;
};

// Whole seconds since 1970 of a moment, toward zero.
std::int64_t secondsSince1970(UsageDataPoint::TimePoint moment);
UsageDataPoint::TimePoint timePoint(std::int64_t secondsSince1970);

} // namespace tactivo::glintpad

template <> struct std::hash<tactivo::glintpad::UsageDataPoint> {
    std::size_t operator()(const tactivo::glintpad::UsageDataPoint& point) const noexcept;
};
