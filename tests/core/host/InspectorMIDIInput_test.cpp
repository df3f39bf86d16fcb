/*
 * Feeds raw MIDI bytes to InspectorMIDIInput against a metronome whose first output buffer began
 * at sample 1000 and host time 2 s, then reads the stored MIDI events. The tests check where a
 * note-on lands in output samples and how long it lasts, which messages and channels are kept, how
 * many events per second are stored, and that notes are dropped while no output start is known.
 */
#include "core/host/InspectorMIDIInput.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/engine/SubdivisionManager.h"
#include "tests/core/engine/EngineTestHarness.h"
#include "tests/core/engine/EngineUnitHarness.h"

namespace tactivo {
namespace {

using testing::metronomeWith;
using testing::UnitHarness;

constexpr std::uint64_t midiOutputStartHost = 2'000'000'000; // 2 s

// A manager whose first output buffer began at sample 1000, host time 2 s.
struct MIDIRun {
    // started false skips captureFirstOutputTimestamp, so the render below sets no output start.
    explicit MIDIRun(double sampleRate = 48000.0, float bpm = 120.0f, bool started = true) : harness(sampleRate)
    {
        harness.start(metronomeWith(bpm, {}));
        if (started)
            harness.manager->captureFirstOutputTimestamp();
        harness.render(1000.0, 512, 2, midiOutputStartHost);
        harness.manager->drainEvents();
    }

    // Each call makes a fresh InspectorMIDIInput with the given latency and waits for the serial
    // queue, so the returned events include this message.
    std::vector<MIDIInputEvent> receive(std::vector<std::uint8_t> bytes, std::uint64_t timeStamp, int listenerChannel,
                                        std::int64_t latency = 256)
    {
        InspectorMIDIInput input(harness.manager, latency);
        input.handleMIDIInput(bytes.data(), bytes.size(), timeStamp, listenerChannel);
        harness.manager->eventStorage().serialQueue().waitUntilIdle();
        return harness.manager->eventStorage().midiEvents();
    }

    UnitHarness harness;
};

// Position is 1000 plus the time since output start in samples, minus latency: 1000 + 24000 - 256
// = 24744, and at 44100 Hz 1000 + 11025 + 100 = 12125. Length is half a beat: 12000 at 120 bpm,
// 24000 at 60, 11025 at 120 bpm and 44100 Hz.
TEST(InspectorMIDIInput, ANoteOnIsPlacedByItsTimeSinceTheOutputStarted)
{
    struct Case {
        double sampleRate;
        float bpm;
        std::uint64_t after; // ns after the output start
        std::int64_t latency;
        double position;
        double length;
    };
    const Case cases[] = {
        {48000.0, 120.0f, 500'000'000, 256, 24744.0, 12000.0},
        {48000.0, 60.0f, 500'000'000, 0, 25000.0, 24000.0},
        {44100.0, 120.0f, 250'000'000, -100, 12125.0, 11025.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        MIDIRun run(c.sampleRate, c.bpm);
        const auto events = run.receive({0x93, 60, 100}, midiOutputStartHost + c.after, -1, c.latency);
        ASSERT_EQ(events.size(), 1u);
        // 0x93 is a note-on on channel 3, so the event holds note 60, channel 3, velocity 100.
        EXPECT_EQ(events[0], (MIDIInputEvent{60, 3, 100, c.position, c.length}));
    }
}

// The counts expect at most `most` events per second of time stamps: 20000 messages within 0.8 s
// keep `most`, 30000 over 3 s keep three times that, and a steady player, a chord or exactly
// `most` spread over a second keep all.
TEST(InspectorMIDIInput, AFloodOfNotesIsHeldToTheRateOfTheAudioSide)
{
    const std::uint32_t most = InspectorMIDIInput::maximumEventsPerSecond;
    struct Case {
        const char* label;
        std::uint32_t messages;
        std::uint64_t spacing; // ns between two messages' time stamps
        std::size_t stored;
    };
    const Case cases[] = {
        {"a flood within one second", 20000, 40'000, most},
        {"a flood over three seconds", 30000, 100'000, 3 * std::size_t{most}},
        {"a player, 100 notes a second", 200, 10'000'000, 200},
        {"a chord at one time", 10, 0, 10},
        {"exactly the rate", most, 1'000'000'000 / most, most},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        MIDIRun run;
        InspectorMIDIInput input(run.harness.manager, 0);
        const std::uint8_t noteOn[] = {0x90, 60, 100};
        for (std::uint32_t k = 0; k < c.messages; ++k)
            input.handleMIDIInput(noteOn, sizeof noteOn, midiOutputStartHost + 1 + k * c.spacing, -1);
        run.harness.manager->eventStorage().serialQueue().waitUntilIdle();
        EXPECT_EQ(run.harness.manager->eventStorage().midiEvents().size(), c.stored);
    }
}

// -1 listens on every channel; otherwise the status byte's low nibble must match. Dropped:
// velocity 0, note-off 0x85, control change, program change, messages short of three bytes, data
// bytes above 127, and no bytes.
TEST(InspectorMIDIInput, OnlyNoteOnsWithAVelocityOnTheListenedChannelCount)
{
    struct Case {
        std::vector<std::uint8_t> bytes;
        int listenerChannel;
        bool kept;
    };
    const Case cases[] = {
        {{0x95, 64, 90}, -1, true},   {{0x95, 64, 90}, 5, true},    {{0x95, 64, 90}, 4, false},
        {{0x90, 64, 90}, 0, true},    {{0x95, 64, 0}, -1, false},   {{0x85, 64, 90}, -1, false},
        {{0xB5, 64, 90}, -1, false},  {{0xC5, 64}, -1, false},      {{0x95, 64}, -1, false},
        {{0x95, 200, 90}, -1, false}, {{0x95, 64, 130}, -1, false}, {{}, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes) + " listening on " + std::to_string(c.listenerChannel));
        MIDIRun run;
        EXPECT_EQ(run.receive(c.bytes, midiOutputStartHost + 1000, c.listenerChannel).size(), c.kept ? 1u : 0u);
    }
}

// Before the first output buffer there is no timeline: a note then would
// land some hours of samples away.
TEST(InspectorMIDIInput, NotesBeforeTheOutputStartedAreDropped)
{
    MIDIRun run(48000.0, 120.0f, false);
    EXPECT_TRUE(run.receive({0x90, 60, 100}, midiOutputStartHost + 1000, -1).empty());
}

} // namespace
} // namespace tactivo
