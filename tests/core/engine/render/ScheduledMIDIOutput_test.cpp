#include "core/engine/render/ScheduledMIDIOutput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <ostream>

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

TEST(ScheduledMIDIOutput, NotesEndingWhereTheyStartSoundOnThenOff)
{
    // Of zero length, of a negative one (a hand-made record), and one that
    // ends where the next of its pitch starts, all in one cycle.
    MIDIHarness midi(midiLayer());
    midi.addGroup(1000, 100, {{60, 100, 0}, {62, 100, -2}, {64, 100, 1}});
    midi.addGroup(1100, 100, {{64, 90, 1}});
    midi.run(512, 1536);
    const double start = (1000.0 - 512.0) / 48000.0 + latency;
    const double next = (1100.0 - 1024.0) / 48000.0 + latency;
    const double after = (1200.0 - 1024.0) / 48000.0 + latency;
    EXPECT_EQ(
        midi.external.calls(),
        (std::vector<MIDISynthCall>{MIDISynthCall::noteOn(60, 3, 127, start), MIDISynthCall::noteOn(62, 3, 127, start),
                                    MIDISynthCall::noteOn(64, 3, 127, start), MIDISynthCall::noteOff(60, 3, 0, start),
                                    MIDISynthCall::noteOff(62, 3, 0, start), MIDISynthCall::noteOff(64, 3, 0, next),
                                    MIDISynthCall::noteOn(64, 3, 127, next), MIDISynthCall::noteOff(64, 3, 0, after)}));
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

// A note message as it leaves: what it is, its note and the frame it falls on.
struct Sent {
    MIDISynthCall::Kind kind = MIDISynthCall::Kind::noteOn;
    std::uint8_t note = 0;
    std::int64_t frame = 0;

    friend bool operator==(const Sent&, const Sent&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Sent& sent)
    {
        return out << (sent.kind == MIDISynthCall::Kind::noteOn ? "on " : "off ") << int(sent.note) << " at "
                   << sent.frame;
    }
};

// Keeps each note message with the frame it falls on, counted from the start
// of the play (no output latency).
class FrameRecorder final : public MIDISynthInterface {
public:
    explicit FrameRecorder(double rate) : rate_(rate) { }

    void sendProgramChange(std::uint8_t, std::uint8_t) override { }
    void sendVolume(std::uint8_t, std::uint8_t, double) override { }
    void sendNoteOn(std::uint8_t note, std::uint8_t, std::uint8_t, double delay) override
    {
        add(MIDISynthCall::Kind::noteOn, note, delay);
    }
    void sendNoteOff(std::uint8_t note, std::uint8_t, std::uint8_t, double delay) override
    {
        add(MIDISynthCall::Kind::noteOff, note, delay);
    }

    double cycleStart = 0.0;
    std::vector<Sent> sent;

private:
    void add(MIDISynthCall::Kind kind, std::uint8_t note, double delay)
    {
        sent.push_back({kind, note, static_cast<std::int64_t>(std::floor(cycleStart + delay * rate_ + 1e-6))});
    }

    double rate_;
};

// A 16th-note MIDI layer at 130 bpm (steps at fractional positions) with
// notes `length` steps long, scheduled and sent in cycles of `block` frames
// (the last of the play shorter) for eight 8192-frame blocks, then sent on
// until every note has ended.
std::vector<Sent> playSixteenths(double rate, std::uint32_t block, std::int64_t length)
{
    Subdivision sixteenths = midiLayer([](Subdivision& s) {
        s.numerator = 4;
        s.sequenceLengthInSubdivisions = 2;
    });
    sixteenths.midiProperties.midiNotes = {{0, {MIDINote(60, 0, 100, length)}},
                                           {1, {MIDINote(62, 0, 100, length), MIDINote(67, 0, 100, length + 1)}}};
    EngineHarness engine(metronomeWith(130.0f, {sixteenths}), rate);
    FrameRecorder synth(rate);
    engine.program.hasMIDIBridge = true;
    engine.program.externalSynth = &synth;
    const ClickTrack& track = *engine.render.trackOf(0);
    const double playing = 8.0 * 8192.0;
    const double limit = playing + 20.0 * rate;
    for (double t = 0.0; (t < playing || track.groupCount > 0) && t < limit;) {
        const auto frames = static_cast<std::uint32_t>(t < playing ? std::min<double>(block, playing - t) : block);
        synth.cycleStart = t;
        if (t < playing)
            ClickScheduler::scheduleClicks(engine.render, frames, t);
        ScheduledMIDIOutput::sendMIDIFrames(engine.render, 0, frames, t);
        t += frames;
    }
    return synth.sent;
}

TEST(ScheduledMIDIOutput, EveryNoteIsSentOnThenOffAtItsFramesWhateverTheCycleLength)
{
    // A step lasts 923 frames at 8 kHz and 5538 at 48 kHz: the lengths give
    // notes shorter than one cycle, longer than some and longer than all.
    for (double rate : {8000.0, 48000.0}) {
        for (std::int64_t length : {0, 1, 3, 12}) {
            SCOPED_TRACE(::testing::Message() << rate << " Hz, notes of " << length << " steps");
            const std::vector<Sent> reference = playSixteenths(rate, 1, length);
            std::map<std::uint8_t, int> sounding;
            std::size_t noteOns = 0;
            for (const Sent& sent : reference) {
                if (sent.kind == MIDISynthCall::Kind::noteOn) {
                    ++noteOns;
                    ++sounding[sent.note];
                } else {
                    ASSERT_GT(sounding[sent.note], 0) << sent << ": a note-off before its note-on";
                    --sounding[sent.note];
                }
            }
            EXPECT_GE(noteOns, 18u);
            EXPECT_EQ(noteOns * 2, reference.size()) << "as many note-offs as note-ons";
            for (std::uint32_t block : {7u, 256u, 1000u, 4096u, 8191u, 8192u})
                EXPECT_EQ(playSixteenths(rate, block, length), reference) << block << "-frame cycles";
        }
    }
}

} // namespace
} // namespace tactivo
