#pragma once

#include <cstdint>

namespace tactivo {

// How one run's microphone input lines up with the output timeline. The
// engine zeroes it before each run; the first input buffer fills the shifts.
struct InputManagerState {
    bool hasRun = false;
    float curBucketTotal = 0.0f;
    std::uint32_t curBucketItems = 0;
    std::uint64_t firstTimeStamp = 0; // host time of the run's first input buffer
    // Input sample time minus this is the output sample time, before the
    // latency compensation.
    std::int64_t sampleShift = 0;
    // Host time of the first input buffer minus the host time output started.
    std::int64_t hostTimeShift = 0;
    // The user's input latency compensation in samples, taken off every position.
    std::int64_t latencyShift = 0;

    friend bool operator==(const InputManagerState&, const InputManagerState&) = default;
};

} // namespace tactivo
