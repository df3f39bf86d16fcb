/*
 * Builds a format-1 Standard MIDI File in midiData. It writes a header chunk, then one chunk per
 * track holding "MTrk", a big-endian length, the track's bytes and an end-of-track event. The
 * static helpers append big-endian integers or variable-length quantities to any byte vector, and
 * QVMidiTrack uses them too.
 */
#include "core/midi/QVMidiWriter.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "core/storage/StorageFiles.h"

namespace tactivo {

void QVMidiWriter::writeCharacter(std::uint8_t value, Data& data)
{
    data.push_back(value);
}

void QVMidiWriter::writeShort(std::uint16_t value, Data& data)
{
    data.push_back(static_cast<std::uint8_t>(value >> 8));
    data.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

void QVMidiWriter::write3Char(std::uint8_t value, Data& data)
{
    // Writes a three-byte big-endian value whose upper two bytes are zero.
    data.insert(data.end(), {0x00, 0x00, value});
}

void QVMidiWriter::writeLong(std::int32_t value, Data& data)
{
    // A negative value is written as its two's-complement bits.
    const auto bits = static_cast<std::uint32_t>(value);
    data.insert(data.end(), {static_cast<std::uint8_t>(bits >> 24), static_cast<std::uint8_t>(bits >> 16),
                             static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits)});
}

void QVMidiWriter::writeVarLen(std::uint64_t value, Data& data)
{
    // Ten groups of seven bits cover all 64 bits of the value.
    std::uint8_t groups[10];
    int count = 0;
    do {
        groups[count++] = static_cast<std::uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    // Groups go out most significant first, and every group but the last has bit 7 set. For
    // example, 200 splits into 0x48 and 0x01 and is written as 0x81 0x48; 0 becomes a single 0x00
    // byte.
    while (count > 1)
        data.push_back(static_cast<std::uint8_t>(groups[--count] | 0x80));
    data.push_back(groups[0]);
}

void QVMidiWriter::writeHeader()
{
    midiData.insert(midiData.end(), {'M', 'T', 'h', 'd'});
    writeLong(6, midiData);
    // Format 1. The last short written is the division, 1024 ticks per quarter note.
    writeShort(1, midiData);
    // The full 16 bits: with its low byte alone a file of 256 tracks would claim none.
    writeShort(static_cast<std::uint16_t>(numberTracks), midiData);
    writeShort(1024, midiData);
}

void QVMidiWriter::writeTrackBeginning()
{
    midiData.insert(midiData.end(), {'M', 'T', 'r', 'k'});
}

void QVMidiWriter::writeEndOfTrack()
{
    midiData.insert(midiData.end(), {0x00, 0xFF, 0x2F, 0x00});
}

void QVMidiWriter::writeTrack(const QVMidiTrack& track)
{
    writeTrackBeginning();
    // The length counts the four bytes of the end-of-track event that is appended after the
    // track's data.
    writeLong(static_cast<std::int32_t>(track.trackData.size() + 4), midiData);
    midiData.insert(midiData.end(), track.trackData.begin(), track.trackData.end());
    writeEndOfTrack();
}

const QVMidiWriter::Data& QVMidiWriter::sequenceToData(const QVMidiSequence& sequence)
{
    // Tracks beyond the 65535 that the header's 16-bit count can hold are not written.
    numberTracks = static_cast<std::int32_t>(std::min<std::size_t>(sequence.tracks.size(), 0xFFFF));
    writeHeader();
    for (std::int32_t i = 0; i < numberTracks; ++i)
        writeTrack(sequence.tracks[static_cast<std::size_t>(i)]);
    return midiData;
}

bool QVMidiWriter::writeSequence(const QVMidiSequence& sequence, const std::filesystem::path& file)
{
    const Data& data = sequenceToData(sequence);
    std::string error;
    // The error text is discarded; only a result of written counts as success.
    return StorageFiles::writeAtomically(file,
                                         std::string_view(reinterpret_cast<const char*>(data.data()), data.size()),
                                         true, error) == StorageFiles::WriteResult::written;
}

} // namespace tactivo
