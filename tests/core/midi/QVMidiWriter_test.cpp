/*
 * Checks the MIDI writer byte for byte: variable-length delta encoding, the bytes each track call
 * appends to trackData, the header and track chunks built by sequenceToData, and the file written
 * by writeSequence. Each table pairs an input, or a lambda run on a fresh QVMidiTrack, with the
 * exact bytes expected, so no state carries from one case to the next. Tempo calls also print, and
 * one test pins that text.
 */
#include "core/midi/QVMidiWriter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <limits>

#include "platform/foundation/ConsoleCapture.h"
#include "tests/support/TemporaryFolder.h"

namespace tactivo {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct VarLenCase {
    std::uint64_t value;
    Bytes bytes;
};

TEST(QVMidiWriter, VariableLengthQuantities)
{
    // Seven bits per byte, most significant group first, high bit set on every byte but the last:
    // 200 = 1×128 + 72 gives 0x81, 0x48, and 16384 = 1×128² gives 0x81, 0x80, 0x00.
    const VarLenCase cases[] = {
        {0, {0x00}},
        {127, {0x7F}},
        {128, {0x81, 0x00}},
        {200, {0x81, 0x48}},
        {1024, {0x88, 0x00}},
        {16383, {0xFF, 0x7F}},
        {16384, {0x81, 0x80, 0x00}},
        {0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}},
    };
    for (const auto& c : cases) {
        Bytes data;
        QVMidiWriter::writeVarLen(c.value, data);
        // Streaming the value names the failing case in the report.
        EXPECT_EQ(data, c.bytes) << c.value;
    }
}

struct TrackCase {
    const char* what;
    // Applied to a new track, whose trackData must then equal bytes exactly.
    std::function<void(QVMidiTrack&)> write;
    Bytes bytes;
};

TEST(QVMidiWriter, TrackEvents)
{
    // Tempo is stored as microseconds per quarter note in three bytes: 60,000,000 / 120 = 500000 =
    // 07 A1 20. The 3584 delta is 28×128, so it encodes as 0x9C, 0x00. Meter denominators are
    // written as a power of two (4 becomes 2, 8 becomes 3). Tempos of 2 and 0 exceed the 24-bit
    // range and saturate at FF FF FF.
    const TrackCase cases[] = {
        {"tempo 120", [](QVMidiTrack& t) { t.addTempo(120); }, {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}},
        {"tempo 60", [](QVMidiTrack& t) { t.addTempo(60); }, {0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40}},
        // 857142 microseconds a quarter note: two eighths at 140.
        {"eighths at 140 after a 7/8 bar",
         [](QVMidiTrack& t) { t.addTempoChange(3584, 140, 0.5); },
         {0x9C, 0x00, 0xFF, 0x51, 0x03, 0x0D, 0x14, 0x36}},
        {"quarters at 120",
         [](QVMidiTrack& t) { t.addTempoChange(0, 120, 1.0); },
         {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}},
        // A fractional tempo to the microsecond: 603015, not 99's 606060.
        {"quarters at 99.5",
         [](QVMidiTrack& t) { t.addTempoChange(0, 99.5, 1.0); },
         {0x00, 0xFF, 0x51, 0x03, 0x09, 0x33, 0x87}},
        {"eighths at 120.25",
         [](QVMidiTrack& t) { t.addTempoChange(0, 120.25, 0.5); },
         {0x00, 0xFF, 0x51, 0x03, 0x0F, 0x3A, 0x20}},
        {"infinite tempo",
         [](QVMidiTrack& t) { t.addTempoChange(0, std::numeric_limits<double>::infinity(), 1.0); },
         {0x00, 0xFF, 0x51, 0x03, 0xFF, 0xFF, 0xFF}},
        {"meter 3/4",
         [](QVMidiTrack& t) { t.addTimeSignature(3, 4); },
         {0x00, 0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08}},
        {"meter 6/8",
         [](QVMidiTrack& t) { t.addTimeSignature(6, 8); },
         {0x00, 0xFF, 0x58, 0x04, 0x06, 0x03, 0x18, 0x08}},
        {"note on channel 9",
         [](QVMidiTrack& t) {
             // The channel is set before the event because it is ORed into the status byte: 0x90 |
             // 9 = 0x99.
             t.channel = 9;
             t.addNoteOn(36, 100);
         },
         {0x99, 0x24, 0x64}},
        {"note off channel 9",
         [](QVMidiTrack& t) {
             t.channel = 9;
             // Note-off takes no velocity, yet the expected bytes carry 0x64 (100).
             t.addNoteOff(36);
         },
         {0x89, 0x24, 0x64}},
        {"full status bytes, no running status",
         [](QVMidiTrack& t) {
             // Deltas come only from addTimeCode: note-ons emit none. The second note-on repeats
             // 0x90 even on the same channel. 1024 encodes as 0x88, 0x00.
             t.addTimeCode(0);
             t.addNoteOn(60, 127);
             t.addTimeCode(1024);
             t.addNoteOn(61, 1);
         },
         {0x00, 0x90, 0x3C, 0x7F, 0x88, 0x00, 0x90, 0x3D, 0x01}},
        {"program change and all notes off",
         [](QVMidiTrack& t) {
             // Both calls write their own zero delta. All-notes-off is controller 0x7B with value
             // 0, so channel 2 gives status 0xB2.
             t.channel = 2;
             t.addProgramChange(5);
             t.allNotesOff();
         },
         {0x00, 0xC2, 0x05, 0x00, 0xB2, 0x7B, 0x00}},
        {"time code 0", [](QVMidiTrack& t) { t.addTimeCode(0); }, {0x00}},
        // Out-of-range values never produce a byte that reads as a status byte.
        {"note and velocity above 127",
         [](QVMidiTrack& t) {
             // Note 200, velocity 300 and note-off 140 all come out as 0x7F.
             t.addNoteOn(200, 300);
             t.addNoteOff(140);
         },
         {0x90, 0x7F, 0x7F, 0x80, 0x7F, 0x64}},
        {"channel above 15 stays a note-on",
         [](QVMidiTrack& t) {
             // With channel 32 the status byte is 0x90, that of channel 0.
             t.channel = 32;
             t.addNoteOn(60, 10);
         },
         {0x90, 0x3C, 0x0A}},
        {"negative time code", [](QVMidiTrack& t) { t.addTimeCode(-5); }, {0x00}},
        {"tempo too slow for 24 bits",
         [](QVMidiTrack& t) { t.addTempo(2); },
         {0x00, 0xFF, 0x51, 0x03, 0xFF, 0xFF, 0xFF}},
        {"tempo 0", [](QVMidiTrack& t) { t.addTempo(0); }, {0x00, 0xFF, 0x51, 0x03, 0xFF, 0xFF, 0xFF}},
    };
    // Collects what the tempo calls print, so that it does not reach the test output.
    platform::ConsoleCapture console;
    for (const auto& c : cases) {
        QVMidiTrack track;
        c.write(track);
        EXPECT_EQ(track.trackData, c.bytes) << c.what;
    }
}

TEST(QVMidiWriter, TempoPrintsItsFourBytesAsSignedHex)
{
    platform::ConsoleCapture console;
    QVMidiTrack track;
    track.addTempo(120); // 500000 = 00 07 A1 20
    // Only 0xA1 has its top bit set, so only it widens as a signed value to ffffffa1. Bytes 07 and
    // 20 print plainly.
    EXPECT_EQ(console.lines(), (std::vector<std::string>{"Tempo byte 0: 0", "Tempo byte 1: 7", "Tempo byte 2: ffffffa1",
                                                         "Tempo byte 3: 20"}));
}

TEST(QVMidiWriter, HeaderAndTrackChunks)
{
    {
        QVMidiWriter writer;
        // An empty sequence still gets a full header: length 6, format 1, zero tracks, and
        // division 0x0400 (1024 ticks per quarter note).
        EXPECT_EQ(writer.sequenceToData(QVMidiSequence{}),
                  (Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 0, 0x04, 0x00}));
    }
    {
        QVMidiSequence sequence;
        sequence.tracks.resize(3);
        sequence.tracks[1].addTimeCode(0);
        sequence.tracks[1].addNoteOn(60, 100);
        QVMidiWriter writer;
        const Bytes& data = writer.sequenceToData(sequence);
        // Each track ends with the end-of-track event 00 FF 2F 00, which counts in the chunk
        // length. An empty track is therefore 4 bytes long, and the track with one note is 4 + 4 =
        // 8.
        const Bytes emptyTrack{'M', 'T', 'r', 'k', 0, 0, 0, 4, 0x00, 0xFF, 0x2F, 0x00};
        Bytes expected{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 3, 0x04, 0x00};
        expected.insert(expected.end(), emptyTrack.begin(), emptyTrack.end());
        expected.insert(expected.end(), {'M', 'T', 'r', 'k', 0, 0, 0, 8, 0x00, 0x90, 60, 100, 0x00, 0xFF, 0x2F, 0x00});
        expected.insert(expected.end(), emptyTrack.begin(), emptyTrack.end());
        EXPECT_EQ(data, expected);
    }
    {
        // 300 tracks: the count is the whole number, not its low byte (44).
        QVMidiSequence sequence;
        sequence.tracks.resize(300);
        QVMidiWriter writer;
        const Bytes& data = writer.sequenceToData(sequence);
        // 300 = 0x012C, written big-endian at offsets 10 and 11.
        EXPECT_EQ(data[10], 0x01);
        EXPECT_EQ(data[11], 0x2C);
    }
}

TEST(QVMidiWriter, WritesTheFileOrSaysItCouldNot)
{
    testing::TemporaryFolder folder("midi-writer");
    QVMidiSequence sequence;
    sequence.tracks.resize(1);
    QVMidiWriter writer;
    const auto file = folder.path() / "out.mid";
    // The file must hold exactly the bytes that writeSequence left in midiData.
    ASSERT_TRUE(writer.writeSequence(sequence, file));
    std::ifstream in(file, std::ios::binary);
    Bytes read((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(read, writer.midiData);

    QVMidiWriter other;
    // If the parent folder does not exist, the call returns false and does not create the folder.
    EXPECT_FALSE(other.writeSequence(sequence, folder.path() / "missing" / "out.mid"));
}

} // namespace
} // namespace tactivo
