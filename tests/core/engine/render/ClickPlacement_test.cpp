/*
 * Checks where the scheduler places each layer's clicks and MIDI note groups, which step each
 * takes and which events it sends, by running the engine over whole cycles through EngineHarness.
 * Cases cover note values, sequences and their loops, swing, offsets, probability with repeated
 * bars, downbeat and inaudible-bar rules, sequencer rests, MIDI notes, missing tables, export and
 * inspector events. The larger tests check that across meters and tempo changes each click is
 * placed exactly once, with the step a whole-number count gives. They also check that a full click
 * table places up to its capacity and counts the rest as dropped.
 */
#include "core/engine/render/ClickPlacement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "tests/core/engine/EngineTestHarness.h"

namespace tactivo {
namespace {

using testing::downbeatLayer;
using testing::EngineHarness;
using testing::layer;
using testing::metronomeWith;

// A beat is 24000 frames here. steps lists, in order, the sequence steps the clicks take.
struct PositionCase {
    const char* name;
    Subdivision subdivision;
    std::vector<double> positions; // over the first two beats at 120 bpm, 48000 Hz
    std::vector<std::int64_t> steps;
};

// Takes the layer by value, applies change to the copy and returns it, so a case can build a
// modified layer inside an aggregate initializer. The lambdas capture nothing, so they convert to
// the function pointer.
Subdivision with(Subdivision subdivision, void (*change)(Subdivision&))
{
    change(subdivision);
    return subdivision;
}

TEST(ClickPlacement, PositionsAndStepsWithinTheFirstBeats)
{
    // Layers made without a sequence length report step 0 on every click. An eighth is 12000
    // frames and a triplet 8000, and full swing moves the odd eighth from 12000 to 16000.
    const PositionCase cases[] = {
        {"eighths", layer(2, 1), {0, 12000, 24000, 36000}, {0, 0, 0, 0}},
        {"eighths, 8-step loop", layer(2, 1, 8), {0, 12000, 24000, 36000}, {0, 1, 2, 3}},
        {"triplets", layer(3, 1), {0, 8000, 16000, 24000, 32000, 40000}, {0, 0, 0, 0, 0, 0}},
        {"half notes", layer(1, 2), {0}, {0}},
        {"swung eighths",
         with(layer(2, 1, 2),
              [](Subdivision& s) {
                  s.swings = true;
                  s.swingPercentage = 1.0f;
              }),
         {0, 16000, 24000, 40000},
         {0, 1, 0, 1}},
        {"offset by half a beat",
         with(layer(1, 1),
              [](Subdivision& s) {
                  s.offsetIncrement = 1;
                  s.offsetNumerator = 2;
                  s.offsetDenominator = 1;
              }),
         {12000, 36000},
         {0, 0}},
        {"every beat", Subdivision::everyBeat(), {0, 24000}, {0, 1}},
    };
    for (const PositionCase& c : cases) {
        EngineHarness engine(metronomeWith(120.0f, {c.subdivision}));
        // Stopping 512 frames before 48000 keeps the third beat's clicks out, as the expected
        // lists show.
        engine.scheduleRange(0.0, 48000.0 - 512);
        const auto positions = engine.positions(0);
        ASSERT_EQ(positions.size(), c.positions.size()) << c.name;
        for (std::size_t i = 0; i < positions.size(); ++i)
            EXPECT_NEAR(positions[i], c.positions[i], 0.01) << c.name << " click " << i;
        EXPECT_EQ(engine.steps(0), c.steps) << c.name;
    }
}

// A click here is 12000 frames, so full swing moves the second one by 12000 / 3 = 4000. A single
// schedule call at time 0 already yields both clicks of the first beat.
TEST(ClickPlacement, SwingMovesOddStepsByAThirdOfAClick)
{
    Subdivision swung = layer(2, 1, 4);
    swung.swings = true;
    swung.swingPercentage = 1.0f;
    EngineHarness engine(metronomeWith(120.0f, {swung}));
    engine.schedule(0.0);
    const auto positions = engine.positions(0);
    ASSERT_EQ(positions.size(), 2u);
    EXPECT_NEAR(positions[1] - 12000.0, 4000.0, 0.01);
}

// Five beats hold ten eighths; with an 8-step sequence, the ninth and tenth take steps 0 and 1.
TEST(ClickPlacement, LoopedStepsRestartAfterTheSequenceLength)
{
    EngineHarness engine(metronomeWith(120.0f, {layer(2, 1, 8)}));
    engine.scheduleRange(0.0, 5 * 24000.0 - 512);
    EXPECT_EQ(engine.steps(0), (std::vector<std::int64_t>{0, 1, 2, 3, 4, 5, 6, 7, 0, 1}));
}

// Half notes fall every 48000 frames. Beats 1 and 3 hold no click because the click on the
// boundary at their end belongs to the next beat, and 96000 lies past the range.
TEST(ClickPlacement, HalfNoteSkipsTheBeatWhereItsNextClickIsOnTheBoundary)
{
    EngineHarness engine(metronomeWith(120.0f, {layer(1, 2)}));
    engine.scheduleRange(0.0, 4 * 24000.0 - 512);
    EXPECT_EQ(engine.positions(0), (std::vector<double>{0, 48000}));
}

// Probability 0 places no click, yet each of the four eighths still sends SubdivisionPassed, and
// none sends HighlightSubdivision.
TEST(ClickPlacement, ZeroProbabilitySilencesButStillReportsEveryClick)
{
    Subdivision silent = layer(2, 1);
    silent.probability = 0;
    EngineHarness engine(metronomeWith(120.0f, {silent}));
    engine.scheduleRange(0.0, 48000.0 - 512);
    EXPECT_TRUE(engine.positions(0).empty());
    auto events = engine.takeEvents();
    EXPECT_EQ(EngineHarness::ofKind<EngineEvent::SubdivisionPassed>(events).size(), 4u);
    EXPECT_TRUE(EngineHarness::ofKind<EngineEvent::HighlightSubdivision>(events).empty());
}

// The events for beat 2 come from the cycle at 23552, whose frames reach past 24000. Each delay is
// in seconds from the cycle start: (24000 - 23552) / 48000 for step 2 and (36000 - 23552) / 48000
// for step 3.
TEST(ClickPlacement, ClickEventsCarryDelayAndStep)
{
    Subdivision eighths = layer(2, 1, 4);
    EngineHarness engine(metronomeWith(120.0f, {eighths}));
    engine.schedule(0.0);
    engine.scheduleRange(512.0, 23552.0);
    (void)engine.takeEvents();
    engine.schedule(23552.0);
    auto passed = EngineHarness::ofKind<EngineEvent::SubdivisionPassed>(engine.takeEvents());
    ASSERT_EQ(passed.size(), 2u);
    EXPECT_DOUBLE_EQ(passed[0].delay, (24000.0 - 23552.0) / 48000.0);
    EXPECT_EQ(passed[0].step, 2);
    EXPECT_DOUBLE_EQ(passed[1].delay, (36000.0 - 23552.0) / 48000.0);
    EXPECT_EQ(passed[1].step, 3);
}

// With repeatForBars 1, bar 1 replays bar 0's probability choices for each seed. Bar 0 sounding
// some but not all 16 clicks shows the choices were actually drawn.
TEST(ClickPlacement, RepeatedBarReplaysTheRecordedDecisions)
{
    Subdivision chance = layer(4, 1, 16);
    chance.probability = 50;
    Metronome metronome = metronomeWith(120.0f, {chance});
    metronome.repeatForBars = 1;
    // A 4/4 bar at 120 bpm is 4 × 24000 = 96000 frames, and each click's bar is its position
    // divided by that.
    const double bar = 96000.0;
    for (std::uint64_t seed : {1u, 2u, 3u}) {
        EngineHarness engine(metronome, 48000.0, seed);
        engine.scheduleRange(0.0, 3 * bar - 512);
        std::vector<std::vector<std::int64_t>> stepsPerBar(3);
        for (const auto& click : engine.clicks(0))
            stepsPerBar[static_cast<std::size_t>(click.position / bar)].push_back(click.step);
        EXPECT_EQ(stepsPerBar[1], stepsPerBar[0]) << "seed " << seed;
        EXPECT_GT(stepsPerBar[0].size(), 0u);
        EXPECT_LT(stepsPerBar[0].size(), 16u);
    }
}

// Bar 2 must differ from bar 0 for at least one of seeds 1-5, since after the repeated bar the
// choices are drawn again rather than replayed.
TEST(ClickPlacement, RepeatCycleDecidesAfreshAfterItsLength)
{
    Subdivision chance = layer(4, 1, 16);
    chance.probability = 50;
    Metronome metronome = metronomeWith(120.0f, {chance});
    metronome.repeatForBars = 1;
    const double bar = 96000.0;
    bool differed = false;
    for (std::uint64_t seed = 1; seed <= 5 && !differed; ++seed) {
        EngineHarness engine(metronome, 48000.0, seed);
        engine.scheduleRange(0.0, 3 * bar - 512);
        std::vector<std::vector<std::int64_t>> stepsPerBar(3);
        for (const auto& click : engine.clicks(0))
            stepsPerBar[static_cast<std::size_t>(click.position / bar)].push_back(click.step);
        differed = stepsPerBar[2] != stepsPerBar[0];
    }
    EXPECT_TRUE(differed);
}

// downbeatEvery 2 sounds the downbeat on every other bar start, or, in a mixed meter, on every
// other segment start.
TEST(ClickPlacement, DownbeatEveryTwoCountsSegmentStarts)
{
    struct Case {
        const char* name;
        std::vector<std::int64_t> numerators;
        std::vector<std::int64_t> denominators;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {"4/4 sounds in bars 0, 2", {4}, {4}, {0, 192000}},
        // 3/8 + 2/8 at 120 eighths a minute: segments start at 0, 72000, 120000, 192000, 240000.
        {"3+2/8 sounds at every other segment start", {3, 2}, {8, 8}, {0, 120000, 240000}},
    };
    for (const Case& c : cases) {
        Metronome metronome = metronomeWith(120.0f, {downbeatLayer()}, c.numerators, c.denominators);
        metronome.downbeatEvery = 2;
        EngineHarness engine(metronome);
        engine.scheduleRange(0.0, 4 * 96000.0 - 512);
        std::vector<double> positions = engine.positions(0);
        // Drops positions after the last expected one, so the test pins only the starts it lists.
        std::erase_if(positions, [&](double p) { return p > c.expected.back(); });
        EXPECT_EQ(positions, c.expected) << c.name;
    }
}

// One audible bar is followed by one inaudible bar. The quarter-note layer sounds only in bar 0,
// and the downbeat sounds at 96000 only when downbeatAudibleDuringInaudibleBars is set.
TEST(ClickPlacement, InaudibleBarsAndTheDownbeat)
{
    for (bool downbeatAudible : {true, false}) {
        Metronome metronome = metronomeWith(120.0f, {downbeatLayer(), layer(1, 1)});
        metronome.setTotalAudibleBars(1);
        metronome.setTotalInaudibleBars(1);
        metronome.downbeatAudibleDuringInaudibleBars = downbeatAudible;
        EngineHarness engine(metronome);
        engine.scheduleRange(0.0, 2 * 96000.0 - 512);
        const std::vector<double> downbeats = downbeatAudible ? std::vector<double>{0, 96000} : std::vector<double>{0};
        EXPECT_EQ(engine.positions(0), downbeats) << downbeatAudible;
        EXPECT_EQ(engine.positions(1), (std::vector<double>{0, 24000, 48000, 72000})) << downbeatAudible;
    }
}

TEST(ClickPlacement, SequencerRestsAndMissingSteps)
{
    Subdivision sequenced = layer(2, 1, 4);
    sequenced.isSequenced = true;
    sequenced.sequencerData = {{0, true}, {1, false}, {3, true}}; // step 2 has no entry
    EngineHarness engine(metronomeWith(120.0f, {sequenced}));
    engine.scheduleRange(0.0, 48000.0 - 512);
    // A false entry and a missing entry both leave the step silent, so of the four eighths only
    // steps 0 and 3 are placed.
    EXPECT_EQ(engine.steps(0), (std::vector<std::int64_t>{0, 3}));
}

// A MIDI layer places note groups instead of clicks. Step 1's empty note list and step 3's absent
// entry place no group, and each group lasts one eighth, 12000 frames.
TEST(ClickPlacement, MIDILayerPlaysOnlyStepsWithNotes)
{
    Subdivision midi = layer(2, 1, 4);
    midi.midiProperties.useMIDI = true;
    midi.midiProperties.midiNotes = {{0, {MIDINote(60, 0, 100, 1)}}, {1, {}}, {2, {MIDINote(62, 0, 100, 1)}}};
    EngineHarness engine(metronomeWith(120.0f, {midi}));
    engine.scheduleRange(0.0, 48000.0 - 512);
    ClickTrack* track = engine.render.trackOf(0);
    ASSERT_EQ(track->groupCount, 2u);
    EXPECT_EQ(track->groups[0].position, 0.0);
    EXPECT_EQ(track->groups[0].notes[0].noteNumber, 60);
    EXPECT_EQ(track->groups[1].position, 24000.0);
    EXPECT_EQ(track->groups[1].length, 12000.0);
    EXPECT_EQ(track->groups[1].notes[0].noteNumber, 62);
    EXPECT_EQ(track->clickCount, 0u);
}

// A stored note length beyond what a group holds keeps its sign: a note that
// would outlast any session never turns into one that ends at once.
TEST(ClickPlacement, NoteLengthsBeyondTheGroupRangeKeepTheirSign)
{
    constexpr auto int32Max = std::numeric_limits<std::int32_t>::max();
    constexpr auto int32Min = std::numeric_limits<std::int32_t>::min();
    // Lengths are clamped to the 32-bit range: 2^32 becomes INT32_MAX rather than the 0 that
    // dropping its high bits would give, and INT64_MIN becomes INT32_MIN.
    const std::pair<std::int64_t, std::int32_t> cases[] = {
        {3, 3},
        {std::int64_t{1} << 32, int32Max},
        {std::numeric_limits<std::int64_t>::max(), int32Max},
        {std::numeric_limits<std::int64_t>::min(), int32Min},
    };
    for (const auto& [stored, held] : cases) {
        Subdivision midi = layer(1, 1);
        midi.midiProperties.useMIDI = true;
        midi.midiProperties.midiNotes = {{0, {MIDINote(60, 0, 100, stored)}}};
        EngineHarness engine(metronomeWith(120.0f, {midi}));
        engine.schedule(0.0);
        ClickTrack* track = engine.render.trackOf(0);
        ASSERT_EQ(track->groupCount, 1u) << stored;
        EXPECT_EQ(track->groups[0].notes[0].lengthInSubdivisions, held) << stored;
    }
}

// With hasStartFrames cleared, the beat's click is not placed, but its HighlightSubdivision event
// is still sent.
TEST(ClickPlacement, MissingTablesDropTheClickButNotItsEvents)
{
    EngineHarness engine(metronomeWith(120.0f, {layer(1, 1)}));
    engine.render.trackOf(0)->hasStartFrames = false;
    engine.schedule(0.0);
    EXPECT_TRUE(engine.positions(0).empty());
    EXPECT_EQ(EngineHarness::ofKind<EngineEvent::HighlightSubdivision>(engine.takeEvents()).size(), 1u);
}

// Export still places all four eighths of the two beats but sends no events at all.
TEST(ClickPlacement, ExportingSendsNoNotificationsButSchedules)
{
    EngineHarness engine(metronomeWith(120.0f, {layer(2, 1)}));
    engine.program.isExporting = true;
    engine.scheduleRange(0.0, 48000.0 - 512);
    EXPECT_EQ(engine.positions(0).size(), 4u);
    EXPECT_TRUE(engine.takeEvents().empty());
}

// With addEvents set, one schedule call at time 0 sends an InspectorBeat one beat long and an
// InspectorSubdivision for each of the three sounding clicks. These are the downbeat, which spans
// the beat, and two eighths of 12000 frames. The third event's index 1 names the eighths layer,
// and its color is copied from that layer.
TEST(ClickPlacement, InspectorEventsForSoundingClicks)
{
    Subdivision eighths = layer(2, 1);
    eighths.color = 7;
    EngineHarness engine(metronomeWith(120.0f, {downbeatLayer(), eighths}));
    engine.program.addEvents = true;
    engine.schedule(0.0);
    auto events = engine.takeEvents();
    auto beats = EngineHarness::ofKind<EngineEvent::InspectorBeat>(events);
    ASSERT_EQ(beats.size(), 1u);
    EXPECT_EQ(beats[0].length, 24000.0);
    auto clicks = EngineHarness::ofKind<EngineEvent::InspectorSubdivision>(events);
    ASSERT_EQ(clicks.size(), 3u);
    EXPECT_EQ(clicks[0].length, 24000.0) << "the downbeat spans the beat";
    EXPECT_EQ(clicks[2].index, 1);
    EXPECT_EQ(clicks[2].total, 2);
    EXPECT_EQ(clicks[2].color, 7);
    EXPECT_EQ(clicks[2].position, 12000.0);
    EXPECT_EQ(clicks[2].length, 12000.0);
}

// What the Add Subdivision screen adds (its ten common note values, with
// sequences a bar long) and preset-like layers: rests, swing, an offset, a
// sequence cut at each bar, MIDI notes.
std::vector<Subdivision> addedLayers(float resolvedBar)
{
    std::vector<Subdivision> layers = {layer(1, 1), layer(2, 1), layer(4, 1), layer(3, 2), layer(3, 1),
                                       layer(1, 2), layer(1, 4), layer(2, 3), layer(4, 3), layer(1, 3)};
    for (Subdivision& added : layers)
        added.setSubdivisionSequenceLengthsBasedOnMeter(resolvedBar);
    Subdivision rests = layer(2, 3, 3);
    rests.isSequenced = true;
    rests.sequencerData = {{0, true}, {1, false}, {2, true}};
    layers.push_back(rests);
    Subdivision swung = layer(2, 1, 8);
    swung.swings = true;
    swung.swingPercentage = 0.66f;
    layers.push_back(swung);
    Subdivision late = layer(4, 1);
    late.offsetIncrement = 1;
    late.offsetNumerator = 8;
    late.offsetDenominator = 1;
    layers.push_back(late);
    Subdivision cut = layer(4, 3);
    cut.sequenceRepeatType = MetronomePresetType::cutoff;
    cut.setSubdivisionSequenceLengthsBasedOnMeter(resolvedBar);
    layers.push_back(cut);
    Subdivision midi = layer(1, 3);
    midi.midiProperties.useMIDI = true;
    midi.setSubdivisionSequenceLengthsBasedOnMeter(resolvedBar);
    // Every step gets a note, so the MIDI layer places a group on every step and can be checked
    // like the click layers.
    for (std::int64_t step = 0; step < midi.sequenceLengthInSubdivisions; ++step)
        midi.midiProperties.midiNotes[step] = {MIDINote(40, 0, 100, 1)};
    layers.push_back(midi);
    return layers;
}

// The steps of a layer's clicks over its first beats, worked out in whole
// numbers: a beat holds the clicks whose count lies in [r p, r (p + 1)), r
// being the layer's clicks a beat and p where the beat stands in the layer's
// run (from the start, or for a layer cut at each bar, since the bar's length
// in quarter notes last passed).
std::vector<std::int64_t> exactSteps(const Subdivision& layer, std::int64_t firstDenominator, float resolvedBar,
                                     std::int64_t beats)
{
    // Positions in half beats, so that a bar of 3.5 is whole: r = num / den a half beat.
    const std::int64_t num = 4 * layer.numerator;
    const std::int64_t den = 2 * layer.denominator * firstDenominator;
    const auto barHalves = static_cast<std::int64_t>(2.0f * resolvedBar);
    // A zero sequence length counts as one, which makes every step 0.
    const std::int64_t length = std::max<std::int64_t>(1, layer.sequenceLengthInSubdivisions);
    std::vector<std::int64_t> steps;
    for (std::int64_t beat = 0; beat < beats; ++beat) {
        std::int64_t p = 2 * beat;
        // A cut layer measures p from the last multiple of the bar length, so its clicks restart
        // there.
        if (layer.sequenceRepeatType == MetronomePresetType::cutoff)
            p %= barHalves;
        // The first click is ceil(num p / den), done by integer division, which is valid because p
        // is never negative. The loop stops before num (p + 2) / den, the next beat's first click.
        // For layer(2, 1) in 4/4, num = den = 8, so beat 1 (p = 2) gives clicks 2 and 3.
        for (std::int64_t click = (num * p + den - 1) / den; click * den < num * (p + 2); ++click)
            steps.push_back(click % length);
    }
    return steps;
}

// A click on a beat line its layer does not start from (a dotted value's) is
// computed by the beat before a rounding error early: it must not be placed
// by both beats.
TEST(ClickPlacement, EachClickOfALayerIsPlacedOnce)
{
    struct Meter {
        const char* name;
        std::vector<std::int64_t> numerators;
        std::vector<std::int64_t> denominators;
        float bpm;
        float increment; // a bar
    };
    const Meter meters[] = {
        {"4/4", {4}, {4}, 120.0f, 0.0f},
        {"3/4", {3}, {4}, 120.0f, 0.0f},
        {"6/8", {6}, {8}, 140.0f, 0.0f},
        {"12/8", {12}, {8}, 140.0f, 0.0f},
        {"2+2+3/8", {2, 2, 3}, {8, 8, 8}, 140.0f, 0.0f},
        {"4/4 from 99.5, +0.5 a bar", {4}, {4}, 99.5f, 0.5f},
    };
    constexpr std::int64_t bars = 4;
    for (const Meter& meter : meters) {
        Metronome metronome = metronomeWith(meter.bpm, {}, meter.numerators, meter.denominators);
        metronome.subdivisions = addedLayers(metronome.timeSignatureResolvedWithDenominators());
        // The last meter raises the tempo by 0.5 bpm every bar; the others use an increment of 0.
        metronome.tempoVariationIncrement = meter.increment;
        metronome.tempoVariationBarsBetweenIncrements = 1;
        const std::size_t count = metronome.subdivisions.size();
        EngineHarness engine(metronome);
        engine.program.addEvents = true;
        std::vector<std::vector<std::int64_t>> steps(count);
        std::vector<std::vector<double>> placed(count);
        std::vector<std::vector<double>> inspected(count);
        // Schedules cycle by cycle until the fourth bar is reached, reading each cycle's events
        // and tables as it goes.
        for (double t = 0.0; engine.render.state.curMeasure < bars; t += 512.0) {
            engine.schedule(t);
            for (const EngineEvent& event : engine.takeEvents()) {
                // SubdivisionPassed is also sent for rests and silenced clicks, so steps holds
                // every click a layer passes, including the rest layer's.
                if (const auto* passed = event.as<EngineEvent::SubdivisionPassed>())
                    steps[passed->key].push_back(passed->step);
                // Inspector events are filed by their index, the layer's place in the metronome.
                if (const auto* click = event.as<EngineEvent::InspectorSubdivision>())
                    inspected[static_cast<std::size_t>(click->index)].push_back(click->position);
            }
            for (std::size_t i = 0; i < count; ++i) {
                ClickTrack* track = engine.render.trackOf(i);
                for (std::size_t c = 0; c < track->clickCount; ++c)
                    placed[i].push_back(track->clicks[c].position);
                for (std::size_t g = 0; g < track->groupCount; ++g)
                    placed[i].push_back(track->groups[g].position);
                // Clearing the tables after each cycle records each placed click once and keeps
                // the tables from filling over four bars.
                track->empty();
            }
        }
        std::int64_t beatsInBar = 0;
        for (std::int64_t numerator : meter.numerators)
            beatsInBar += numerator;
        for (std::size_t i = 0; i < count; ++i) {
            const Subdivision& added = metronome.subdivisions[i];
            SCOPED_TRACE(std::string(meter.name) + ", layer " + std::to_string(added.numerator) + "/" +
                         std::to_string(added.denominator) + " (" + std::to_string(i) + ")");
            // Steps must match the whole-number count for every beat of the four bars, and
            // inspector positions must match the placed ones one for one.
            EXPECT_EQ(steps[i], exactSteps(added, meter.denominators[0],
                                           metronome.timeSignatureResolvedWithDenominators(), bars * beatsInBar));
            EXPECT_EQ(inspected[i], placed[i]);
            // Two positions closer than a frame would mean one click was placed by two beats.
            for (std::size_t c = 1; c < placed[i].size(); ++c)
                EXPECT_GE(placed[i][c] - placed[i][c - 1], 1.0) << "click " << c << " at " << placed[i][c];
        }
    }
}

// At 120 bpm and 48000 Hz, a layer with as many clicks a beat as the table holds fits whole. Twice
// that many places a table's worth and adds the other capacity to droppedClicks. At 100000 clicks
// a beat, clicks fall 0.24 frames apart: none is placed, and the call counts one drop.
TEST(ClickPlacement, ALayerPlacesWhatFitsItsTableAndCountsTheRest)
{
    struct Case {
        const char* name;
        std::int64_t numerator;
        std::size_t placed; // in the first beat at 120 bpm, 48000 Hz
        std::uint64_t dropped;
    };
    constexpr auto capacity = static_cast<std::int64_t>(ClickTrack::clickCapacity);
    const Case cases[] = {
        {"as many clicks as the table holds", capacity, ClickTrack::clickCapacity, 0},
        {"twice as many", 2 * capacity, ClickTrack::clickCapacity, ClickTrack::clickCapacity},
        {"closer than a sample", 100'000, 0, 1},
    };
    for (const Case& c : cases) {
        EngineHarness engine(metronomeWith(120.0f, {downbeatLayer(), layer(c.numerator, 1)}));
        engine.schedule(0.0);
        EXPECT_EQ(engine.clicks(1).size(), c.placed) << c.name;
        EXPECT_EQ(engine.render.droppedClicks, c.dropped) << c.name;
        EXPECT_EQ(engine.positions(0), std::vector<double>{0.0}) << c.name << ": the downbeat still plays";
    }
}

} // namespace
} // namespace tactivo
