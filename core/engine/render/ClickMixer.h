#pragma once

#include <cstddef>
#include <cstdint>

namespace tactivo {

class EngineRenderState;

// Renders one sample subdivision's scheduled clicks for one render cycle into
// a scratch buffer; clicks longer than a cycle continue in the next ones. A
// MIDI subdivision has no audio here (it goes to ScheduledMIDIOutput).
// Render thread only.
class ClickMixer {
public:
    // `scratch` must hold at least frameCount floats, and frameCount may not
    // exceed EngineRenderState::scratchFrames. Answers n: the subdivision's
    // audio for the cycle is scratch[0 ... n - 1] followed by silence; what
    // the scratch holds beyond n is left as it was.
    static std::uint32_t mixSubdivision(EngineRenderState& render, std::size_t index, std::uint32_t frameCount,
                                        float* scratch, double sampleTime);
};

} // namespace tactivo
