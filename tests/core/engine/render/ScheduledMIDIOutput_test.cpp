#include "core/engine/render/ScheduledMIDIOutput.h"

#include <gtest/gtest.h>

#include "core/engine/render/ClickMixer.h"
#include "tests/core/engine/EngineTestHarness.h"
#include "tests/core/engine/render/RecordingMIDISynth.h"

namespace tactivo {
namespace {

using testing::EngineHarness;
using testing::layer;
using testing::metronomeWith;
using testing::MIDISynthCall;
using testing::RecordingMIDISynth;

constexpr double latency = 0.01; // twice the session's 5 ms

Subdivision midiLayer(void (*change)(Subdivision&) = nullptr)
{
    Subdivision subdivision = layer(1, 1);
    subdivision.midiProperties.useMIDI = true;
    subdivision.midiProperties.midiChannel = 3;
    subdivision.midiProperties.useInternalSynth = false;
    if (change)
        change(subdivision);
    return subdivision;
}

struct MIDIHarness {
    explicit MIDIHarness(Subdivision subdivision) : engine(metronomeWith(120.0f, {subdivision}))
    {
        engine.program.hasMIDIBridge = true;
        engine.program.externalSynth = &external;
        engine.program.midiOutputLatency = latency;
    }

    void addGroup(double position, double length, std::vector<ClickTrack::Note> notes)
    {
        ClickTrack* track = engine.render.trackOf(0);
        ClickTrack::NoteGroup& group = track->groups[track->groupCount++];
        group = {};
        group.position = position;
        group.length = length;
        for (const auto& note : notes)
            group.notes[group.noteCount++] = note;
    }

    void run(double from, double to)
    {
        for (double t = from; t < to; t += 512)
            ScheduledMIDIOutput::sendMIDIFrames(engine.render, 0, 512, t);
    }

    std::size_t groups() { return engine.render.trackOf(0)->groupCount; }

    EngineHarness engine;
    RecordingMIDISynth external;
    RecordingMIDISynth internal;
};

TEST(ScheduledMIDIOutput, NoteOnAndOffFallInTheirCyclesWithTheirDelays)
{
    MIDIHarness midi(midiLayer());
    midi.addGroup(1000, 12000, {{60, 100, 1}});
    midi.run(0, 12800);
    EXPECT_EQ(midi.external.calls(),
              (std::vector<MIDISynthCall>{MIDISynthCall::noteOn(60, 3, 127, (1000.0 - 512.0) / 48000.0 + latency)}));
    EXPECT_EQ(midi.groups(), 1u);
    midi.run(12800, 13312);
    EXPECT_EQ(midi.external.calls().back(), MIDISynthCall::noteOff(60, 3, 0, (13000.0 - 12800.0) / 48000.0 + latency));
    EXPECT_EQ(midi.groups(), 0u);
}

TEST(ScheduledMIDIOutput, ANoteOfZeroLengthEndsUnheard)
{
    MIDIHarness midi(midiLayer());
    midi.addGroup(1000, 12000, {{60, 100, 0}});
    midi.run(0, 1536);
    EXPECT_EQ(midi.external.calls(),
              (std::vector<MIDISynthCall>{MIDISynthCall::noteOff(60, 3, 0, (1000.0 - 512.0) / 48000.0 + latency)}));
    EXPECT_EQ(midi.groups(), 0u);
}

TEST(ScheduledMIDIOutput, APositionJustBeforeACycleBoundaryIsPlayedOnce)
{
    MIDIHarness midi(midiLayer());
    midi.addGroup(511.5, 12000, {{60, 100, 1}});
    midi.run(0, 2048);
    const auto noteOns = midi.external.calls(MIDISynthCall::Kind::noteOn);
    ASSERT_EQ(noteOns.size(), 1u);
    EXPECT_DOUBLE_EQ(noteOns[0].delay, 511.5 / 48000.0 + latency);
}

TEST(ScheduledMIDIOutput, MutedLayers)
{
    MIDIHarness byVelocity(midiLayer([](Subdivision& s) { s.isMuted = true; }));
    byVelocity.addGroup(0, 12000, {{60, 100, 1}});
    byVelocity.run(0, 512);
    EXPECT_EQ(byVelocity.external.calls(), (std::vector<MIDISynthCall>{MIDISynthCall::noteOn(60, 3, 0, latency)}));

    MIDIHarness byVolume(midiLayer([](Subdivision& s) {
        s.isMuted = true;
        s.midiProperties.velocityControlledByVolume = false;
    }));
    byVolume.addGroup(0, 12000, {{60, 100, 1}});
    byVolume.run(0, 512);
    EXPECT_EQ(byVolume.external.calls(), (std::vector<MIDISynthCall>{MIDISynthCall::volumeChange(3, 0, latency),
                                                                     MIDISynthCall::noteOn(60, 3, 0, latency)}));
}

TEST(ScheduledMIDIOutput, ValuesAreKeptWithinMIDIRange)
{
    MIDIHarness loud(midiLayer([](Subdivision& s) {
        s.volumeLevel = 1.5f;
        s.midiProperties.velocityControlledByVolume = false;
    }));
    loud.addGroup(0, 12000, {{60, 200, 1}});
    loud.run(0, 512);
    EXPECT_EQ(loud.external.calls(), (std::vector<MIDISynthCall>{MIDISynthCall::volumeChange(3, 127, latency),
                                                                 MIDISynthCall::noteOn(60, 3, 127, latency)}));

    MIDIHarness negative(midiLayer([](Subdivision& s) { s.volumeLevel = -0.5f; }));
    negative.addGroup(0, 12000, {{60, 100, 1}});
    negative.run(0, 512);
    EXPECT_EQ(negative.external.calls(), (std::vector<MIDISynthCall>{MIDISynthCall::noteOn(60, 3, 0, latency)}));

    struct Case {
        double value;
        int expected;
    };
    for (const Case& c : {Case{0.5 * 127.0, 63}, Case{127.0, 127}, Case{300.0, 127}, Case{-3.0, 0}})
        EXPECT_EQ(ScheduledMIDIOutput::midiValue(c.value), c.expected) << c.value;
}

TEST(ScheduledMIDIOutput, SynthesizerChoice)
{
    MIDIHarness internalWanted(midiLayer([](Subdivision& s) { s.midiProperties.useInternalSynth = true; }));
    internalWanted.addGroup(0, 12000, {{60, 100, 1}});
    internalWanted.run(0, 512);
    EXPECT_EQ(internalWanted.external.calls().size(), 1u) << "internal synthesizer not set up";

    MIDIHarness internalReady(midiLayer([](Subdivision& s) { s.midiProperties.useInternalSynth = true; }));
    internalReady.engine.program.internalSynth = &internalReady.internal;
    internalReady.addGroup(0, 12000, {{60, 100, 1}});
    internalReady.run(0, 512);
    EXPECT_EQ(internalReady.internal.calls().size(), 1u);
    EXPECT_TRUE(internalReady.external.calls().empty());
}

TEST(ScheduledMIDIOutput, WithoutABridgeNothingIsSentAndGroupsWait)
{
    MIDIHarness midi(midiLayer());
    midi.engine.program.hasMIDIBridge = false;
    midi.addGroup(0, 100, {{60, 100, 1}});
    midi.run(0, 2048);
    EXPECT_TRUE(midi.external.calls().empty());
    EXPECT_EQ(midi.groups(), 1u);
}

TEST(ScheduledMIDIOutput, ScheduledStepsPlayTheirNotesCycleByCycle)
{
    Subdivision eighths = midiLayer([](Subdivision& s) {
        s.numerator = 2;
        s.sequenceLengthInSubdivisions = 2;
        s.midiProperties.midiNotes = {{0, {MIDINote(60, 0, 90, 1)}},
                                      {1, {MIDINote(64, 0, 90, 1), MIDINote(67, 0, 90, 2)}}};
    });
    MIDIHarness midi(eighths);
    for (double t = 0; t < 23552; t += 512) {
        ClickScheduler::scheduleClicks(midi.engine.render, 512, t);
        ScheduledMIDIOutput::sendMIDIFrames(midi.engine.render, 0, 512, t);
    }
    const auto noteOns = midi.external.calls(MIDISynthCall::Kind::noteOn);
    ASSERT_EQ(noteOns.size(), 3u);
    EXPECT_EQ(noteOns[0].note, 60);
    EXPECT_EQ(noteOns[1].note, 64);
    EXPECT_EQ(noteOns[2].note, 67);
    EXPECT_DOUBLE_EQ(noteOns[1].delay, (12000.0 - 11776.0) / 48000.0 + latency);
    const auto noteOffs = midi.external.calls(MIDISynthCall::Kind::noteOff);
    ASSERT_EQ(noteOffs.size(), 1u) << "60 ends at 12000; 64 and 67 end later";
    EXPECT_EQ(noteOffs[0].note, 60);
    EXPECT_TRUE(midi.engine.render.trackOf(0)->hasCalculatedVolume);
}

} // namespace
} // namespace tactivo
