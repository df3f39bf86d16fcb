#pragma once

#include <cstdint>

namespace tactivo::platform {

// When a block of audio plays: the engine's sample time of its first frame,
// the host time (CLOCK_MONOTONIC nanoseconds, 0 when there is none, as in
// offline rendering) and the rate the sample time counts at.
struct AudioTime {
    double sampleTime = 0.0;
    std::uint64_t hostTime = 0;
    double sampleRate = 0.0;
};

} // namespace tactivo::platform
