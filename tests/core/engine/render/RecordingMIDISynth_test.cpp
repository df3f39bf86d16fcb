/*
 * Tests RecordingMIDISynth in three ways. The first checks that calls made through the base
 * interface come back in order with their fields. The second checks that a capacity of two keeps
 * the first two calls and counts the third as dropped. The third checks that a reader polling
 * while another thread records always sees a growing prefix of the calls, in order.
 */
#include "tests/core/engine/render/RecordingMIDISynth.h"

#include <gtest/gtest.h>

#include <thread>

namespace tactivo::testing {
namespace {

TEST(RecordingMIDISynth, RecordsEveryOperationInCallOrderThroughTheInterface)
{
    RecordingMIDISynth recorder;
    // Calls go through the base reference, so this checks the overrides rather than the recorder's
    // own methods.
    MIDISynthInterface& synth = recorder;

    synth.sendProgramChange(115, 9);
    synth.sendVolume(9, 100, 0.25);
    synth.sendNoteOn(60, 9, 127, 0.25);
    synth.sendNoteOff(60, 9, 0, 0.5);

    const std::vector<MIDISynthCall> expected = {
        MIDISynthCall::programChange(115, 9),
        MIDISynthCall::volumeChange(9, 100, 0.25),
        MIDISynthCall::noteOn(60, 9, 127, 0.25),
        MIDISynthCall::noteOff(60, 9, 0, 0.5),
    };
    EXPECT_EQ(recorder.calls(), expected);
    EXPECT_EQ(recorder.calls(MIDISynthCall::Kind::noteOff),
              std::vector<MIDISynthCall>{MIDISynthCall::noteOff(60, 9, 0, 0.5)});
    EXPECT_EQ(recorder.droppedCalls(), 0u);
}

TEST(RecordingMIDISynth, CountsCallsBeyondItsCapacityInsteadOfGrowing)
{
    RecordingMIDISynth recorder(2);
    recorder.sendNoteOn(60, 0, 100, 0.0);
    recorder.sendNoteOn(61, 0, 100, 0.0);
    recorder.sendNoteOn(62, 0, 100, 0.0);

    ASSERT_EQ(recorder.calls().size(), 2u);
    // The kept calls are the first two, so it is the newest call that gets discarded.
    EXPECT_EQ(recorder.calls().back().note, 61);
    EXPECT_EQ(recorder.droppedCalls(), 1u);
}

// The scheduled MIDI output calls from the render thread while a test reads.
TEST(RecordingMIDISynth, CanBeReadWhileAnotherThreadRecords)
{
    RecordingMIDISynth recorder;
    std::thread renderThread([&recorder] {
        for (int i = 0; i < 1000; ++i) {
            recorder.sendNoteOn(static_cast<std::uint8_t>(i % 128), 1, 90, i / 1000.0);
        }
    });
    std::size_t seen = 0;
    // Spins until all 1000 calls are visible. Every snapshot is checked along the way.
    while (seen < 1000) {
        const std::vector<MIDISynthCall> calls = recorder.calls();
        // A snapshot is never shorter than the one before it.
        ASSERT_GE(calls.size(), seen);
        for (std::size_t i = 0; i < calls.size(); ++i) {
            // Call i was sent with note i % 128, so each index matching shows there are no gaps or
            // reordering in the prefix.
            ASSERT_EQ(calls[i].note, i % 128);
        }
        seen = calls.size();
    }
    renderThread.join();
    // After join, the final snapshot holds every call and none was dropped.
    EXPECT_EQ(recorder.calls().size(), 1000u);
}

} // namespace
} // namespace tactivo::testing
