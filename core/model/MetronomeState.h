#pragma once

#include <cstdint>

namespace tactivo {

// Play position and counters of a running metronome. Several counters start
// at -1 ("before the first"), not 0.
struct MetronomeState {
    bool isPlaying = false;
    bool isPlayback = false;
    bool stopRenderingNewBeats = false;
    double startTimestampSample = 0.0;
    std::uint64_t startTimestampHost = 0;
    std::int64_t curMeasure = 0;
    float curBeat = 0.0f;
    std::int64_t curBeatInMeasure = -1;
    std::int64_t curBeatInSegment = 0;
    std::int64_t curSegmentOfTimeSignature = 0;
    double currentBeatSamplePosition = -1.0;
    double endOfCurrentBeatSamplePosition = -1.0;
    bool onAudibleBars = true;
    bool onInaudibleBars = false;
    std::int64_t audibleBarsPlayed = -1;
    std::int64_t inaudibleBarsPlayed = -1;
    bool onRandomlyInaudibleBar = false;
    std::int64_t measuresSinceLastDownbeatPlayed = 0;
    std::int64_t tempoVariationBarsPlayed = 0;
    float tempoStart = 0.0f;
    bool tempoChangedFromAlteration = false;
    float tempoVariationToCommitOnNextLoop = 0.0f;
    std::int64_t repeatBarsPlayed = -1;
    std::int64_t countoffBarsPlayed = 0;
    float metronomePlayedForTime = 0.0f;
    std::int64_t metronomePlayedForTimeInSeconds = 0;

    // Only the beat position takes part, so consumers that drop repeated equal
    // states see one state per beat.
    friend bool operator==(const MetronomeState& lhs, const MetronomeState& rhs)
    {
        return lhs.curBeat == rhs.curBeat && lhs.curBeatInMeasure == rhs.curBeatInMeasure;
    }
};

} // namespace tactivo
