#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/model/MetronomeState.h"

namespace tactivo {

// Main-thread edits of the render-owned running state, carried with the next
// program hand-over. Every edit is absolute (a reset or a field value), so
// edits that the render thread has not picked up yet fold into one.
struct EngineStateEdit {
    bool resetState = false;            // MetronomeState() afresh
    bool resetPositionCounters = false; // measure, beat and segment counters to 0
    std::optional<bool> isPlaying;
    std::optional<bool> isPlayback;
    std::optional<bool> stopRenderingNewBeats;
    std::optional<bool> onAudibleBars;
    std::optional<bool> onInaudibleBars;
    bool captureFirstOutputTimestamp = false;
    std::optional<std::uint64_t> randomSeed;
    // Subdivision keys whose scheduled clicks and MIDI groups are emptied
    // (their table entries made when missing).
    std::vector<std::uint32_t> clearTracks;

    bool empty() const
    {
        return !resetState && !resetPositionCounters && !isPlaying && !isPlayback && !stopRenderingNewBeats &&
               !onAudibleBars && !onInaudibleBars && !captureFirstOutputTimestamp && !randomSeed && clearTracks.empty();
    }

    // The running-state part of the edit; the render side and the main side's
    // copy apply it alike so they never disagree.
    void applyTo(MetronomeState& state) const
    {
        if (resetState)
            state = MetronomeState();
        if (resetPositionCounters) {
            state.curBeat = 0.0f;
            state.curMeasure = 0;
            state.curBeatInMeasure = 0;
            state.curBeatInSegment = 0;
            state.curSegmentOfTimeSignature = 0;
        }
        if (isPlaying)
            state.isPlaying = *isPlaying;
        if (isPlayback)
            state.isPlayback = *isPlayback;
        if (stopRenderingNewBeats)
            state.stopRenderingNewBeats = *stopRenderingNewBeats;
        if (onAudibleBars)
            state.onAudibleBars = *onAudibleBars;
        if (onInaudibleBars)
            state.onInaudibleBars = *onInaudibleBars;
    }

    // This edit followed by `later`, as one edit.
    void then(const EngineStateEdit& later)
    {
        if (later.resetState) {
            resetState = true;
            resetPositionCounters = false;
            isPlaying.reset();
            isPlayback.reset();
            stopRenderingNewBeats.reset();
            onAudibleBars.reset();
            onInaudibleBars.reset();
        }
        if (later.resetPositionCounters)
            resetPositionCounters = true;
        if (later.isPlaying)
            isPlaying = later.isPlaying;
        if (later.isPlayback)
            isPlayback = later.isPlayback;
        if (later.stopRenderingNewBeats)
            stopRenderingNewBeats = later.stopRenderingNewBeats;
        if (later.onAudibleBars)
            onAudibleBars = later.onAudibleBars;
        if (later.onInaudibleBars)
            onInaudibleBars = later.onInaudibleBars;
        if (later.captureFirstOutputTimestamp)
            captureFirstOutputTimestamp = true;
        if (later.randomSeed)
            randomSeed = later.randomSeed;
        for (std::uint32_t key : later.clearTracks) {
            if (std::find(clearTracks.begin(), clearTracks.end(), key) == clearTracks.end())
                clearTracks.push_back(key);
        }
    }
};

} // namespace tactivo
