#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/midi/QVMidiSequence.h"

namespace tactivo {

// Serialises a sequence into a Standard MIDI File: format 1, 1024 ticks per
// quarter note, one track chunk per track with its end-of-track event.
class QVMidiWriter {
public:
    using Data = std::vector<std::uint8_t>;

    static void writeCharacter(std::uint8_t value, Data& data);
    static void writeShort(std::uint16_t value, Data& data);
    static void write3Char(std::uint8_t value, Data& data);
    static void writeLong(std::int32_t value, Data& data);
    static void writeVarLen(std::uint64_t value, Data& data);

    void writeHeader();
    void writeTrackBeginning();
    void writeEndOfTrack();
    void writeTrack(const QVMidiTrack& track);
    // Appends the whole file to midiData and returns it (a second call on
    // the same writer appends a second file).
    const Data& sequenceToData(const QVMidiSequence& sequence);
    // Replaces the file atomically; false when it could not be written.
    bool writeSequence(const QVMidiSequence& sequence, const std::filesystem::path& file);

    Data midiData;
    std::int32_t numberTracks = 0;
};

} // namespace tactivo
