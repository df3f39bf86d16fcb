/*
 * Drives TactivoAudioUnit through a harness whose manager holds named sample buffers, a current
 * metronome and a master volume, and renders stereo blocks at given sample positions. Most tests
 * start a metronome, render, then read back the samples or the manager's metronome state, whose
 * beat position stays -1 while nothing is scheduled. The Link tests attach a fake timeline source;
 * its tempo reaches the current metronome only after events are drained and the main queue is run.
 */
#include "core/engine/TactivoAudioUnit.h"

#include <gtest/gtest.h>

#include "platform/foundation/ConsoleCapture.h"
#include "tests/core/engine/EngineTestHarness.h"
#include "tests/core/engine/EngineUnitHarness.h"
#include "tests/core/link/FakeLinkTimelineSource.h"

namespace tactivo {
namespace {

using testing::constantBuffer;
using testing::FakeLinkTimelineSource;
using testing::layer;
using testing::metronomeWith;
using testing::UnitHarness;

// Returns layer(1, 1) set to play the sample stored under the given name in harness.sounds.
Subdivision soundingLayer(const std::string& sound)
{
    Subdivision subdivision = layer(1, 1);
    subdivision.sampleName = {sound};
    return subdivision;
}

TEST(TactivoAudioUnit, CreationPrintsTheOutputFormat)
{
    // The unit's output format follows this global rate, as the last test also shows with 48000.
    setGlobalSampleRate(44100.0);
    platform::ConsoleCapture console;
    TactivoAudioUnit unit;
    const auto lines = console.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Default format: ");
    EXPECT_EQ(lines[1], unit.outputFormat().description());
    EXPECT_EQ(console.systemLogLines(), std::vector<std::string>{"[audio] Default format: 44100.000000"});
}

TEST(TactivoAudioUnit, StoppedMetronomeRendersSilenceAndSchedulesNothing)
{
    UnitHarness harness;
    harness.sounds["Clave"] = constantBuffer(0.5f, 100);
    harness.manager->currentMetronome.set(metronomeWith(120.0f, {soundingLayer("Clave")}));
    // setupMetronome without start leaves the metronome stopped, so the clave never plays and no
    // beat is scheduled.
    harness.manager->setupMetronome();
    const auto output = harness.render(0, 512);
    EXPECT_EQ(output[0], std::vector<float>(512, 0.0f));
    EXPECT_EQ(output[1], std::vector<float>(512, 0.0f));
    EXPECT_EQ(harness.manager->metronomeState().currentBeatSamplePosition, -1.0);
}

TEST(TactivoAudioUnit, NoSubdivisionsIsSilentButTheSchedulerRuns)
{
    UnitHarness harness;
    harness.start(metronomeWith(120.0f, {}));
    const auto output = harness.render(0, 512);
    EXPECT_EQ(output[0], std::vector<float>(512, 0.0f));
    // Nothing sounds, yet the next beat is still placed: 24000 samples is one 120 bpm beat in this
    // harness.
    EXPECT_EQ(harness.manager->metronomeState().currentBeatSamplePosition, 24000.0);
}

TEST(TactivoAudioUnit, MasterVolumeScalesBothChannels)
{
    UnitHarness harness;
    harness.sounds["Clave"] = constantBuffer(0.8f, 100);
    harness.start(metronomeWith(120.0f, {soundingLayer("Clave")}));
    harness.manager->masterVolume.set(0.5f);
    const auto output = harness.render(0, 512);
    // The constant 0.8 times the master volume 0.5 gives 0.4 for each of the buffer's 100 samples,
    // then silence.
    EXPECT_EQ(output[0][0], 0.4f);
    EXPECT_EQ(output[0][99], 0.4f);
    EXPECT_EQ(output[0][100], 0.0f);
    EXPECT_EQ(output[1], output[0]);
}

TEST(TactivoAudioUnit, SubdivisionsCombineByTheMixRuleWithVolumePerLayer)
{
    struct Case {
        float p;
        float q;
        float volume;
        float expected;
    };
    // Same-sign pairs at volume 1 expect p + q - p*q, so 0.5 and 0.5 give 0.75. Opposite signs
    // expect volume * (volume * p + q): at 1, 0.5 and -0.5 give 0; at 0.5, 0.8 and -0.2 give 0.5 *
    // (0.4 - 0.2) = 0.1.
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
        EXPECT_FLOAT_EQ(output[0][10], c.expected) << c.p << " " << c.q << " " << c.volume;
    }
}

TEST(TactivoAudioUnit, LongCallsAreRenderedInChunksLikeShortOnes)
{
    // Renders 48000 samples of 137 bpm triplets in calls of callFrames frames and returns the left
    // channel.
    auto run = [](std::uint32_t callFrames) {
        UnitHarness harness;
        harness.sounds["Clave"] = constantBuffer(0.5f, 3000);
        Subdivision triplets = soundingLayer("Clave");
        triplets.numerator = 3;
        harness.start(metronomeWith(137.0f, {triplets}));
        std::vector<float> all;
        for (double t = 0; t < 48000; t += callFrames) {
            const auto output = harness.render(t, callFrames);
            all.insert(all.end(), output[0].begin(), output[0].end());
        }
        all.resize(48000);
        return all;
    };
    const auto chunked = run(6000); // above the 2048-frame maximum
    const auto small = run(480);
    EXPECT_EQ(chunked, small);
    // Without this, two silent runs would also compare equal.
    EXPECT_NE(std::count(small.begin(), small.end(), 0.0f), 48000);
}

TEST(TactivoAudioUnit, EditsTakeEffectAtTheNextRenderCall)
{
    UnitHarness harness;
    harness.sounds["Clave"] = constantBuffer(0.5f, 10);
    harness.start(metronomeWith(120.0f, {soundingLayer("Clave")}));
    harness.render(0, 512);
    // Set between render calls; 72000 is the beat at 24000 plus one 60 bpm beat of 48000 samples.
    harness.manager->setTempo(60.0f);
    for (double t = 512; t < 24000; t += 512)
        harness.render(t, 512);
    // The beat at 24000 was scheduled at 120 bpm; the next one follows 60 bpm.
    harness.render(23552, 512);
    EXPECT_EQ(harness.manager->metronomeState().currentBeatSamplePosition, 72000.0);
}

TEST(TactivoAudioUnit, LinkAlignsTheNextBeatAndTakesTheSessionTempo)
{
    UnitHarness harness;
    FakeLinkTimelineSource link;
    link.tempo = 120.0;
    link.beat = 3.25;
    harness.manager->setLinkSession(&link);
    harness.start(metronomeWith(100.0f, {layer(1, 1)}));
    // The last argument is the host time the fake source records. Beat 3.25 leaves 0.75 beat,
    // 18000 samples at 120 bpm, so the next beat lands at 100000 + 18000 = 118000; beat 4 in a
    // quantum of 4 starts a measure, hence beat 0.
    harness.render(100000, 512, 2, 777);
    const MetronomeState state = harness.manager->metronomeState();
    EXPECT_EQ(state.currentBeatSamplePosition, 118000.0);
    EXPECT_EQ(state.curBeatInMeasure, 0);
    EXPECT_EQ(link.lastHostTime.load(), 777u);
    EXPECT_EQ(link.lastQuantum.load(), 4.0);
    // The session tempo reaches the stored metronome only through events, drained and then run on
    // the main queue.
    harness.manager->drainEvents();
    UnitHarness::runMain();
    EXPECT_EQ(harness.manager->currentMetronome.get().bpm(), 120.0f);
}

TEST(TactivoAudioUnit, LinkBeatWithinOneSampleKeepsThePosition)
{
    UnitHarness harness;
    FakeLinkTimelineSource link;
    link.tempo = 120.0;
    link.beat = 3.25;
    harness.manager->setLinkSession(&link);
    harness.start(metronomeWith(120.0f, {layer(1, 1)}));
    harness.render(0, 512);
    // The session's beat started at 94000; a position half a sample off stays.
    harness.manager->renderState().state.currentBeatSamplePosition = 94000.5;
    // At 100000 the session is a quarter beat, 6000 samples, past the beat at 94000; the kept
    // 94000.5 advances by one 24000-sample beat.
    harness.render(100000, 512);
    EXPECT_EQ(harness.manager->metronomeState().currentBeatSamplePosition, 94000.5 + 24000.0);
}

TEST(TactivoAudioUnit, LinkBeforeTheSessionStartIsSilent)
{
    UnitHarness harness;
    harness.sounds["Clave"] = constantBuffer(0.5f, 10);
    FakeLinkTimelineSource link;
    link.beat = -2.5;
    harness.manager->setLinkSession(&link);
    harness.start(metronomeWith(100.0f, {soundingLayer("Clave")}));
    const auto output = harness.render(0, 512);
    EXPECT_EQ(output[0], std::vector<float>(512, 0.0f));
    // No tempo is set on this fake, and the metronome keeps its own 100 bpm.
    EXPECT_EQ(harness.manager->metronomeState().currentBeatSamplePosition, -1.0);
    harness.manager->drainEvents();
    UnitHarness::runMain();
    EXPECT_EQ(harness.manager->currentMetronome.get().bpm(), 100.0f);
}

TEST(TactivoAudioUnit, FirstOutputTimestampIsTakenOnce)
{
    UnitHarness harness;
    harness.start(metronomeWith(120.0f, {}));
    // Arms the capture; of the two renders only the first, at 512 and host time 1000, is kept and
    // printed.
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

TEST(TactivoAudioUnit, UnitWithoutManagerIsSilent)
{
    setGlobalSampleRate(48000.0);
    TactivoAudioUnit unit;
    std::vector<float> left(256, 1.0f);
    float* buffers[] = {left.data()};
    // With no manager the single channel, preset to 1.0, is zeroed.
    unit.render(0, 0, 256, buffers, 1);
    EXPECT_EQ(left, std::vector<float>(256, 0.0f));
    EXPECT_EQ(unit.outputFormat().channelCount(), 2u);
    EXPECT_EQ(unit.outputFormat().sampleRate(), 48000.0);
}

} // namespace
} // namespace tactivo
