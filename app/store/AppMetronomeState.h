#pragma once

#include "core/model/Metronome.h"
#include "core/model/MetronomeState.h"
#include "core/model/PlaybackState.h"

namespace tactivo {

// The metronome as the screens see it: the one loaded in the engine, its
// running position and whether inspector recordings exist.
struct AppMetronomeState {
    Metronome metronome;
    MetronomeState metronomeState;
    PlaybackState playbackState;

    // Only the metronome, the beat position and the recordings flag count: a
    // change of the playing flag or the played time alone leaves two values
    // equal, so de-duplicated observers redraw per beat and per edit only.
    friend bool operator==(const AppMetronomeState& lhs, const AppMetronomeState& rhs)
    {
        return lhs.metronome == rhs.metronome && lhs.metronomeState.curBeat == rhs.metronomeState.curBeat &&
               lhs.metronomeState.curBeatInMeasure == rhs.metronomeState.curBeatInMeasure &&
               lhs.playbackState.hasPlaybackFiles == rhs.playbackState.hasPlaybackFiles;
    }
};

} // namespace tactivo
