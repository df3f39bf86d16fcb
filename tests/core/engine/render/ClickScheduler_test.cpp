/*
 * Drives the click scheduler through EngineHarness at 48000 samples per second and checks its
 * output. It reads click positions per layer from positions(n), the MetronomeState in
 * engine.render.state, and events from takeEvents. Most tests step in 512-sample cycles, calling
 * schedule for one cycle start or scheduleRange for a run of them. At 120 bpm a quarter lasts
 * 24000 samples, so a beat lands in the cycle whose span holds it. The first schedule call anchors
 * beat zero, and currentBeatSamplePosition is -1 before that call.
 */
#include "core/engine/render/ClickScheduler.h"

#include <gtest/gtest.h>

#include "tests/core/engine/EngineTestHarness.h"

namespace tactivo {
namespace {

using testing::downbeatLayer;
using testing::EngineHarness;
using testing::layer;
using testing::metronomeWith;

TEST(ClickScheduler, BeatLengthUsesFloatSteps)
{
    // 120 bpm is two beats a second, so a beat is half of 48000 samples, exactly 24000.
    EXPECT_EQ(ClickScheduler::beatLength(120.0f, 48000.0), 24000.0);
    // 130 bpm is not a whole number of samples; the float result is kept.
    const double length = ClickScheduler::beatLength(130.0f, 48000.0);
    EXPECT_EQ(length, static_cast<double>((1.0f / (130.0f / 60.0f)) * 48000.0f));
    // Thirteen beats at 130 bpm span exactly 6 s, 288000 samples, in exact arithmetic; the float
    // length times 13 misses that, so the rounding is carried rather than corrected.
    EXPECT_NE(length * 13.0, 288000.0);
}

TEST(ClickScheduler, FirstCallAnchorsBeatZeroAndLaterBeatsWaitForTheirCycle)
{
    EngineHarness engine(metronomeWith(120.0f, {layer(1, 1)}));
    engine.schedule(0.0);
    const MetronomeState& state = engine.render.state;
    // Beat zero sounds at sample 0, and the state then points at the next beat: it starts at
    // 24000, the current beat ends one sample before it, and curBeatInMeasure already names it.
    EXPECT_EQ(state.currentBeatSamplePosition, 24000.0);
    EXPECT_EQ(state.endOfCurrentBeatSamplePosition, 23999.0);
    EXPECT_EQ(state.curBeatInMeasure, 1);
    EXPECT_EQ(state.tempoStart, 120.0f);
    EXPECT_EQ(engine.positions(0), std::vector<double>{0.0});

    // Cycles before the one at 23552 hold no beat start, so beat 1 is still pending afterwards;
    // the next call runs that cycle, which spans 23552 to 24064 and so holds 24000.
    engine.scheduleRange(512.0, 23552.0);
    EXPECT_EQ(state.curBeatInMeasure, 1) << "no beat starts before the cycle at 23552";
    engine.schedule(23552.0);
    EXPECT_EQ(engine.positions(0), (std::vector<double>{0.0, 24000.0}));
    EXPECT_EQ(state.currentBeatSamplePosition, 48000.0);
}

TEST(ClickScheduler, CompoundMeterBeatsFollowTheirSegment)
{
    EngineHarness engine(metronomeWith(120.0f, {layer(1, 1)}, {4, 3}, {4, 8}));
    std::vector<float> beats;
    std::vector<double> starts;
    // Each call that moves currentBeatSamplePosition scheduled one beat, and the values read
    // before the call are that beat's number and start; the -1 before the first call is recorded
    // as beat 0 at sample 0.
    for (double t = 0; beats.size() < 9; t += 512) {
        const double before = engine.render.state.currentBeatSamplePosition;
        const float beat = engine.render.state.curBeat;
        engine.schedule(t);
        if (engine.render.state.currentBeatSamplePosition != before) {
            beats.push_back(before == -1.0 ? 0.0f : beat);
            starts.push_back(before == -1.0 ? 0.0 : before);
        }
    }
    // Beats count in quarters: the 4/4 segment steps 1 every 24000 samples and the 3/8 segment 0.5
    // every 12000, so the measure lasts 4 + 1.5 = 5.5 quarters, 132000 samples; the second
    // measure's downbeat is beat 5.5, followed by 6.5 at 156000.
    EXPECT_EQ(beats, (std::vector<float>{0, 1, 2, 3, 4, 4.5f, 5, 5.5f, 6.5f}));
    EXPECT_EQ(starts, (std::vector<double>{0, 24000, 48000, 72000, 96000, 108000, 120000, 132000, 156000}));
    // Measure 1 after both segments shows that the 4/4 and 3/8 parts make up a single measure.
    EXPECT_EQ(engine.render.state.curMeasure, 1);
}

TEST(ClickScheduler, CountoffPlaysOnlyTheDownbeatThenStartsBarZero)
{
    // Layer 0 is the downbeat layer and layer 1 a quarter-note layer; during the one-bar countoff
    // layer 0 sounds on each of the four beats while layer 1 stays silent.
    Metronome metronome = metronomeWith(120.0f, {downbeatLayer(), layer(1, 1)});
    metronome.countoffLength = 1;
    EngineHarness engine(metronome);
    // Stops short of sample 96000, where the first real bar begins.
    engine.scheduleRange(0.0, 96000.0 - 512);
    auto events = engine.takeEvents();

    EXPECT_EQ(engine.positions(0), (std::vector<double>{0, 24000, 48000, 72000}));
    EXPECT_TRUE(engine.positions(1).empty());
    const auto countoff = EngineHarness::ofKind<EngineEvent::CountoffBeat>(events);
    ASSERT_EQ(countoff.size(), 4u);
    for (std::int64_t beat = 0; beat < 4; ++beat) {
        EXPECT_EQ(countoff[static_cast<std::size_t>(beat)].measure, 0);
        EXPECT_EQ(countoff[static_cast<std::size_t>(beat)].beat, beat);
    }
    const auto ends = EngineHarness::ofKind<EngineEvent::EndCountoff>(events);
    ASSERT_EQ(ends.size(), 1u);
    // Sent in the cycle at 71680 with the first real beat at 96000.
    EXPECT_DOUBLE_EQ(ends[0].delay, (96000.0 - 71680.0) / 48000.0);

    // After the countoff bar the counters restart at measure 0, beat 0, with the countoff bar
    // counted as played.
    const MetronomeState& state = engine.render.state;
    EXPECT_EQ(state.countoffBarsPlayed, 1);
    EXPECT_EQ(state.curBeat, 0.0f);
    EXPECT_EQ(state.curMeasure, 0);

    engine.scheduleRange(96000.0 - 512, 192000.0 - 512);
    // Once real bars run, layer 0 sounds only on the downbeat, so 96000 is its last click in this
    // bar.
    EXPECT_EQ(engine.positions(0).back(), 96000.0) << "the real bar's downbeat";
    EXPECT_EQ(engine.positions(1), (std::vector<double>{96000, 120000, 144000, 168000}));
    EXPECT_EQ(state.curMeasure, 1);
}

TEST(ClickScheduler, TempoAlterationStepsEveryTwoBarsAndIsCommittedNextCycle)
{
    Metronome metronome = metronomeWith(100.0f, {layer(1, 1)});
    metronome.tempoVariationIncrement = 5.0f;
    metronome.tempoVariationBarsBetweenIncrements = 2;
    EngineHarness engine(metronome);
    std::vector<std::pair<std::int64_t, float>> commits; // (measure at commit, tempo)
    // Each TempoCommitted event is paired with the measure current when it is taken, so a step
    // made at a bar boundary shows up against the new measure.
    for (double t = 0; engine.render.state.curMeasure < 7; t += 512) {
        engine.schedule(t);
        for (const auto& event : EngineHarness::ofKind<EngineEvent::TempoCommitted>(engine.takeEvents()))
            commits.emplace_back(engine.render.state.curMeasure, event.bpm);
    }
    // Two bars at 100 bpm pass before the first +5 step, so 105 is seen in measure 2, 110 in
    // measure 4 and 115 in measure 6.
    EXPECT_EQ(commits, (std::vector<std::pair<std::int64_t, float>>{{2, 105.0f}, {4, 110.0f}, {6, 115.0f}}));
    EXPECT_TRUE(engine.render.state.tempoChangedFromAlteration);
    // Alteration leaves tempoStart at the starting 100 and sets tempoChangedFromAlteration.
    EXPECT_EQ(engine.render.state.tempoStart, 100.0f);
}

TEST(ClickScheduler, TempoAlterationIsClampedTo1And500)
{
    struct Case {
        float start;
        float increment;
        float expected;
    };
    // 498 + 5 = 503 must come out as 500, and 3 - 5 = -2 as 1; each case uses one-quarter bars.
    for (const Case& c : {Case{498.0f, 5.0f, 500.0f}, Case{3.0f, -5.0f, 1.0f}}) {
        Metronome metronome = metronomeWith(c.start, {layer(1, 1)}, {1}, {4});
        metronome.tempoVariationIncrement = c.increment;
        EngineHarness engine(metronome);
        float committed = 0.0f;
        // Stops at the first commit or after 200 seconds of samples; with no commit in that time
        // committed stays 0 and the check fails. At 3 bpm a quarter lasts 20 s, 960000 samples, so
        // 4096-frame cycles reach it in far fewer calls than 512-frame ones would.
        for (double t = 0; committed == 0.0f && t < 48000.0 * 200; t += 4096) {
            engine.schedule(t, 4096);
            for (const auto& event : EngineHarness::ofKind<EngineEvent::TempoCommitted>(engine.takeEvents()))
                committed = event.bpm;
        }
        EXPECT_EQ(committed, c.expected) << c.start << " + " << c.increment;
    }
}

// Which bars of the first `bars` sound, for a quarter-note layer.
std::vector<bool> audibleBars(EngineHarness& engine, std::int64_t bars)
{
    std::vector<bool> audible(static_cast<std::size_t>(bars), false);
    const double bar = 4 * 24000.0;
    engine.scheduleRange(0.0, bar * static_cast<double>(bars) - 512);
    // Integer division gives each layer-0 click its bar, so a click at 120000 marks bar 1 (120000
    // / 96000 = 1.25).
    for (double position : engine.positions(0))
        audible[static_cast<std::size_t>(position / bar)] = true;
    return audible;
}

TEST(ClickScheduler, AudibleAndInaudibleBarCycle)
{
    Metronome metronome = metronomeWith(120.0f, {layer(1, 1)});
    metronome.setTotalAudibleBars(2);
    metronome.setTotalInaudibleBars(1);
    EngineHarness engine(metronome);
    // Two audible bars then one silent bar, repeating from bar 0.
    EXPECT_EQ(audibleBars(engine, 6), (std::vector<bool>{true, true, false, true, true, false}));
}

TEST(ClickScheduler, RandomAudibleBarsAtTheExtremes)
{
    // Probabilities 100 and 0 must make all five bars audible or all five silent.
    for (auto [probability, expected] : {std::pair{100, true}, std::pair{0, false}}) {
        Metronome metronome = metronomeWith(120.0f, {layer(1, 1)});
        metronome.randomAudibleBars = true;
        metronome.audibleBarsProbability = probability;
        EngineHarness engine(metronome);
        EXPECT_EQ(audibleBars(engine, 5), std::vector<bool>(5, expected)) << probability;
    }
}

TEST(ClickScheduler, TimerCountsRoundedSecondsAndEndsEveryCycleAfterItsLength)
{
    Metronome metronome = metronomeWith(120.0f, {layer(1, 1)});
    metronome.metronomeTimerInSeconds = 2;
    EngineHarness engine(metronome);
    std::vector<std::pair<double, std::int64_t>> increments;
    std::vector<double> ended;
    // Runs to 2 s plus 2048 samples, which takes in four cycles starting after the timer's end.
    for (double t = 0; t < 48000.0 * 2 + 2048; t += 512) {
        engine.schedule(t);
        for (const auto& event : engine.takeEvents()) {
            if (const auto* timer = event.as<EngineEvent::MetronomeTimerIncremented>())
                increments.emplace_back(t, timer->elapsedSeconds);
            if (event.is<EngineEvent::MetronomeTimerEnded>())
                ended.push_back(t);
        }
    }
    // 0.5 s lies at sample 24000, inside the cycle from 23552 only from 24064 on.
    EXPECT_EQ(increments, (std::vector<std::pair<double, std::int64_t>>{{24064, 1}, {72192, 2}}));
    // The end event repeats in every cycle starting after 96000, the 2 s mark, instead of being
    // sent once.
    EXPECT_EQ(ended, (std::vector<double>{96256, 96768, 97280, 97792}));
}

TEST(ClickScheduler, StopRenderingNewBeatsFreezesEverything)
{
    EngineHarness engine(metronomeWith(120.0f, {layer(1, 1)}));
    // Set before the first call, so nothing is anchored: no clicks, no events, and the position
    // keeps its -1.
    engine.render.state.stopRenderingNewBeats = true;
    engine.scheduleRange(0.0, 96000.0);
    EXPECT_TRUE(engine.positions(0).empty());
    EXPECT_TRUE(engine.takeEvents().empty());
    EXPECT_EQ(engine.render.state.currentBeatSamplePosition, -1.0);
}

TEST(ClickScheduler, ACycleLongAfterTheBeatSchedulesNothing)
{
    EngineHarness engine(metronomeWith(120.0f, {layer(1, 1)}));
    engine.schedule(0.0);
    // This cycle starts 76000 samples after the pending beat at 24000; the beat is neither played
    // late nor skipped past, and the position stays on it.
    engine.schedule(100000.0);
    EXPECT_EQ(engine.positions(0), std::vector<double>{0.0});
    EXPECT_EQ(engine.render.state.currentBeatSamplePosition, 24000.0);
}

TEST(ClickScheduler, UnwalkableTimeSignaturesSkipTheCycle)
{
    struct Case {
        const char* name;
        std::vector<std::int64_t> numerators;
        std::vector<std::int64_t> denominators;
    };
    // Each case is empty, has unequal numerator and denominator counts, or holds a zero or
    // negative value.
    const Case cases[] = {
        {"empty", {}, {}},
        {"unequal lengths", {4, 3}, {4}},
        {"zero denominator", {4}, {0}},
        {"zero numerator", {0}, {4}},
        {"negative denominator", {3}, {-4}},
    };
    for (const Case& c : cases) {
        Metronome metronome = metronomeWith(120.0f, {downbeatLayer(), layer(1, 1)});
        metronome.setTimeSignatureNumerators(c.numerators);
        metronome.setTimeSignatureDenominators(c.denominators);
        EngineHarness engine(metronome);
        engine.scheduleRange(0.0, 96000.0);
        // Neither layer may click in a whole bar's worth of cycles.
        EXPECT_TRUE(engine.positions(0).empty()) << c.name;
        EXPECT_TRUE(engine.positions(1).empty()) << c.name;
    }
}

TEST(ClickScheduler, NonPositiveTempoSchedulesNothing)
{
    for (float bpm : {0.0f, -60.0f}) {
        EngineHarness engine(metronomeWith(bpm, {layer(1, 1)}));
        engine.scheduleRange(0.0, 48000.0);
        // The beatLength formula gives an infinite length at 0 bpm and a negative one at -60 bpm;
        // at most one click may appear, so no run of beats follows.
        EXPECT_LE(engine.positions(0).size(), 1u) << bpm;
    }
}

TEST(ClickScheduler, BeatChangedCarriesTheBeatsStateAndDelay)
{
    EngineHarness engine(metronomeWith(120.0f, {layer(1, 1)}));
    engine.schedule(0.0);
    // Events from earlier cycles are drained so that the next pop comes from the cycle at 23552.
    engine.scheduleRange(512.0, 23552.0);
    (void)engine.takeEvents();
    engine.schedule(23552.0);
    EngineEvent event;
    ASSERT_TRUE(engine.render.events.pop(event));
    const auto* beat = event.as<EngineEvent::BeatChanged>();
    ASSERT_NE(beat, nullptr);
    // The delay runs from the cycle start to the beat: 448 samples, about 9.3 ms.
    EXPECT_DOUBLE_EQ(beat->delay, (24000.0 - 23552.0) / 48000.0);
    MetronomeState copy;
    // The state copy popped from states describes beat 1, the beat at 24000.
    ASSERT_TRUE(engine.render.states.pop(copy));
    EXPECT_EQ(copy.curBeatInMeasure, 1);
    EXPECT_EQ(copy.curBeat, 1.0f);
}

} // namespace
} // namespace tactivo
