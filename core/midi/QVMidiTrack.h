#pragma once

#include <cstdint>
#include <vector>

namespace tactivo {

// The encoded events of one track of a Standard MIDI File, without chunk
// header and end-of-track event. Channel messages carry their full status
// byte (no running status); note, note-off and time code carry no delta of
// their own, so the caller writes addTimeCode before each of them.
class QVMidiTrack {
public:
    std::vector<std::uint8_t> trackData;
    // 0-15; OR-ed into every channel-message status byte.
    std::int32_t channel = 0;

    void addTimeCode(std::int32_t delta);
    void addNoteOn(std::int32_t note, std::int32_t velocity);
    void addNoteOff(std::int32_t note);
    void addProgramChange(std::int32_t program);
    void allNotesOff();
    void addTimeSignature(std::int32_t numerator, std::int32_t denominator);
    // Prints each of the four bytes of the microseconds per quarter note.
    void addTempo(std::int32_t beatsPerMinute);
    // A tempo of beats quartersPerBeat quarter notes long (0.5: eighths),
    // `delta` ticks after the track's last event; printed and written as
    // addTempo writes a tempo of quarter notes. A fractional tempo is kept to
    // the microsecond.
    void addTempoChange(std::int32_t delta, double beatsPerMinute, double quartersPerBeat);
    void addData(const std::vector<std::uint8_t>& data);

private:
    std::uint8_t status(std::uint8_t kind) const;
};

} // namespace tactivo
