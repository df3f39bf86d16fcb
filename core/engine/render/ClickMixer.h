#pragma once

#include <cstddef>
#include <cstdint>

#include "core/engine/render/MixPlan.h"

namespace tactivo {

class EngineRenderState;

// Renders one sample subdivision's scheduled clicks for one render cycle into
// a scratch buffer; clicks longer than a cycle continue in the next ones. A
// MIDI subdivision has no audio here (it goes to ScheduledMIDIOutput).
// Render thread only, but for execute().
class ClickMixer {
public:
    // `scratch` must hold at least frameCount floats, and frameCount may not
    // exceed EngineRenderState::scratchFrames. Answers n: the subdivision's
    // audio for the cycle is scratch[0 ... n - 1] followed by silence; what
    // the scratch holds beyond n is left as it was. It is plan() then
    // execute().
    static std::uint32_t mixSubdivision(EngineRenderState& render, std::size_t index, std::uint32_t frameCount,
                                        float* scratch, double sampleTime);

    // Every decision of the cycle for the subdivision (gains drawn, the
    // cycle's sample budget spent, finished clicks removed) into `plan`;
    // answers plan.written. Subdivisions planned one after another in mix
    // order decide exactly what mixing them one after another does.
    static std::uint32_t plan(EngineRenderState& render, std::size_t index, std::uint32_t frameCount, double sampleTime,
                              MixPlan& plan);
    // Carries out what `plan` writes to frames from ... to - 1 of `scratch`.
    // Every step works frame by frame, so the frames come out the same
    // however the cycle is cut. Any thread: touches nothing else.
    static void execute(const MixPlan& plan, float* scratch, std::uint32_t from, std::uint32_t to);

    // A layer joins the cycle's output: out[0 ... frames - 1] with the mix
    // rule and `volume`, the layer's audio being layer[0 ... layerFrames - 1]
    // and silence after. Frame by frame as well. Any thread.
    static void fold(float* out, const float* layer, std::uint32_t layerFrames, std::uint32_t frames, float volume);
};

} // namespace tactivo
