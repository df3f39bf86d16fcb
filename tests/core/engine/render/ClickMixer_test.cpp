/*
 * Checks the per-layer mixer that turns a track's scheduled clicks into samples in a scratch
 * buffer. The tests cover where a click's first sample lands, how it continues across cycles,
 * which sound and gain it takes, how overlapping clicks combine and when clicks are dropped.
 * MixerHarness writes clicks straight into track 0 and reads back only the frames the mixer
 * reports as audible. referenceMix restates the per-frame rule in double so the mixer's output can
 * be compared bit for bit. The last tests run the real scheduler before the mixer to see where
 * beats land on the output timeline.
 */
#include "core/engine/render/ClickMixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "tests/core/engine/EngineTestHarness.h"

namespace tactivo {
namespace {

using testing::EngineHarness;
using testing::layer;
using testing::metronomeWith;

// Fills only channel 0 with scale × (i + 1) / 4096, so every sample is nonzero and distinct: a
// zero in the output means silence, and a value names the sample that played. rampSample gives the
// same value for an index at scale 1.
std::shared_ptr<platform::PCMBuffer> rampBuffer(std::uint32_t frames, float scale = 1.0f)
{
    auto buffer = platform::PCMBuffer::make(platform::AudioFormat::standard(48000.0, 2), frames);
    buffer->setFrameLength(frames);
    for (std::uint32_t i = 0; i < frames; ++i)
        buffer->floatChannelData()[0][i] = scale * static_cast<float>(i + 1) / 4096.0f;
    return buffer;
}

// A harness whose only subdivision plays the given buffers and has the given
// clicks scheduled by hand.
struct MixerHarness {
    explicit MixerHarness(std::vector<std::shared_ptr<platform::PCMBuffer>> sounds,
                          Subdivision subdivision = layer(1, 1))
        : engine(metronomeWith(120.0f, {subdivision})), buffers(std::move(sounds))
    {
        // The metronome holds just this one subdivision; marking it as having buffers lets the
        // mixer play them.
        auto& compiled = engine.program.subdivisions[0];
        // The compiled program keeps raw pointers, while the harness's buffers member owns the
        // sounds, so those pointers stay valid as long as the harness lives.
        compiled.hasBuffers = true;
        for (const auto& buffer : buffers)
            compiled.buffers.push_back(buffer.get());
    }

    void addClick(std::int64_t step, double position)
    {
        // Writes the click straight into track 0's table, bypassing the scheduler, so a test can
        // choose any step and position, including NaN or infinite ones.
        ClickTrack* track = engine.render.trackOf(0);
        track->clicks[track->clickCount++] = {step, position};
    }

    // The cycle's audio: the mixed frames, then silence.
    std::vector<float> mix(double sampleTime, std::uint32_t frames = 512)
    {
        engine.render.scratch.fill(7.0f); // whatever an earlier layer left
        // The mixer answers how many leading frames it wrote, and frames past that count are taken
        // as silence; a stale 7.0 left inside the count would show up as a wrong sample.
        const std::uint32_t audible =
            ClickMixer::mixSubdivision(engine.render, 0, frames, engine.render.scratch.data(), sampleTime);
        std::vector<float> audio(frames, 0.0f);
        std::copy(engine.render.scratch.begin(), engine.render.scratch.begin() + audible, audio.begin());
        return audio;
    }

    std::size_t clickCount() { return engine.render.trackOf(0)->clickCount; }

    EngineHarness engine;
    std::vector<std::shared_ptr<platform::PCMBuffer>> buffers;
};

float rampSample(std::int64_t index)
{
    return static_cast<float>(index + 1) / 4096.0f;
}

// A 1000-sample click at 100 plays samples 0-411 in frames 100-511, then 412-923 across the whole
// second cycle, then 924-999 in frames 0-75 of the third. It stays in the table until a call finds
// nothing left to play, here the fourth.
TEST(ClickMixer, AClickContinuesAcrossCyclesAndIsRemovedWhenFinished)
{
    MixerHarness mixer({rampBuffer(1000)});
    mixer.addClick(0, 100.0);
    struct Cycle {
        double sampleTime;
        std::int64_t firstFrame;
        std::int64_t firstSample;
        std::int64_t lastFrame;
    };
    const Cycle cycles[] = {{0, 100, 0, 511}, {512, 0, 412, 511}, {1024, 0, 924, 75}};
    for (const Cycle& c : cycles) {
        const auto out = mixer.mix(c.sampleTime);
        for (std::int64_t j = 0; j < 512; ++j) {
            const float expected =
                j >= c.firstFrame && j <= c.lastFrame ? rampSample(c.firstSample + j - c.firstFrame) : 0.0f;
            ASSERT_EQ(out[static_cast<std::size_t>(j)], expected) << "cycle " << c.sampleTime << " frame " << j;
        }
        // The click is still counted after the third cycle, even though its last sample has
        // played.
        EXPECT_EQ(mixer.clickCount(), 1u);
    }
    const auto silent = mixer.mix(1536);
    EXPECT_EQ(silent, std::vector<float>(512, 0.0f));
    EXPECT_EQ(mixer.clickCount(), 0u);
}

// Frame 100 is the last frame at or before 100.7, so sample 0 goes there and frame 99 stays
// silent.
TEST(ClickMixer, FractionalPositionStartsAtTheTruncatedFrame)
{
    MixerHarness mixer({rampBuffer(100)});
    mixer.addClick(0, 100.7);
    const auto out = mixer.mix(0);
    EXPECT_EQ(out[99], 0.0f);
    EXPECT_EQ(out[100], rampSample(0));
}

TEST(ClickMixer, TheSampleAtEachFrameFollowsFromThePositionAloneInEveryCycle)
{
    // A click's first sample plays at the last frame at or before its
    // position; every later cycle goes on from there, so a fractional click
    // crossing a cycle boundary neither repeats nor skips a sample.
    struct Case {
        double position;
        double sampleTime;
        std::int64_t firstFrame;
        std::int64_t firstSample;
    };
    // The sample at frame 0 is ceil(sampleTime - position): 512 - 100.7 = 411.3 gives 412, 512 -
    // 511.5 = 0.5 gives 1, and 7680 - 7350.0001 gives 330. At sampleTime 0, sample 0 lands at
    // frame floor(position).
    const Case cases[] = {
        {100.7, 0, 100, 0}, {100.7, 512, 0, 412}, {100.0, 512, 0, 412},  {511.5, 0, 511, 0},
        {511.5, 512, 0, 1}, {511.99, 512, 0, 1},  {400.25, 512, 0, 112}, {7350.0001, 7680, 0, 330},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh harness. The 1500-sample ramp keeps frame 511 inside the click in
        // every case; the furthest it reaches is sample 412 + 511 = 923.
        MixerHarness mixer({rampBuffer(1500)});
        mixer.addClick(0, c.position);
        const auto out = mixer.mix(c.sampleTime);
        if (c.firstFrame > 0) {
            EXPECT_EQ(out[static_cast<std::size_t>(c.firstFrame - 1)], 0.0f) << c.position << " @ " << c.sampleTime;
        }
        EXPECT_EQ(out[static_cast<std::size_t>(c.firstFrame)], rampSample(c.firstSample))
            << c.position << " @ " << c.sampleTime;
        EXPECT_EQ(out[511], rampSample(c.firstSample + 511 - c.firstFrame)) << c.position << " @ " << c.sampleTime;
    }
}

// The two-sample sound at 511.994 puts sample 0 in frame 511, scaled by the layer's 0.5. The next
// cycle starts at ceil(512 - 511.994) = 1 and plays 0.25 × 0.5 = 0.125 with the gain kept. Frame 1
// is then silent because the sound has ended.
TEST(ClickMixer, AClickStartingOnACyclesLastFrameTakesItsGainThereAndKeepsIt)
{
    Subdivision quiet = layer(1, 1);
    quiet.volumeLevel = 0.5f;
    auto pair = platform::PCMBuffer::make(platform::AudioFormat::standard(48000.0, 2), 2);
    pair->setFrameLength(2);
    pair->floatChannelData()[0][0] = 1.0f;
    pair->floatChannelData()[0][1] = 0.25f;
    MixerHarness mixer({pair}, quiet);
    mixer.addClick(0, 511.994);
    EXPECT_EQ(mixer.mix(0)[511], 0.5f);
    EXPECT_TRUE(mixer.engine.render.trackOf(0)->hasCalculatedVolume);
    const auto next = mixer.mix(512);
    EXPECT_EQ(next[0], 0.125f);
    EXPECT_EQ(next[1], 0.0f);
}

TEST(ClickMixer, StepsTakeTheSoundsInTurn)
{
    // Step n plays sound n mod 2, so even steps start with +1/4096 and odd ones with -1/4096. The
    // ten-sample clicks sit 100 frames apart and never overlap.
    MixerHarness mixer({rampBuffer(10, 1.0f), rampBuffer(10, -1.0f)});
    for (std::int64_t step = 0; step < 4; ++step)
        mixer.addClick(step, static_cast<double>(step * 100));
    const auto out = mixer.mix(0);
    for (std::int64_t step = 0; step < 4; ++step)
        EXPECT_EQ(out[static_cast<std::size_t>(step * 100)], (step % 2 == 0 ? 1.0f : -1.0f) * rampSample(0)) << step;
}

// Two clicks of 0.5 give 0.5 + 0.5 - 0.25 = 0.75, and two of -0.5 give -1 + 0.25 = -0.75:
// same-sign samples add, then move toward zero by their product.
TEST(ClickMixer, OverlappingClicksOfOneLayerCombineLikeTheRenderMix)
{
    auto half = platform::PCMBuffer::make(platform::AudioFormat::standard(48000.0, 2), 4);
    half->setFrameLength(4);
    for (int i = 0; i < 4; ++i)
        half->floatChannelData()[0][i] = i < 2 ? 0.5f : -0.5f;
    MixerHarness mixer({half});
    mixer.addClick(0, 0.0);
    mixer.addClick(0, 0.0);
    const auto out = mixer.mix(0, 4);
    EXPECT_EQ(out, (std::vector<float>{0.75f, 0.75f, -0.75f, -0.75f}));
}

// The 100-sample click ends inside the first cycle, so the second call removes it even though
// nothing was heard.
TEST(ClickMixer, MutedClicksAreSilentButConsumed)
{
    Subdivision muted = layer(1, 1);
    muted.isMuted = true;
    MixerHarness mixer({rampBuffer(100)}, muted);
    mixer.addClick(0, 10.0);
    EXPECT_EQ(mixer.mix(0), std::vector<float>(512, 0.0f));
    mixer.mix(512);
    EXPECT_EQ(mixer.clickCount(), 0u);
}

TEST(ClickMixer, WithoutBuffersTheClicksWaitForThem)
{
    MixerHarness mixer({});
    // With hasBuffers cleared, the mixer writes nothing and leaves the click in the table.
    mixer.engine.program.subdivisions[0].hasBuffers = false;
    mixer.addClick(0, 10.0);
    EXPECT_EQ(mixer.mix(0), std::vector<float>(512, 0.0f));
    EXPECT_EQ(mixer.clickCount(), 1u);
}

// A 6 s sound at 0 is kept when the cycle starts exactly 4 × 48000 = 192000 frames after it, and
// dropped one frame later with 96000 samples still unplayed.
TEST(ClickMixer, ClicksStartedMoreThanFourSecondsAgoAreDropped)
{
    MixerHarness mixer({rampBuffer(48000 * 6)});
    mixer.addClick(0, 0.0);
    mixer.mix(4 * 48000.0);
    EXPECT_EQ(mixer.clickCount(), 1u);
    mixer.mix(4 * 48000.0 + 1);
    EXPECT_EQ(mixer.clickCount(), 0u);
}

TEST(ClickMixer, PositionsOutsideTheFrameRangePlaceNoClickAndAreDropped)
{
    // NaN, the infinities and magnitudes past the 64-bit range (9.3e18 exceeds about 9.22e18) each
    // sit beside a valid click at 10. Only the valid click plays, and only it is left after the
    // call.
    const double positions[] = {std::numeric_limits<double>::quiet_NaN(),
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(),
                                1e300,
                                -1e300,
                                9.3e18,
                                -9.3e18};
    for (double position : positions) {
        MixerHarness mixer({rampBuffer(100)});
        mixer.addClick(0, position);
        mixer.addClick(0, 10.0);
        const auto out = mixer.mix(0);
        EXPECT_EQ(out[9], 0.0f) << position;
        EXPECT_EQ(out[10], rampSample(0)) << position;
        EXPECT_EQ(mixer.clickCount(), 1u) << position;
    }
}

// Sound choice uses a floored remainder: of three sounds, step -1 takes sound 2 (scale 2) and step
// -5 takes sound 1 (scale -1).
TEST(ClickMixer, NegativeStepsStillTakeTheSoundsInTurn)
{
    MixerHarness mixer({rampBuffer(10, 1.0f), rampBuffer(10, -1.0f), rampBuffer(10, 2.0f)});
    mixer.addClick(-1, 0.0);
    mixer.addClick(-5, 20.0);
    const auto out = mixer.mix(0);
    EXPECT_EQ(out[0], 2.0f * rampSample(0));
    EXPECT_EQ(out[20], -rampSample(0));
}

TEST(ClickMixer, MIDILayerLeavesTheScratchSilent)
{
    Subdivision midi = layer(1, 1);
    midi.midiProperties.useMIDI = true;
    MixerHarness mixer({rampBuffer(100)}, midi);
    mixer.addClick(0, 0.0);
    // A MIDI layer gets no audio from this mixer: it reports zero audible frames.
    EXPECT_EQ(ClickMixer::mixSubdivision(mixer.engine.render, 0, 512, mixer.engine.render.scratch.data(), 0), 0u);
}

// The gain is stored on the track when the click starts, and calculatedVolume holds the layer's
// 0.5.
TEST(ClickMixer, GainIsChosenAtTheClickStartAndKept)
{
    Subdivision quiet = layer(1, 1);
    quiet.volumeLevel = 0.5f;
    MixerHarness mixer({rampBuffer(1000)}, quiet);
    mixer.addClick(0, 500.0);
    auto out = mixer.mix(0);
    EXPECT_EQ(out[500], 0.5f * rampSample(0));
    EXPECT_TRUE(mixer.engine.render.trackOf(0)->hasCalculatedVolume);
    EXPECT_EQ(mixer.engine.render.trackOf(0)->calculatedVolume, 0.5f);
}

// The mix of one cycle as the per-frame rule states it (in double, a branch
// on the signs), one click after another: the reference the mixer's result
// must equal bit for bit.
struct ReferenceClick {
    const float* samples;
    // width is the sound's length in samples, and position is the click's frame on the timeline.
    std::int64_t width;
    double position;
};

std::vector<float> referenceMix(const std::vector<ReferenceClick>& clicks, double sampleTime, std::int64_t frames,
                                float gain)
{
    std::vector<float> scratch(static_cast<std::size_t>(frames), 7.0f);
    std::int64_t written = 0;
    for (const ReferenceClick& click : clicks) {
        // offset is the sample index that plays at frame 0, negative when the click starts later
        // in the cycle. For example, position 100.7 at time 0 gives ceil(-100.7) = -100, so sample
        // 0 lands at frame 100.
        const auto offset = static_cast<std::int64_t>(std::ceil(sampleTime - click.position));
        const std::int64_t first = std::max<std::int64_t>(0, -offset);
        const std::int64_t end = std::min(frames, click.width - offset);
        // Skips a click that finished before this cycle or has no frame in it.
        if (offset >= click.width || first >= end)
            continue;
        for (std::int64_t j = first; j < end; ++j) {
            const float s = gain * click.samples[offset + j];
            float& e = scratch[static_cast<std::size_t>(j)];
            // A frame no earlier click reached still holds the 7.0 fill, so the sample is written
            // alone; adding 0.0f turns -0.0 into +0.0.
            if (j >= written) {
                e = s + 0.0f;
                continue;
            }
            double mixed = static_cast<double>(s) + static_cast<double>(e);
            const double product = static_cast<double>(s) * static_cast<double>(e);
            // Only same-sign pairs (a positive product) are moved toward zero by the product.
            // Opposite signs or a zero simply add in double, and the sum is rounded to float once.
            if (product > 0.0)
                mixed += s < 0.0f ? product : -product;
            e = static_cast<float>(mixed);
        }
        // Zeroes the frames between the audible prefix and this click's first frame, so the prefix
        // holds no stale fill; these frames are disjoint from the ones just written.
        for (std::int64_t j = written; j < first; ++j)
            scratch[static_cast<std::size_t>(j)] = 0.0f;
        written = std::max(written, end);
    }
    // The result ends at the furthest frame any click reached, which is the count the mixer must
    // report as audible.
    scratch.resize(static_cast<std::size_t>(written));
    return scratch;
}

// Samples of both signs at every scale, with the values the rule treats
// apart: zeros of both signs, subnormals, full scale and beyond.
std::shared_ptr<platform::PCMBuffer> variedBuffer(std::uint32_t frames, std::uint32_t seed)
{
    static constexpr float special[] = {0.0f, -0.0f, 1e-40f, -1e-40f, 1.0f, -1.0f, 3.5f, -2.25f, 1e-20f, -5e-8f};
    auto buffer = platform::PCMBuffer::make(platform::AudioFormat::standard(48000.0, 2), frames);
    buffer->setFrameLength(frames);
    // A linear congruential generator seeded per sound makes each buffer reproducible. Bits 4 and
    // up choose the kind: kinds 0-9 take a listed value, and kinds 10-15 take a uniform value in
    // [-1, 1) scaled by 2^(-3 (kind - 10)), down to 2^-15.
    std::uint32_t state = seed;
    for (std::uint32_t i = 0; i < frames; ++i) {
        state = state * 1664525u + 1013904223u;
        const float uniform = static_cast<float>(state >> 8) / static_cast<float>(1u << 24) * 2.0f - 1.0f;
        const std::uint32_t kind = (state >> 4) % 16u;
        buffer->floatChannelData()[0][i] =
            kind < 10 ? special[kind] : uniform * std::ldexp(1.0f, -static_cast<int>(kind - 10) * 3);
    }
    return buffer;
}

// Compares bit patterns, so +0.0 and -0.0 differ and a NaN equals itself, unlike float equality.
std::vector<std::uint32_t> bitsOf(const std::vector<float>& samples)
{
    std::vector<std::uint32_t> bits(samples.size());
    std::memcpy(bits.data(), samples.data(), samples.size() * sizeof(float));
    return bits;
}

TEST(ClickMixer, OverlappingClicksMixExactlyAsTheRuleInDoubleDoes)
{
    struct Case {
        const char* name;
        std::vector<std::uint32_t> soundFrames;
        std::vector<double> positions; // the click on step n plays sound n mod the sounds
        double sampleTime;
        std::uint32_t frames;
        float volume;
    };
    const Case cases[] = {
        {"two long clicks, aligned", {512}, {0.0, 0.0}, 0.0, 512, 1.0f},
        {"many clicks at fractional frames",
         {301, 77, 1000},
         {3.25, 3.5, 10.0, 10.9, 64.0, 65.1, 200.0, 400.5},
         0.0,
         512,
         0.8f},
        {"clicks begun in earlier cycles", {2000, 1500}, {-1200.0, -900.7, -33.0, 5.0, 6.0}, 0.0, 480, 1.0f},
        {"a few frames each, odd cycle", {1, 2, 3, 5, 7}, {0.0, 0.0, 1.0, 1.0, 2.0, 2.0, 2.0, 3.0, 3.0}, 0.0, 13, 0.5f},
        {"gap before the first click", {33, 9}, {17.0, 18.0, 19.0, 25.0, 40.0}, 0.0, 61, 1.0f},
        {"later cycle, loud layer",
         {4096, 2048, 999},
         {1000.0, 1003.0, 1200.0, 1201.0, 1500.0, 1777.7},
         1024.0,
         1024,
         2.0f},
    };
    for (const Case& c : cases) {
        std::vector<std::shared_ptr<platform::PCMBuffer>> sounds;
        for (std::size_t n = 0; n < c.soundFrames.size(); ++n)
            sounds.push_back(variedBuffer(c.soundFrames[n], 17u + static_cast<std::uint32_t>(n) * 101u));
        Subdivision settings = layer(1, 1);
        settings.volumeLevel = c.volume;
        MixerHarness mixer(sounds, settings);
        std::vector<ReferenceClick> reference;
        for (std::size_t n = 0; n < c.positions.size(); ++n) {
            mixer.addClick(static_cast<std::int64_t>(n), c.positions[n]);
            const auto& sound = sounds[n % sounds.size()];
            reference.push_back(
                {sound->floatChannelData()[0], static_cast<std::int64_t>(sound->frameLength()), c.positions[n]});
        }
        const std::vector<float> expected = referenceMix(reference, c.sampleTime, c.frames, c.volume);
        // Filled like the reference's scratch, so a frame the mixer counts but never writes shows
        // as 7.0 and fails the comparison.
        mixer.engine.render.scratch.fill(7.0f);
        const std::uint32_t audible = ClickMixer::mixSubdivision(mixer.engine.render, 0, c.frames,
                                                                 mixer.engine.render.scratch.data(), c.sampleTime);
        ASSERT_EQ(audible, expected.size()) << c.name;
        const std::vector<float> mixed(mixer.engine.render.scratch.begin(),
                                       mixer.engine.render.scratch.begin() + audible);
        EXPECT_EQ(bitsOf(mixed), bitsOf(expected)) << c.name;
    }
}

// Schedules and mixes in cycles of `frames`; answers the first frame of each
// click on the output timeline.
std::vector<std::int64_t> clickStarts(float bpm, std::size_t count, std::uint32_t frames = 512)
{
    // A one-sample impulse of 1.0 makes each nonzero audible frame the first frame of exactly one
    // click.
    auto impulse = platform::PCMBuffer::make(platform::AudioFormat::standard(48000.0, 2), 1);
    impulse->setFrameLength(1);
    impulse->floatChannelData()[0][0] = 1.0f;
    EngineHarness engine(metronomeWith(bpm, {layer(1, 1)}));
    engine.program.subdivisions[0].hasBuffers = true;
    engine.program.subdivisions[0].buffers = {impulse.get()};
    std::vector<std::int64_t> starts;
    // Bounded, so that a click that never plays fails the test instead of hanging it.
    for (double t = 0; starts.size() < count && t < 60 * 48000.0; t += frames) {
        // In each cycle, scheduling runs before mixing with the same size and start time, so the
        // clicks are in the table before the mixer reads it.
        ClickScheduler::scheduleClicks(engine.render, frames, t);
        const auto audible = ClickMixer::mixSubdivision(engine.render, 0, frames, engine.render.scratch.data(), t);
        for (std::int64_t j = 0; j < audible; ++j) {
            if (engine.render.scratch[static_cast<std::size_t>(j)] != 0.0f)
                starts.push_back(static_cast<std::int64_t>(t) + j);
        }
    }
    return starts;
}

TEST(ClickMixer, BeatsLandWhereTheFloatBeatLengthPutsThem)
{
    const auto starts = clickStarts(130.0f, 14);
    ASSERT_EQ(starts.size(), 14u);
    // At 130 bpm a beat is 48000 × 60 / 130 ≈ 22153.85 frames, so beat 1 starts at frame 22153.
    // Thirteen exact beats make 288000, but thirteen float beat lengths fall just below it.
    EXPECT_EQ(starts[1], 22153);
    EXPECT_EQ(starts[13], 287999) << "13 float beat lengths fall just short of 288000";
    // Where 288000 starts a cycle, beat 13 is scheduled in the cycle before,
    // which holds its first frame: it lands there whatever the call size.
    for (std::uint32_t frames : {256u, 480u}) {
        const auto onBoundary = clickStarts(130.0f, 14, frames);
        ASSERT_EQ(onBoundary.size(), 14u) << frames;
        EXPECT_EQ(onBoundary[12], 265846) << frames;
        EXPECT_EQ(onBoundary[13], 287999) << frames;
    }
    // At 120 bpm a beat is exactly 24000 frames, so every start is a whole multiple.
    const auto even = clickStarts(120.0f, 5);
    EXPECT_EQ(even, (std::vector<std::int64_t>{0, 24000, 48000, 72000, 96000}));
}

} // namespace
} // namespace tactivo
