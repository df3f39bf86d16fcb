/*
 * Tests ScheduledMIDIOutput::sendMIDIFrames, which sends note groups from a layer's ClickTrack to
 * a synth as note-on, note-off and volume calls. Each call's delay is its offset in the current
 * cycle, converted to seconds, plus the output latency. Some tests write groups into the track by
 * hand and send in 512-frame cycles. Others let ClickScheduler::scheduleClicks build groups from
 * the layer's midiNotes, then convert each delay back to a frame with a recorder's cycleStart.
 * That field must be set before every sendMIDIFrames call. The resulting lists are compared across
 * sample rates and cycle lengths.
 */
#include "core/engine/render/ScheduledMIDIOutput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>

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

// This value is added to every expected delay below.
constexpr double latency = 0.01; // twice the session's 5 ms

// Defaults to one click per beat on channel 3, sent to the external synth. The optional function
// adjusts the layer after these defaults are set.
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
    // Only the external recorder is wired up at first. SynthesizerChoice sets `internal` itself to
    // see where calls go.
    explicit MIDIHarness(Subdivision subdivision) : engine(metronomeWith(120.0f, {subdivision}))
    {
        engine.program.hasMIDIBridge = true;
        engine.program.externalSynth = &external;
        engine.program.midiOutputLatency = latency;
    }

    // Adds a group straight into the next slot of track 0, bypassing the scheduler. `group = {}`
    // clears whatever an earlier use of that slot left behind.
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

    // Sends cycles of 512 frames starting at `from`. If the span is not a multiple of 512, the
    // last cycle runs past `to`. For example, run(0, 12800) sends 25 cycles, the last starting at
    // 12288.
    void run(double from, double to)
    {
        for (double t = from; t < to; t += 512)
            ScheduledMIDIOutput::sendMIDIFrames(engine.render, 0, 512, t);
    }

    // Drops as groups finish, so tests use it to see whether a group was retired.
    std::size_t groups() { return engine.render.trackOf(0)->groupCount; }

    EngineHarness engine;
    RecordingMIDISynth external;
    RecordingMIDISynth internal;
};

TEST(ScheduledMIDIOutput, NoteOnAndOffFallInTheirCyclesWithTheirDelays)
{
    MIDIHarness midi(midiLayer());
    // The group starts at 1000 and ends at 13000. The note-on lands in the cycle from 512 to 1024,
    // 488 frames in.
    midi.addGroup(1000, 12000, {{60, 100, 1}});
    midi.run(0, 12800);
    EXPECT_EQ(midi.external.calls(),
              (std::vector<MIDISynthCall>{MIDISynthCall::noteOn(60, 3, 127, (1000.0 - 512.0) / 48000.0 + latency)}));
    EXPECT_EQ(midi.groups(), 1u);
    // 13000 falls in the cycle starting at 12800, so the note-off has a delay of 200 frames and
    // the group is removed.
    midi.run(12800, 13312);
    EXPECT_EQ(midi.external.calls().back(), MIDISynthCall::noteOff(60, 3, 0, (13000.0 - 12800.0) / 48000.0 + latency));
    EXPECT_EQ(midi.groups(), 0u);
}

TEST(ScheduledMIDIOutput, NotesEndingWhereTheyStartSoundOnThenOff)
{
    // Of zero length, of a negative one (a hand-made record), and one that
    // ends where the next of its pitch starts, all in one cycle.
    MIDIHarness midi(midiLayer());
    // Pitch 64 in the first group ends at 1100, exactly where the second group's 64 starts. That
    // is 76 frames into the second cycle, which starts at 1024.
    midi.addGroup(1000, 100, {{60, 100, 0}, {62, 100, -2}, {64, 100, 1}});
    midi.addGroup(1100, 100, {{64, 90, 1}});
    midi.run(512, 1536);
    const double start = (1000.0 - 512.0) / 48000.0 + latency;
    const double next = (1100.0 - 1024.0) / 48000.0 + latency;
    const double after = (1200.0 - 1024.0) / 48000.0 + latency;
    // The zero-length and negative-length notes turn off at their own start. The first 64 turns
    // off before the next 64 turns on, both at the same delay.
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
    // 511.5 is inside the first cycle, just under its end. Over four cycles it must be sent once,
    // with its fractional offset kept.
    midi.addGroup(511.5, 12000, {{60, 100, 1}});
    midi.run(0, 2048);
    const auto noteOns = midi.external.calls(MIDISynthCall::Kind::noteOn);
    ASSERT_EQ(noteOns.size(), 1u);
    EXPECT_DOUBLE_EQ(noteOns[0].delay, 511.5 / 48000.0 + latency);
}

TEST(ScheduledMIDIOutput, MutedLayers)
{
    // A muted layer still sends its note-on, but with velocity 0.
    MIDIHarness byVelocity(midiLayer([](Subdivision& s) { s.isMuted = true; }));
    byVelocity.addGroup(0, 12000, {{60, 100, 1}});
    byVelocity.run(0, 512);
    EXPECT_EQ(byVelocity.external.calls(), (std::vector<MIDISynthCall>{MIDISynthCall::noteOn(60, 3, 0, latency)}));

    // When velocity does not follow volume, the mute is sent as a volume of 0 before the note-on.
    // The note-on still has velocity 0.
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
    // Both the volume of 1.5 and the note velocity of 200 are above the MIDI range. Each comes out
    // as 127.
    loud.addGroup(0, 12000, {{60, 200, 1}});
    loud.run(0, 512);
    EXPECT_EQ(loud.external.calls(), (std::vector<MIDISynthCall>{MIDISynthCall::volumeChange(3, 127, latency),
                                                                 MIDISynthCall::noteOn(60, 3, 127, latency)}));

    // A negative volume, with velocity following volume, gives velocity 0 rather than a negative
    // value.
    MIDIHarness negative(midiLayer([](Subdivision& s) { s.volumeLevel = -0.5f; }));
    negative.addGroup(0, 12000, {{60, 100, 1}});
    negative.run(0, 512);
    EXPECT_EQ(negative.external.calls(), (std::vector<MIDISynthCall>{MIDISynthCall::noteOn(60, 3, 0, latency)}));

    struct Case {
        double value;
        int expected;
    };
    // 63.5 gives 63, so the fraction is dropped rather than rounded up. Values above 127 or below
    // 0 are clamped.
    for (const Case& c : {Case{0.5 * 127.0, 63}, Case{127.0, 127}, Case{300.0, 127}, Case{-3.0, 0}})
        EXPECT_EQ(ScheduledMIDIOutput::midiValue(c.value), c.expected) << c.value;
}

TEST(ScheduledMIDIOutput, SynthesizerChoice)
{
    MIDIHarness internalWanted(midiLayer([](Subdivision& s) { s.midiProperties.useInternalSynth = true; }));
    internalWanted.addGroup(0, 12000, {{60, 100, 1}});
    internalWanted.run(0, 512);
    // Asking for the internal synth while none is set sends to the external one.
    EXPECT_EQ(internalWanted.external.calls().size(), 1u) << "internal synthesizer not set up";

    MIDIHarness internalReady(midiLayer([](Subdivision& s) { s.midiProperties.useInternalSynth = true; }));
    internalReady.engine.program.internalSynth = &internalReady.internal;
    internalReady.addGroup(0, 12000, {{60, 100, 1}});
    internalReady.run(0, 512);
    // Once an internal synth is set, every call goes there and none to the external one.
    EXPECT_EQ(internalReady.internal.calls().size(), 1u);
    EXPECT_TRUE(internalReady.external.calls().empty());
}

TEST(ScheduledMIDIOutput, WithoutABridgeNothingIsSentAndGroupsWait)
{
    MIDIHarness midi(midiLayer());
    // Without a bridge nothing is sent. The group stays in the track even after running past its
    // end at 100.
    midi.engine.program.hasMIDIBridge = false;
    midi.addGroup(0, 100, {{60, 100, 1}});
    midi.run(0, 2048);
    EXPECT_TRUE(midi.external.calls().empty());
    EXPECT_EQ(midi.groups(), 1u);
}

TEST(ScheduledMIDIOutput, ScheduledStepsPlayTheirNotesCycleByCycle)
{
    // Two steps per beat. At 120 bpm and 48 kHz a beat is 24000 frames, so step 1 starts at 12000,
    // in the cycle starting at 11776.
    Subdivision eighths = midiLayer([](Subdivision& s) {
        s.numerator = 2;
        s.sequenceLengthInSubdivisions = 2;
        s.midiProperties.midiNotes = {{0, {MIDINote(60, 0, 90, 1)}},
                                      {1, {MIDINote(64, 0, 90, 1), MIDINote(67, 0, 90, 2)}}};
    });
    MIDIHarness midi(eighths);
    // 46 cycles cover frames 0 to 23552. That reaches steps 0 and 1 but not the next one at 24000.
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
    // Note 60 lasts one step and ends at 12000. Notes 64 and 67 end at 24000 and 36000, after the
    // last cycle.
    ASSERT_EQ(noteOffs.size(), 1u) << "60 ends at 12000; 64 and 67 end later";
    EXPECT_EQ(noteOffs[0].note, 60);
    // The track's volume is worked out along the way.
    EXPECT_TRUE(midi.engine.render.trackOf(0)->hasCalculatedVolume);
}

// A note message as it leaves: what it is, its note and the frame it falls on.
struct Sent {
    MIDISynthCall::Kind kind = MIDISynthCall::Kind::noteOn;
    std::uint8_t note = 0;
    // Rounded down to a whole frame so that frames can be compared exactly across cycle lengths.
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

    // The caller sets this to the start frame of each cycle before that cycle is sent.
    double cycleStart = 0.0;
    std::vector<Sent> sent;

private:
    void add(MIDISynthCall::Kind kind, std::uint8_t note, double delay)
    {
        // For example, a delay of 0.1 s at 8 kHz in a cycle starting at 1000 gives frame 1800. The
        // 1e-6 stops a value a rounding error below a whole frame from being floored one frame
        // early.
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
    // Four steps per beat at 130 bpm is about 923.08 frames per step at 8 kHz. Steps therefore
    // land between frames.
    Subdivision sixteenths = midiLayer([](Subdivision& s) {
        s.numerator = 4;
        s.sequenceLengthInSubdivisions = 2;
    });
    // Step 1 also sounds 67, one step longer, so two notes from the same step end at different
    // frames.
    sixteenths.midiProperties.midiNotes = {{0, {MIDINote(60, 0, 100, length)}},
                                           {1, {MIDINote(62, 0, 100, length), MIDINote(67, 0, 100, length + 1)}}};
    EngineHarness engine(metronomeWith(130.0f, {sixteenths}), rate);
    FrameRecorder synth(rate);
    engine.program.hasMIDIBridge = true;
    engine.program.externalSynth = &synth;
    const ClickTrack& track = *engine.render.trackOf(0);
    // 65536 frames of scheduling. The limit of 20 seconds more stops the loop if notes never end.
    const double playing = 8.0 * 8192.0;
    const double limit = playing + 20.0 * rate;
    for (double t = 0.0; (t < playing || track.groupCount > 0) && t < limit;) {
        // During play, the last cycle is cut short so scheduling stops exactly at 65536. For
        // example, with 8191-frame cycles, eight cycles reach 65528 and a ninth covers the last 8
        // frames. After play, cycles are full blocks.
        const auto frames = static_cast<std::uint32_t>(t < playing ? std::min<double>(block, playing - t) : block);
        synth.cycleStart = t;
        // No groups are added after play, so the loop ends once every sent note has turned off.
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
            // One frame per cycle is the reference: every cycle length must give exactly this
            // list.
            const std::vector<Sent> reference = playSixteenths(rate, 1, length);
            // Counts open notes per pitch. A note-off is only valid while an earlier note-on of
            // its pitch is still open.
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
            // At 48 kHz, 12 steps start before 65536 (the twelfth at 60918). Six are step 0 with
            // one note and six are step 1 with two notes, giving 18 note-ons.
            EXPECT_GE(noteOns, 18u);
            EXPECT_EQ(noteOns * 2, reference.size()) << "as many note-offs as note-ons";
            // These cycle lengths fall on, between and across step boundaries. Messages, frames
            // and order must all match the reference.
            for (std::uint32_t block : {7u, 256u, 1000u, 4096u, 8191u, 8192u})
                EXPECT_EQ(playSixteenths(rate, block, length), reference) << block << "-frame cycles";
        }
    }
}

// A note message as it leaves, at the time it falls on: frames from the start
// of the play, fractional as the engine places notes.
struct TimedNote {
    MIDISynthCall::Kind kind = MIDISynthCall::Kind::noteOn;
    std::uint8_t note = 0;
    std::uint8_t channel = 0;
    double time = 0.0;
};

class TimedNoteRecorder final : public MIDISynthInterface {
public:
    explicit TimedNoteRecorder(double rate) : rate_(rate) { }

    void sendProgramChange(std::uint8_t, std::uint8_t) override { }
    void sendVolume(std::uint8_t, std::uint8_t, double) override { }
    void sendNoteOn(std::uint8_t note, std::uint8_t channel, std::uint8_t, double delay) override
    {
        // Kept fractional, unlike FrameRecorder, so firstNoteFault can check lengths to within
        // half a frame.
        sent.push_back({MIDISynthCall::Kind::noteOn, note, channel, cycleStart + delay * rate_});
    }
    void sendNoteOff(std::uint8_t note, std::uint8_t channel, std::uint8_t, double delay) override
    {
        sent.push_back({MIDISynthCall::Kind::noteOff, note, channel, cycleStart + delay * rate_});
    }

    double cycleStart = 0.0;
    std::vector<TimedNote> sent;

private:
    double rate_;
};

// Four bars of `metronome` scheduled and sent in cycles of `block` frames,
// then sent on until every note has ended.
std::vector<TimedNote> playBars(const Metronome& metronome, double rate, std::uint32_t block)
{
    EngineHarness engine(metronome, rate);
    TimedNoteRecorder synth(rate);
    engine.program.hasMIDIBridge = true;
    engine.program.externalSynth = &synth;
    const ClickTrack& track = *engine.render.trackOf(0);
    // A 60-second cap, so a note that never ends cannot loop forever.
    const double limit = 60.0 * rate;
    double t = 0.0;
    // Schedules and sends until the render state's curMeasure reaches 4. The second loop then only
    // sends, until the track has no groups left.
    for (; engine.render.state.curMeasure < 4 && t < limit; t += block) {
        synth.cycleStart = t;
        ClickScheduler::scheduleClicks(engine.render, block, t);
        ScheduledMIDIOutput::sendMIDIFrames(engine.render, 0, block, t);
    }
    for (; track.groupCount > 0 && t < limit; t += block) {
        synth.cycleStart = t;
        ScheduledMIDIOutput::sendMIDIFrames(engine.render, 0, block, t);
    }
    return synth.sent;
}

// The first fault in the notes of each pitch and channel: they must go on,
// off, on, off, no message before the one sent ahead of it, and each note
// last `length` frames (less a fraction of a frame from float steps) unless
// the next note of its pitch starts sooner and ends it there.
std::string firstNoteFault(const std::vector<TimedNote>& sent, double length)
{
    // Groups messages by channel and pitch, keeping the send order within each key.
    std::map<std::pair<int, int>, std::vector<TimedNote>> byKey;
    for (const TimedNote& message : sent)
        byKey[{message.channel, message.note}].push_back(message);
    std::ostringstream fault;
    for (const auto& [key, notes] : byKey) {
        for (std::size_t i = 0; i < notes.size(); ++i) {
            const TimedNote& message = notes[i];
            const bool on = message.kind == MIDISynthCall::Kind::noteOn;
            // The stream is cleared for each message, so a fault names only the message at fault.
            fault.str({});
            fault << (on ? "on " : "off ") << key.second << " at " << std::setprecision(12) << message.time;
            // Within one key, messages at even indices must be note-ons and messages at odd
            // indices note-offs.
            if (on != (i % 2 == 0))
                return fault.str() + ": not after a note-" + (on ? "off" : "on");
            if (i > 0 && message.time < notes[i - 1].time)
                return fault.str() + ": before the message sent ahead of it";
            // A note-off counts as cut when the key's next message, the next note-on, falls at the
            // same time.
            const bool cut = i + 1 < notes.size() && notes[i + 1].time == message.time;
            // This index is odd here, so notes[i - 1] is its note-on. For example, with a length
            // of 16000, an off 15999.7 frames after its on passes the half-frame tolerance.
            if (!on && message.time - notes[i - 1].time < length - 0.5 && !cut)
                return fault.str() + ": the note is cut short, and no note of its pitch starts there";
        }
        // An odd count means the last note-on has no note-off.
        if (notes.size() % 2 != 0)
            return "the last note of " + std::to_string(key.second) + " never ends";
    }
    return {};
}

TEST(ScheduledMIDIOutput, EachNoteEndsBeforeTheNextOfItsPitchStartsWhichKeepsItsLength)
{
    // The Add Subdivision screen's common layers with a note on every step, a
    // swung one and one of notes two steps long, in 4/4 at 120. A dotted
    // value's click on a beat line is worked out a rounding error early
    // (35999.999 for 36000 at 48 kHz), a triplet's note ends a rounding error
    // after the beat's click, a swung note runs into the next click, and a
    // long note into the next step's.
    struct Layer {
        std::int64_t numerator;
        std::int64_t denominator;
        bool swings;
        std::int64_t noteSteps;
    };
    // Each layer has numerator clicks per denominator beats, a swing flag and a note length in
    // steps. For example, {3, 2} gives a click every two-thirds of a beat.
    const Layer layers[] = {{1, 1, false, 1}, {2, 1, false, 1}, {4, 1, false, 1}, {3, 2, false, 1},
                            {3, 1, false, 1}, {1, 2, false, 1}, {1, 4, false, 1}, {2, 3, false, 1},
                            {4, 3, false, 1}, {1, 3, false, 1}, {2, 1, true, 1},  {1, 1, false, 2}};
    for (const Layer& l : layers) {
        Subdivision notes = midiLayer();
        notes.numerator = l.numerator;
        notes.denominator = l.denominator;
        notes.setSubdivisionSequenceLengthsBasedOnMeter(4.0f);
        notes.swings = l.swings;
        notes.swingPercentage = 0.66f;
        // A note on every step, so every click sends one.
        for (std::int64_t step = 0; step < notes.sequenceLengthInSubdivisions; ++step)
            notes.midiProperties.midiNotes[step] = {MIDINote(60, 0, 100, l.noteSteps)};
        // Every click of the four bars sounds a note.
        const auto clicks = static_cast<std::ptrdiff_t>((16 * l.numerator + l.denominator - 1) / l.denominator);
        for (double rate : {8000.0, 48000.0}) {
            for (std::uint32_t block : {512u, 8192u}) {
                SCOPED_TRACE(::testing::Message()
                             << l.numerator << "/" << l.denominator << (l.swings ? " swung" : "") << ", notes of "
                             << l.noteSteps << " steps, " << rate << " Hz, " << block << "-frame cycles");
                const std::vector<TimedNote> sent = playBars(metronomeWith(120.0f, {notes}), rate, block);
                const double beat = rate * 0.5;
                // Frames per step. At 48 kHz, 3/2 gives 24000 × 2 / 3 = 16000.
                const double step = beat * static_cast<double>(l.denominator) / static_cast<double>(l.numerator);
                EXPECT_EQ(std::count_if(sent.begin(), sent.end(),
                                        [&](const TimedNote& message) {
                                            // Counts only note-ons before the end of bar four,
                                            // less half a frame. A note-on that schedules at the
                                            // start of a fifth bar is not counted.
                                            return message.kind == MIDISynthCall::Kind::noteOn &&
                                                   message.time < 16.0 * beat - 0.5;
                                        }),
                          clicks);
                // Each note should last its step length times its note steps, unless the next note
                // of its pitch cuts it.
                EXPECT_EQ(firstNoteFault(sent, step * static_cast<double>(l.noteSteps)), "");
            }
        }
    }
}

} // namespace
} // namespace tactivo
