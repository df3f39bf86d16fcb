#pragma once

#include <cstddef>

namespace tactivo {

class EngineRenderState;
struct EngineSubdivision;

// Where one subdivision's clicks fall inside one beat, which step each is,
// whether it sounds; sounding clicks go into the subdivision's tables.
// Runs on the render thread inside the scheduler.
class ClickPlacement {
public:
    struct Beat {
        double start = 0.0;           // G: the beat's first sample
        double length = 0.0;          // H: the beat's length in samples
        double tempoBeatLength = 0.0; // samples per bpm beat of the tempo in force
        double sampleTime = 0.0;      // of the render cycle
        double sampleRate = 0.0;
        double beatDelay = 0.0; // seconds from the cycle start to the beat
        float increment = 0.0f; // what the beat adds to curBeat
        bool isCountoff = false;
    };

    static void place(EngineRenderState& render, const Beat& beat, const EngineSubdivision& subdivision,
                      std::size_t index, std::size_t count);

private:
    static void placeCountoff(EngineRenderState& render, const Beat& beat, const EngineSubdivision& subdivision,
                              std::size_t index, std::size_t count);
    static void placeNormal(EngineRenderState& render, const Beat& beat, const EngineSubdivision& subdivision,
                            std::size_t index, std::size_t count);
};

} // namespace tactivo
