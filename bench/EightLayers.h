#pragma once

// The busy metronome the screen benchmarks draw: eight layers of four, each
// with a sequence of sixteen steps (every third one on), playing, on one tab.

#include "app/store/AppState.h"

#include <cstdint>
#include <string>

namespace tactivo::bench {

inline AppState eightLayers(double tempo, const std::string& idPrefix, AppNavigationState::Tab tab,
                            bool sequenced = true)
{
    AppState state;
    Metronome& metronome = state.appMetronomeState.metronome;
    metronome.setTempo(tempo);
    for (int layer = 0; layer < 8; ++layer) {
        Subdivision subdivision;
        subdivision.subdivisionID = idPrefix + std::to_string(layer);
        subdivision.numerator = 4;
        subdivision.isSequenced = sequenced;
        subdivision.sequenceLengthInSubdivisions = 16;
        subdivision.color = 0x2040A0 + layer * 0x101000;
        for (std::int64_t step = 0; step < 16; step += 3)
            subdivision.sequencerData[step] = true;
        metronome.subdivisions.push_back(subdivision);
    }
    state.appMetronomeState.metronomeState.isPlaying = true;
    state.navigationState.activeTab = tab;
    return state;
}

} // namespace tactivo::bench
