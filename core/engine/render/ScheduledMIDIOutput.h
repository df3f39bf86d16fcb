#pragma once

#include <cstddef>
#include <cstdint>

namespace tactivo {

class EngineRenderState;

// Plays a MIDI subdivision's scheduled note groups: the note-ons of the groups
// that start in the cycle and the note-offs that fall due in it, in time
// order, each with its delay in seconds so it sounds where the scheduler
// placed it. A note that starts and ends in one cycle sounds, on and then off,
// whatever the cycle's length. A note still sounding when the next note of its
// pitch starts ends there, just before it. Render thread only; the
// synthesizers' note operations are real-time safe.
class ScheduledMIDIOutput {
public:
    static void sendMIDIFrames(EngineRenderState& render, std::size_t index, std::uint32_t frameCount,
                               double sampleTime);

    // A gain or velocity as a MIDI data byte: g x 127 truncated, kept in 0...127.
    static std::uint8_t midiValue(double value);
};

} // namespace tactivo
