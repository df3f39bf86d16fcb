#pragma once

#include <cstdint>

namespace tactivo::platform {

// Host time: CLOCK_MONOTONIC in nanoseconds, the clock Link uses here. Its
// time base is 1/1 (one tick is one nanosecond).
class HostTime {
public:
    static constexpr std::uint32_t timebaseNumerator = 1;
    static constexpr std::uint32_t timebaseDenominator = 1;

    static std::uint64_t now();
    static double toSeconds(std::uint64_t hostTime);
    // Rounded to the nearest tick; negative or NaN gives 0, too large saturates.
    static std::uint64_t fromSeconds(double seconds);
};

} // namespace tactivo::platform
