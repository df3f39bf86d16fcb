/*
 * Appends Standard MIDI File event bytes to one track's trackData. Channel messages take their
 * status byte from status(), data bytes are clamped to 0-127 by dataByte, and delta times are
 * written as variable-length quantities through QVMidiWriter::writeVarLen. Note-on and note-off
 * write no delta, so each needs an addTimeCode before it. Program change, all-notes-off and time
 * signature write their own zero delta, and tempo changes write the delta they are given.
 */
#include "core/midi/QVMidiTrack.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/midi/QVMidiWriter.h"
#include "platform/foundation/Console.h"

namespace tactivo {

namespace {

// A data byte of 0x80 or more would read as a status byte and corrupt the
// rest of the track.
std::uint8_t dataByte(std::int32_t value)
{
    // Clamps rather than masks, so 200 becomes 127 and -5 becomes 0.
    return static_cast<std::uint8_t>(std::clamp(value, 0, 127));
}

} // namespace

std::uint8_t QVMidiTrack::status(std::uint8_t kind) const
{
    // Only the low four bits of channel are used: kind 0x90 on channel 3 gives 0x93, and channel
    // 17 acts as channel 1.
    return static_cast<std::uint8_t>(kind | (channel & 0x0F));
}

void QVMidiTrack::addTimeCode(std::int32_t delta)
{
    // A negative delta is written as 0, which is a single 0x00 byte.
    QVMidiWriter::writeVarLen(static_cast<std::uint64_t>(std::max(delta, 0)), trackData);
}

void QVMidiTrack::addNoteOn(std::int32_t note, std::int32_t velocity)
{
    trackData.insert(trackData.end(), {status(0x90), dataByte(note), dataByte(velocity)});
}

void QVMidiTrack::addNoteOff(std::int32_t note)
{
    // Note-off always carries release velocity 0x64, whatever velocity started the note.
    trackData.insert(trackData.end(), {status(0x80), dataByte(note), 0x64});
}

void QVMidiTrack::addProgramChange(std::int32_t program)
{
    trackData.insert(trackData.end(), {0x00, status(0xC0), dataByte(program)});
}

void QVMidiTrack::allNotesOff()
{
    trackData.insert(trackData.end(), {0x00, status(0xB0), 0x7B, 0x00});
}

void QVMidiTrack::addTimeSignature(std::int32_t numerator, std::int32_t denominator)
{
    // The denominator is stored as a truncated power of two: 8 gives 3, 6 gives 2, and zero or a
    // negative value gives 0. The last two bytes are the standard 24 MIDI clocks per click and
    // eight 32nd notes per quarter.
    const auto power = static_cast<std::uint8_t>(denominator > 0 ? std::log2(static_cast<double>(denominator)) : 0);
    trackData.insert(trackData.end(),
                     {0x00, 0xFF, 0x58, 0x04, static_cast<std::uint8_t>(numerator & 0xFF), power, 0x18, 0x08});
}

void QVMidiTrack::addTempo(std::int32_t beatsPerMinute)
{
    addTempoChange(0, beatsPerMinute, 1.0);
}

void QVMidiTrack::addTempoChange(std::int32_t delta, double beatsPerMinute, double quartersPerBeat)
{
    // Three bytes hold at most 16777215 microseconds a quarter note (below
    // about 3.6 bpm); slower, non-positive or undefined tempi get that.
    constexpr double largest = 0xFFFFFF;
    // At 120 bpm with quartersPerBeat 1 this gives 500000 microseconds; with quartersPerBeat 0.5
    // (eighth-note beats) it gives 1000000.
    const double microseconds = beatsPerMinute > 0.0 && std::isfinite(beatsPerMinute)
                                    ? std::trunc(60.0 / beatsPerMinute * 1000000.0 / quartersPerBeat)
                                    : largest;
    const auto value = static_cast<std::uint32_t>(std::clamp(microseconds, 0.0, largest));
    for (int index = 0; index < 4; ++index) {
        const auto byte = static_cast<std::int8_t>((value >> (24 - 8 * index)) & 0xFF);
        char line[32];
        std::snprintf(line, sizeof line, "Tempo byte %i: %x", index, static_cast<unsigned>(static_cast<int>(byte)));
        platform::Console::printLine(line);
    }
    addTimeCode(delta);
    // The tempo meta event stores the value big-endian in three bytes, so 500000 is written as 07
    // A1 20.
    trackData.insert(trackData.end(),
                     {0xFF, 0x51, 0x03, static_cast<std::uint8_t>((value >> 16) & 0xFF),
                      static_cast<std::uint8_t>((value >> 8) & 0xFF), static_cast<std::uint8_t>(value & 0xFF)});
}

void QVMidiTrack::addData(const std::vector<std::uint8_t>& data)
{
    trackData.insert(trackData.end(), data.begin(), data.end());
}

} // namespace tactivo
