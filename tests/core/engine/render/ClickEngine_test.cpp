/*
 * Drives ClickEngine through UnitHarness, whose render takes a sample time, a frame count and
 * optionally a channel count and host time, and returns the samples of each channel. The tests
 * check those samples and the MetronomeState the manager reports. They cover silence, mixing and
 * volume, chunked and boundary-crossing rendering, edits between calls, Link alignment and tempo,
 * first-timestamp capture, timed events per cycle, separate sample rates per engine, and a time
 * budget under extreme records. Results meant for the main side, such as a tempo taken from Link,
 * show only after drainEvents and UnitHarness::runMain.
 */
#include "core/engine/render/ClickEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <thread>

#include "platform/foundation/ConsoleCapture.h"
#include "tests/core/engine/EngineTestHarness.h"
#include "tests/core/engine/EngineUnitHarness.h"
#include "tests/core/engine/render/FakeLinkTimelineSource.h"

namespace tactivo {
namespace {

using testing::constantBuffer;
using testing::FakeLinkTimelineSource;
using testing::layer;
using testing::metronomeWith;
using testing::soundingLayer;
using testing::threadSeconds;
using testing::UnitHarness;

// Setting the metronome and calling setupMetronome without start leaves it stopped: both channels
// stay zero and the beat position keeps its -1 marker.
TEST(ClickEngine, StoppedMetronomeRendersSilenceAndSchedulesNothing)
{
    UnitHarness harness;
    harness.sounds["Clave"] = constantBuffer(0.5f, 100);
    harness.manager->currentMetronome.set(metronomeWith(120.0f, {soundingLayer("Clave")}));
    harness.manager->setupMetronome();
    const auto output = harness.render(0, 512);
    EXPECT_EQ(output[0], std::vector<float>(512, 0.0f));
    EXPECT_EQ(output[1], std::vector<float>(512, 0.0f));
    EXPECT_EQ(harness.manager->metronomeState().currentBeatSamplePosition, -1.0);
}

// With no layers nothing sounds, yet the next beat is still scheduled: at 120 bpm and 48 kHz one
// beat is 48000 × 60 / 120 = 24000 samples.
TEST(ClickEngine, NoSubdivisionsIsSilentButTheSchedulerRuns)
{
    UnitHarness harness;
    harness.start(metronomeWith(120.0f, {}));
    const auto output = harness.render(0, 512);
    EXPECT_EQ(output[0], std::vector<float>(512, 0.0f));
    EXPECT_EQ(harness.manager->metronomeState().currentBeatSamplePosition, 24000.0);
}

// A 0.8 sample times 0.5 master volume gives 0.4 for each of the sound's 100 frames, then silence
// from frame 100; the right channel copies the left.
TEST(ClickEngine, MasterVolumeScalesBothChannels)
{
    UnitHarness harness;
    harness.sounds["Clave"] = constantBuffer(0.8f, 100);
    harness.start(metronomeWith(120.0f, {soundingLayer("Clave")}));
    harness.manager->masterVolume.set(0.5f);
    const auto output = harness.render(0, 512);
    EXPECT_EQ(output[0][0], 0.4f);
    EXPECT_EQ(output[0][99], 0.4f);
    EXPECT_EQ(output[0][100], 0.0f);
    EXPECT_EQ(output[1], output[0]);
}

// Two 0.5 layers mix to 0.5 + 0.5 − 0.5 × 0.5 = 0.75 rather than 1.0, the same happens mirrored
// for negatives, and equal layers of opposite sign cancel to 0.
TEST(ClickEngine, SubdivisionsCombineByTheMixRuleWithVolumePerLayer)
{
    struct Case {
        float p;
        float q;
        float volume;
        float expected;
    };
    const Case cases[] = {
        {0.5f, 0.5f, 1.0f, 0.75f},
        {-0.5f, -0.5f, 1.0f, -0.75f},
        {0.5f, -0.5f, 1.0f, 0.0f},
        {0.8f, -0.2f, 0.5f, 0.5f * (0.5f * 0.8f + -0.2f)},
        {-0.6f, 0.4f, 0.5f, 0.5f * (0.5f * -0.6f + 0.4f)},
    };
    for (const Case& c : cases) {
        UnitHarness harness;
        harness.sounds["Clave"] = constantBuffer(c.p, 64);
        harness.sounds["Snare"] = constantBuffer(c.q, 64);
        harness.start(metronomeWith(120.0f, {soundingLayer("Clave"), soundingLayer("Snare")}));
        harness.manager->masterVolume.set(c.volume);
        const auto output = harness.render(0, 512);
        // Frame 10 lies inside both 64-frame sounds, so both layers contribute.
        EXPECT_FLOAT_EQ(output[0][10], c.expected) << c.p << " " << c.q << " " << c.volume;
    }
}

// One second rendered in 6000-frame calls must match, sample for sample, the same second in
// 480-frame calls. The last check makes sure the triplets produced some sound at all.
TEST(ClickEngine, LongCallsAreRenderedInChunksLikeShortOnes)
{
    auto run = [](std::uint32_t callFrames) {
        UnitHarness harness;
        harness.startTriplets();
        std::vector<float> all;
        for (double t = 0; t < 48000; t += callFrames) {
            const auto output = harness.render(t, callFrames);
            all.insert(all.end(), output[0].begin(), output[0].end());
        }
        // Trims anything past one second, so both runs compare the same 48000 frames.
        all.resize(48000);
        return all;
    };
    const auto chunked = run(6000); // above the 2048-frame maximum
    const auto small = run(480);
    EXPECT_EQ(chunked, small);
    EXPECT_NE(std::count(small.begin(), small.end(), 0.0f), 48000);
}

// A sound whose every sample differs, so a click played a sample early or
// late anywhere along it shows.
std::shared_ptr<platform::PCMBuffer> engineRampBuffer(std::uint32_t frames)
{
    // Sample i holds (i + 1) / frames, running from 1/frames up to 1.0, so no sample is zero and
    // the onset search below finds each click's first frame.
    auto buffer = constantBuffer(0.0f, frames);
    for (std::uint32_t i = 0; i < frames; ++i)
        buffer->floatChannelData()[0][i] = static_cast<float>(i + 1) / static_cast<float>(frames);
    return buffer;
}

// Where two runs of samples first differ: the shorter length when one is the
// start of the other.
std::size_t firstDifference(const float* a, const float* b, std::size_t count)
{
    std::size_t i = 0;
    while (i < count && a[i] == b[i])
        ++i;
    return i;
}

TEST(ClickEngine, ClicksCrossingCallBoundariesPlayTheirSoundWholeWhateverTheCallSize)
{
    // Triplet clicks sit a fraction of a sample off the frame grid (a third
    // of a beat in float), and odd tempos put the beats there too: sounds
    // cross call boundaries at fractional positions, and at 130 bpm beat 13
    // falls just before frame 288000, which starts a 480-frame call. A dotted
    // quarter's click on beats 3 and 6 is reached by the beat before a
    // rounding error early, and sounds once.
    struct Case {
        double rate;
        float bpm;
        std::int64_t numerator; // clicks in `denominator` beats
        std::int64_t denominator;
        std::uint32_t total;
        std::size_t clicks;
    };
    // Expected click counts follow from the lengths. 88200 frames at 44100 Hz is 2 s, or 4 beats
    // at 120 bpm, and 3 clicks a beat gives 12. At 137 bpm, 2 s is about 4.57 beats, so clicks 0
    // to 13 fit. At 130 bpm a beat is about 22154 frames, and 291000 frames reach past beat 13
    // with room for its 3000-frame sound. At 120 bpm with 2 clicks per 3 beats, the clicks are
    // 36000 frames apart, so 6 fit in 192000.
    const Case cases[] = {
        {44100.0, 120.0f, 3, 1, 88200, 12},
        {44100.0, 137.0f, 3, 1, 88200, 14},
        {48000.0, 130.0f, 1, 1, 291000, 14},
        {48000.0, 120.0f, 2, 3, 192000, 6},
    };
    constexpr std::uint32_t soundFrames = 3000;
    const auto sound = engineRampBuffer(soundFrames);
    for (const Case& c : cases) {
        auto run = [&](std::uint32_t callFrames) {
            UnitHarness harness(c.rate);
            harness.sounds["Clave"] = sound;
            Subdivision clicks = soundingLayer("Clave");
            clicks.numerator = c.numerator;
            clicks.denominator = c.denominator;
            harness.start(metronomeWith(c.bpm, {clicks}));
            std::vector<float> all;
            // The last call is cut short with std::min, so every run renders exactly total frames.
            for (std::uint32_t t = 0; t < c.total; t += callFrames) {
                const auto output = harness.render(t, std::min(callFrames, c.total - t));
                all.insert(all.end(), output[0].begin(), output[0].end());
            }
            return all;
        };
        const auto whole = run(c.total);
        std::size_t onsets = 0;
        for (std::size_t i = 0; i + soundFrames <= whole.size(); ++i) {
            // An onset is a nonzero sample that follows a zero or opens the output. The sound
            // never contains a zero and is shorter than any gap between clicks.
            if (whole[i] == 0.0f || (i > 0 && whole[i - 1] != 0.0f))
                continue;
            ++onsets;
            // From each onset the output must reproduce the whole sound exactly, with no early or
            // late sample anywhere along it.
            EXPECT_EQ(firstDifference(whole.data() + i, sound->floatChannelData()[0], soundFrames), soundFrames)
                << c.bpm << " bpm, click at " << i << ": first sample off the sound";
        }
        EXPECT_EQ(onsets, c.clicks) << c.bpm << " bpm";
        // 333 divides none of the totals, so the call boundaries fall at varied points and the
        // last call is shorter.
        for (std::uint32_t callFrames : {512u, 333u, 480u}) {
            const auto pieces = run(callFrames);
            ASSERT_EQ(pieces.size(), whole.size());
            EXPECT_EQ(firstDifference(pieces.data(), whole.data(), whole.size()), whole.size())
                << c.bpm << " bpm in calls of " << callFrames << ": first difference";
        }
    }
}

TEST(ClickEngine, EditsTakeEffectAtTheNextRenderCall)
{
    UnitHarness harness;
    harness.sounds["Clave"] = constantBuffer(0.5f, 10);
    harness.start(metronomeWith(120.0f, {soundingLayer("Clave")}));
    harness.render(0, 512);
    harness.manager->setTempo(60.0f);
    for (double t = 512; t < 24000; t += 512)
        harness.render(t, 512);
    // The beat at 24000 was scheduled at 120 bpm; the next one follows 60 bpm.
    harness.render(23552, 512);
    // The next beat is one 60-bpm beat after 24000: 24000 + 48000 = 72000.
    EXPECT_EQ(harness.manager->metronomeState().currentBeatSamplePosition, 72000.0);
}

// The Link session is at beat 3.25 at 120 bpm when the call starts at 100000. The next beat is
// 0.75 × 24000 = 18000 samples away, so it falls at 118000. Beat 4 under a quantum of 4 starts a
// measure, so curBeatInMeasure is 0. The call's host time and the quantum are handed to the
// timeline source.
TEST(ClickEngine, LinkAlignsTheNextBeatAndTakesTheSessionTempo)
{
    UnitHarness harness;
    FakeLinkTimelineSource link;
    link.tempo = 120.0;
    link.beat = 3.25;
    harness.manager->setLinkSession(&link);
    harness.start(metronomeWith(100.0f, {layer(1, 1)}));
    harness.render(100000, 512, 2, 777);
    const MetronomeState state = harness.manager->metronomeState();
    EXPECT_EQ(state.currentBeatSamplePosition, 118000.0);
    EXPECT_EQ(state.curBeatInMeasure, 0);
    EXPECT_EQ(link.lastHostTime.load(), 777u);
    EXPECT_EQ(link.lastQuantum.load(), 4.0);
    harness.manager->drainEvents();
    UnitHarness::runMain();
    // The metronome takes the session tempo only after events are drained and the main side has
    // run.
    EXPECT_EQ(harness.manager->currentMetronome.get().bpm(), 120.0f);
}

TEST(ClickEngine, LinksTempoIsPlayedAsLinkHasItAndShownAsThePeerSetIt)
{
    UnitHarness harness;
    FakeLinkTimelineSource link;
    link.tempo = 60e6 / 666667.0; // a peer's 90, in Link's whole microseconds a beat
    link.beat = 3.25;
    harness.manager->setLinkSession(&link);
    harness.start(metronomeWith(100.0f, {layer(1, 1)}));
    harness.render(100000, 512);
    // Samples per beat are computed from Link's exact tempo, not from 90, so the position follows
    // Link's tempo while the reported bpm is the rounded 90.
    const double samplesPerBeat = 60.0 / link.tempo.load() * 48000.0;
    EXPECT_DOUBLE_EQ(harness.manager->metronomeState().currentBeatSamplePosition, 100000.0 + 0.75 * samplesPerBeat);
    harness.manager->drainEvents();
    UnitHarness::runMain();
    EXPECT_EQ(harness.manager->currentMetronome.get().bpm(), 90.0f);
}

TEST(ClickEngine, LinkBeatWithinOneSampleKeepsThePosition)
{
    UnitHarness harness;
    FakeLinkTimelineSource link;
    link.tempo = 120.0;
    link.beat = 3.25;
    harness.manager->setLinkSession(&link);
    harness.start(metronomeWith(120.0f, {layer(1, 1)}));
    harness.render(0, 512);
    // The session's beat started at 94000; a position half a sample off stays.
    harness.manager->engine().renderState().state.currentBeatSamplePosition = 94000.5;
    harness.render(100000, 512);
    // The kept position half a sample off advances by one 120-bpm beat, 24000 samples, instead of
    // snapping to the session.
    EXPECT_EQ(harness.manager->metronomeState().currentBeatSamplePosition, 94000.5 + 24000.0);
}

// A negative session beat means the session's beat 0 is still ahead: nothing sounds, the position
// stays at -1 and the tempo stays at 100.
TEST(ClickEngine, LinkBeforeTheSessionStartIsSilent)
{
    UnitHarness harness;
    harness.sounds["Clave"] = constantBuffer(0.5f, 10);
    FakeLinkTimelineSource link;
    link.beat = -2.5;
    harness.manager->setLinkSession(&link);
    harness.start(metronomeWith(100.0f, {soundingLayer("Clave")}));
    const auto output = harness.render(0, 512);
    EXPECT_EQ(output[0], std::vector<float>(512, 0.0f));
    EXPECT_EQ(harness.manager->metronomeState().currentBeatSamplePosition, -1.0);
    harness.manager->drainEvents();
    UnitHarness::runMain();
    EXPECT_EQ(harness.manager->currentMetronome.get().bpm(), 100.0f);
}

// Only the first render after captureFirstOutputTimestamp records its sample and host time; the
// second call changes neither and logs nothing.
TEST(ClickEngine, FirstOutputTimestampIsTakenOnce)
{
    UnitHarness harness;
    harness.start(metronomeWith(120.0f, {}));
    harness.manager->captureFirstOutputTimestamp();
    harness.render(512, 512, 2, 1000);
    harness.render(1024, 512, 2, 2000);
    harness.manager->drainEvents();
    const MetronomeState state = harness.manager->metronomeState();
    EXPECT_EQ(state.startTimestampSample, 512.0);
    EXPECT_EQ(state.startTimestampHost, 1000u);
    const auto lines = harness.console.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "First output timestamp: 512.0 1000"), 1);
}

// A click's delay counts from its cycle's start, so the drain needs that
// cycle's host time before it; a cycle with nothing timed adds no event.
TEST(ClickEngine, TimedEventsOfACycleFollowItsHostTime)
{
    UnitHarness harness;
    harness.sounds["Clave"] = constantBuffer(0.5f, 100);
    harness.start(metronomeWith(120.0f, {soundingLayer("Clave")}));
    EngineRenderState& render = harness.manager->engine().renderState();
    const auto take = [&render] { return testing::takeRenderEvents(render); };
    harness.render(0, 512, 2, 6000);
    // Discards the first call's events, so only the call holding the second beat is inspected.
    take();
    // 120 bpm at 48 kHz: the second beat and its click start at 24000.
    harness.render(23808, 512, 2, 7000);
    const std::vector<EngineEvent> beat = take();
    ASSERT_GE(beat.size(), 3u);
    ASSERT_TRUE(beat[0].is<EngineEvent::CycleStart>());
    // The cycle's start event comes first and carries this call's host time, and the cycle has
    // only one.
    EXPECT_EQ(beat[0].as<EngineEvent::CycleStart>()->hostTime, 7000u);
    EXPECT_EQ(
        std::count_if(beat.begin(), beat.end(), [](const EngineEvent& e) { return e.is<EngineEvent::CycleStart>(); }),
        1);
    const auto* click = beat.back().as<EngineEvent::HighlightSubdivision>();
    ASSERT_NE(click, nullptr);
    // The click starts 24000 − 23808 = 192 frames into the call, so its delay is 192 / 48000 s.
    EXPECT_DOUBLE_EQ(click->delay, 192.0 / 48000.0);

    // The call covering 24320 to 24832 holds no click, so its events must not include a cycle
    // start.
    harness.render(24320, 512, 2, 8000);
    for (const EngineEvent& event : take())
        EXPECT_FALSE(event.is<EngineEvent::CycleStart>());
}

// Plug-in hosts run instances at their own rates in one process: each engine
// keeps to the rate it was made with, whatever the process-wide rate says.
TEST(ClickEngine, EnginesAtDifferentRatesRenderSideBySideEachOnItsOwnGrid)
{
    struct Instance {
        double rate;
        std::vector<std::size_t> expectedOnsets;
        std::unique_ptr<UnitHarness> harness;
        std::vector<float> output;
    };
    // At 120 bpm a beat lasts half a second: clicks start at 0, 22050 and 44100 at 44.1 kHz, and
    // at 0, 24000 and 48000 at 48 kHz.
    Instance instances[] = {{44100.0, {0, 22050, 44100}, nullptr, {}}, {48000.0, {0, 24000, 48000}, nullptr, {}}};
    for (Instance& instance : instances) {
        instance.harness =
            std::make_unique<UnitHarness>(96000.0, SubdivisionManager::EventDrainMode::manual, instance.rate);
        instance.harness->sounds["Clave"] = constantBuffer(0.5f, 100);
        instance.harness->start(metronomeWith(120.0f, {soundingLayer("Clave")}));
    }
    // The process-wide rate is set to a third value after both engines are made; an engine that
    // read it would put its clicks on a 22050 Hz grid.
    setGlobalSampleRate(22050.0);

    std::vector<std::thread> threads;
    for (Instance& instance : instances) {
        threads.emplace_back([&instance] {
            std::vector<float> left(441);
            float* buffers[] = {left.data()};
            ClickEngine& engine = instance.harness->manager->engine();
            // Each thread renders 1.2 s at its own rate, in 441-frame mono calls, so the third
            // beat at 1 s is included.
            for (double t = 0; t < 1.2 * instance.rate; t += 441) {
                engine.render(t, 0, 441, buffers, 1);
                instance.output.insert(instance.output.end(), left.begin(), left.end());
            }
        });
    }
    for (auto& thread : threads)
        thread.join();

    for (const Instance& instance : instances) {
        EXPECT_EQ(instance.harness->manager->engine().sampleRate(), instance.rate);
        std::vector<std::size_t> onsets;
        for (std::size_t i = 0; i < instance.output.size(); ++i) {
            if (instance.output[i] != 0.0f && (i == 0 || instance.output[i - 1] == 0.0f))
                onsets.push_back(i);
        }
        EXPECT_EQ(onsets, instance.expectedOnsets) << instance.rate;
    }
}

// A stored record is outside input: whatever it holds, each render call must
// return well inside the time its frames last, and nothing it holds may
// reach the output as anything but finite samples.
TEST(ClickEngine, AbsurdRecordsKeepEveryRenderCallInsideItsBudget)
{
    constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();
    struct Case {
        const char* name;
        std::function<void(Metronome&)> change;
        bool downbeatSounds; // the record's ordinary downbeat still plays
    };
    // Adds a second, Snare-sounding layer with the case's change applied, next to the record's
    // downbeat.
    auto hostile = [](Metronome& metronome, std::function<void(Subdivision&)> change) {
        Subdivision subdivision = layer(1, 1);
        subdivision.sampleName = {"Snare"};
        change(subdivision);
        metronome.subdivisions.push_back(subdivision);
    };
    const Case cases[] = {
        {"numerator 10^12", [&](Metronome& m) { hostile(m, [](Subdivision& s) { s.numerator = 1'000'000'000'000; }); },
         true},
        {"numerator 10^8", [&](Metronome& m) { hostile(m, [](Subdivision& s) { s.numerator = 100'000'000; }); }, true},
        {"largest numerator", [&](Metronome& m) { hostile(m, [&](Subdivision& s) { s.numerator = largest; }); }, true},
        {"negative sequence length, huge numerator",
         [&](Metronome& m) {
             hostile(m, [](Subdivision& s) {
                 s.numerator = 1'000'000'000;
                 s.sequenceLengthInSubdivisions = -7;
             });
         },
         true},
        {"huge numerator, tiny denominator ratio",
         [&](Metronome& m) {
             hostile(m, [&](Subdivision& s) {
                 s.numerator = 100'000;
                 s.denominator = 1;
                 s.isEveryBeat = false;
             });
         },
         true},
        {"tempo 1e30", [](Metronome& m) { m.setTempo(1e30f); }, false},
        {"smallest positive tempo", [](Metronome& m) { m.setTempo(std::numeric_limits<float>::denorm_min()); }, false},
        {"tempo 1e-30, numerator 10^9",
         [&](Metronome& m) {
             m.setTempo(1e-30f);
             hostile(m, [](Subdivision& s) { s.numerator = 1'000'000'000; });
         },
         true},
        {"segment a trillionth of a beat",
         [](Metronome& m) {
             m.setTimeSignatureNumerators({1, 1'000'000'000'000});
             m.setTimeSignatureDenominators({4, 4'000'000'000'000});
         },
         true},
        {"downbeat with denominator 0", [](Metronome& m) { m.subdivisions[0].denominator = 0; }, false},
        {"downbeat with a negative numerator", [](Metronome& m) { m.subdivisions[0].numerator = -3; }, true},
        {"NaN swing on an even layer",
         [&](Metronome& m) {
             hostile(m, [](Subdivision& s) {
                 s.numerator = 2;
                 s.swings = true;
                 s.swingPercentage = std::numeric_limits<float>::quiet_NaN();
             });
         },
         true},
        {"largest offset increment",
         [&](Metronome& m) {
             hostile(m, [&](Subdivision& s) {
                 s.offsetIncrement = largest;
                 s.offsetNumerator = 1;
             });
         },
         true},
        {"smallest offset increment",
         [&](Metronome& m) {
             hostile(m, [](Subdivision& s) {
                 s.offsetIncrement = std::numeric_limits<std::int64_t>::min();
                 s.offsetNumerator = 0;
             });
         },
         true},
        {"300 layers of numerator 10^4",
         [&](Metronome& m) {
             for (int i = 0; i < 300; ++i)
                 hostile(m, [&](Subdivision& s) {
                     s.subdivisionID = "layer " + std::to_string(i);
                     s.numerator = 10'000;
                 });
         },
         true},
    };

    // 512 frames last 10.7 ms at 48000 Hz. Thread CPU time leaves out the
    // time other programs take the core; a single call may still meet a page
    // fault or a busy machine, so each call gets five budgets while the calls
    // together must stay within a quarter of theirs. Sanitizers slow every
    // step down.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    constexpr double slowdown = 20.0;
#else
    constexpr double slowdown = 1.0;
#endif
    constexpr int calls = 200;
    // The budget is the time the 512 frames last, 512 / 48000 ≈ 10.67 ms, times the sanitizer
    // slowdown.
    const double budget = 512.0 / 48000.0 * slowdown;
    for (const Case& c : cases) {
        UnitHarness harness;
        harness.sounds["Clave"] = constantBuffer(0.5f, 100);
        harness.sounds["Snare"] = constantBuffer(-0.25f, 50);
        Subdivision downbeat = testing::downbeatLayer();
        downbeat.sampleName = {"Clave"};
        Metronome metronome = metronomeWith(120.0f, {downbeat});
        c.change(metronome);
        harness.start(metronome);

        std::vector<float> left(512), right(512);
        float* buffers[] = {left.data(), right.data()};
        double slowest = 0.0;
        double total = 0.0;
        bool finite = true;
        float first = 0.0f;
        for (int call = 0; call < calls; ++call) {
            const double start = threadSeconds();
            harness.manager->engine().render(512.0 * call, 0, 512, buffers, 2);
            const double spent = threadSeconds() - start;
            slowest = std::max(slowest, spent);
            total += spent;
            // Checked on every call, so one non-finite sample anywhere fails the case.
            finite = finite && std::all_of(left.begin(), left.end(), [](float v) { return std::isfinite(v); });
            if (call == 0)
                first = left[0];
            // Events are drained every 16 calls, between renders.
            if (call % 16 == 0)
                harness.manager->drainEvents();
        }
        // At slowdown 1, no single call may reach about 53 ms, and the 200 calls together must
        // stay under about 533 ms.
        EXPECT_LT(slowest, 5.0 * budget) << c.name;
        EXPECT_LT(total, calls * budget / 4.0) << c.name;
        EXPECT_TRUE(finite) << c.name;
        if (c.downbeatSounds) {
            EXPECT_NE(first, 0.0f) << c.name;
        }
    }
}

} // namespace
} // namespace tactivo
