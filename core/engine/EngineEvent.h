#pragma once

#include <cstdint>

namespace tactivo {

// What the render thread learned in one cycle, as plain data. The event drain
// turns these into delegate notifications, inspector events, main-thread
// updates (tempo, sample position) and console lines, in the order they were
// pushed.
struct EngineEvent {
    enum class Kind : std::uint8_t {
        beatChanged,               // state taken from the state queue; delay = beat delay
        highlightSubdivision,      // key, delay
        subdivisionPassed,         // key, delay, step
        countoffBeat,              // measure, beat, delay
        endCountoff,               // delay
        metronomeTimerIncremented, // elapsedSeconds
        metronomeTimerEnded,
        inspectorBeat,        // numberInMeasure, numberInSegment, measureNumber, isCountoff, position, length
        inspectorSubdivision, // key, index, total, colour, position, length
        tempoCommitted,       // bpm the render thread now plays; d = the bpm generation it came from
        furthestSample,       // position
        firstOutputTimestamp, // position = sample time, hostTime
    };

    Kind kind = Kind::beatChanged;
    bool flag = false;
    std::uint32_t key = 0;
    std::int64_t a = 0;
    std::int64_t b = 0;
    std::int64_t c = 0;
    std::int64_t d = 0;
    double delay = 0.0;
    double position = 0.0;
    double length = 0.0;
    float bpm = 0.0f;
    std::uint64_t hostTime = 0;
};

} // namespace tactivo
