#pragma once

#include <cstdint>

namespace tactivo {

class EngineRenderState;

// Turns the metronome into beats, one render cycle at a time: every beat that
// starts inside the cycle is handled whole (all clicks of all subdivisions,
// even those sounding in later cycles), together with the bar-level rules:
// segments, count-off, audible/inaudible and random bars, repeated bars,
// tempo alteration and the practice timer. Render thread only.
class ClickScheduler {
public:
    // Samples per bpm beat, in the engine's exact float steps.
    static double beatLength(float bpm, double sampleRate);

    static void scheduleClicks(EngineRenderState& render, std::uint32_t frameCount, double sampleTime);
};

} // namespace tactivo
