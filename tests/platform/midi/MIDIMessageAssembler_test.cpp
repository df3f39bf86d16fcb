/*
 * Tests MIDIMessageAssembler, which cuts raw byte pieces into whole MIDI messages and hands each
 * one to a callback. Each case feeds its pieces in order to a fresh assembler with its own SysEx
 * size limit. It then compares every message delivered, and requires that the assembler is no
 * longer inside a SysEx.
 */
#include "platform/midi/MIDIMessageAssembler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tactivo::platform {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds 0xF0, then dataBytes filler bytes, then 0xF7 if closed. With a limit of 8, longSysEx(6,
// true) is 8 bytes and fits, while longSysEx(7, true) is 9 and is dropped.
Bytes longSysEx(std::size_t dataBytes, bool closed)
{
    Bytes bytes{0xF0};
    bytes.insert(bytes.end(), dataBytes, 0x11);
    if (closed)
        bytes.push_back(0xF7);
    return bytes;
}

TEST(MIDIMessageAssembler, SplitsPiecesIntoMessagesAndNeverLetsASysExSwallowWhatFollows)
{
    struct Case {
        const char* name;
        std::size_t sysExLimit;
        std::vector<Bytes> pieces;
        std::vector<Bytes> messages;
    };
    // The rules the cases pin down: any non-real-time status byte ends an open SysEx, which is
    // discarded. Real-time bytes (0xF8, 0xFE) are delivered at once, even from inside another
    // message, and removed from it. A message cut short by a new status is dropped, and so are
    // stray data bytes or a stray 0xF7.
    const Case cases[] = {
        {"an open SysEx, then a note", 4096, {{0xF0, 0x7E, 0x01, 0x02}, {0x90, 0x3C, 0x64}}, {{0x90, 0x3C, 0x64}}},
        {"an open SysEx and a note in one piece",
         4096,
         {{0xF0, 0x7E, 0x01, 0x02, 0x90, 0x3C, 0x64}},
         {{0x90, 0x3C, 0x64}}},
        {"an open SysEx, then a new one", 4096, {{0xF0, 0x01}, {0xF0, 0x02, 0xF7}}, {{0xF0, 0x02, 0xF7}}},
        {"an open SysEx ended by time code", 4096, {{0xF0, 0x01, 0x02}, {0xF1, 0x10}}, {{0xF1, 0x10}}},
        {"a complete SysEx", 4096, {{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}}, {{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}}},
        {"a SysEx in pieces", 4096, {{0xF0, 0x43, 0x12}, {0x00, 0x01}, {0xF7}}, {{0xF0, 0x43, 0x12, 0x00, 0x01, 0xF7}}},
        {"real-time bytes inside a SysEx",
         4096,
         {{0xF0, 0x01, 0xF8, 0x02, 0xFE, 0x03, 0xF7}},
         {{0xF8}, {0xFE}, {0xF0, 0x01, 0x02, 0x03, 0xF7}}},
        {"a real-time byte inside a note", 4096, {{0x90, 0xF8, 0x3C, 0x64}}, {{0xF8}, {0x90, 0x3C, 0x64}}},
        {"a SysEx that just fits", 8, {longSysEx(6, true)}, {longSysEx(6, true)}},
        {"an over-long SysEx is dropped whole", 8, {longSysEx(7, true), {0x90, 0x3C, 0x64}}, {{0x90, 0x3C, 0x64}}},
        {"an over-long open SysEx, then a note", 8, {longSysEx(5000, false), {0x80, 0x3C, 0x00}}, {{0x80, 0x3C, 0x00}}},
        {"stray data and a stray end", 4096, {{0x3C, 0x64}, {0xF7}, {0xC0, 0x05}}, {{0xC0, 0x05}}},
        {"a note short of its data, then another", 4096, {{0x90, 0x3C}, {0x80, 0x3C, 0x00}}, {{0x80, 0x3C, 0x00}}},
        {"one-byte and two-byte messages",
         4096,
         {{0xF6, 0xD0, 0x40, 0xF2, 0x01, 0x02}},
         {{0xF6}, {0xD0, 0x40}, {0xF2, 0x01, 0x02}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new assembler for each case keeps an open SysEx or partial message from one case out
        // of the next.
        MIDIMessageAssembler assembler(c.sysExLimit);
        std::vector<Bytes> messages;
        for (const Bytes& piece : c.pieces)
            assembler.feed(piece.data(), piece.size(), [&](const std::uint8_t* bytes, std::size_t count) {
                messages.emplace_back(bytes, bytes + count);
            });
        EXPECT_EQ(messages, c.messages);
        EXPECT_FALSE(assembler.isInSysEx());
    }
}

} // namespace
} // namespace tactivo::platform
