#pragma once

#include <cstddef>
#include <cstdint>

namespace tactivo {

class EngineRenderState;

// Plays a MIDI subdivision's scheduled note groups: note-offs that fall due in
// the cycle, then note-ons of the groups that start in it, each with its delay
// in seconds so it sounds where the scheduler placed it. Render thread only;
// the synthesizers' note operations are real-time safe.
class ScheduledMIDIOutput {
public:
    static void sendMIDIFrames(EngineRenderState& render, std::size_t index, std::uint32_t frameCount,
                               double sampleTime);

    // A gain or velocity as a MIDI data byte: g x 127 truncated, kept in 0...127.
    static std::uint8_t midiValue(double value);
};

} // namespace tactivo
