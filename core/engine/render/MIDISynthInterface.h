#pragma once

#include <cstdint>

namespace tactivo {

// A General MIDI sound source the engine plays MIDI subdivisions on: the
// internal synthesizer or the external one behind the virtual source.
//
// Channels are 0-based (0-15). `delay` counts in seconds from the moment of
// the call; an implementation decides how to honour it.
//
// The note and volume operations are called from the audio render thread, so
// an implementation must not lock, allocate, free, print or do I/O in them.
class MIDISynthInterface {
public:
    virtual ~MIDISynthInterface() = default;

    virtual void sendProgramChange(std::uint8_t program, std::uint8_t channel) = 0;
    virtual void sendVolume(std::uint8_t channel, std::uint8_t volume, double delay) = 0;
    virtual void sendNoteOn(std::uint8_t note, std::uint8_t channel, std::uint8_t velocity, double delay) = 0;
    virtual void sendNoteOff(std::uint8_t note, std::uint8_t channel, std::uint8_t velocity, double delay) = 0;
    // Main side, before a program with a layer sending notes here reaches
    // the render thread: an instrument that loads lazily loads now.
    virtual void prepareForNotes() { }
};

} // namespace tactivo
