#pragma once

#include <cstddef>
#include <cstdint>

namespace tactivo {

class EngineRenderState;

// Renders one subdivision's scheduled clicks for one render cycle into a
// scratch buffer; clicks longer than a cycle continue in the next ones.
// Render thread only.
class ClickMixer {
public:
    // `scratch` must hold at least EngineRenderState::scratchFrames floats and
    // frameCount may not exceed that; the whole scratch buffer is cleared.
    static void mixSubdivision(EngineRenderState& render, std::size_t index, std::uint32_t frameCount,
                               float* scratch, double sampleTime);

    // The gain of a click start: muted, varied at random or the layer's level.
    static float clickGain(EngineRenderState& render, bool isMuted, bool volumeVariation,
                           float volumeLevel, float minVolumeLevel, std::int64_t volumeVariationChance);
};

} // namespace tactivo
