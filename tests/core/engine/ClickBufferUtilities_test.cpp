/*
 * Exercises ClickBufferUtilities on small PCM buffers made by local factories: appending copies,
 * head and tail copies, block-based peak search, normalisation, exponential fades and reversal.
 * Ramp buffers encode channel and frame in each value, so one expected number proves where a
 * sample came from. Constant buffers of 1.0 expose a fade's gain as the sample itself. Tables run
 * each case under SCOPED_TRACE, and printedBy captures console output so each refusal can be
 * checked by its exact line.
 */
#include "core/engine/ClickBufferUtilities.h"

#include "platform/foundation/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace tactivo {
namespace {

using platform::AudioFormat;
using platform::PCMBuffer;
using Utilities = ClickBufferUtilities;

// Capacity and length are set separately, so a receiver can start empty with room to fill, or
// already full.
std::shared_ptr<PCMBuffer> makeBuffer(std::uint32_t channels, std::uint32_t capacity, std::uint32_t length,
                                      double rate = 44100.0)
{
    auto buffer = PCMBuffer::make(AudioFormat::standard(rate, channels), capacity);
    buffer->setFrameLength(length);
    return buffer;
}

// Channel c, frame i holds (c + 1) * 1000 + i so any misplaced frame shows.
std::shared_ptr<PCMBuffer> makeRamp(std::uint32_t channels, std::uint32_t length)
{
    // Capacity equals length, so a ramp has no spare room; channel 1 frame 69 holds 2069.
    auto buffer = makeBuffer(channels, length, length);
    for (std::uint32_t c = 0; c < channels; ++c)
        for (std::uint32_t i = 0; i < length; ++i)
            buffer->floatChannelData()[c][i] = static_cast<float>((c + 1) * 1000 + i);
    return buffer;
}

// The console lines an action prints, each followed by a newline.
template <typename Action> std::string printedBy(Action action)
{
    // Created before the action runs so the action's output is captured; joining each line with a
    // newline gives the expected strings their trailing \n.
    platform::ConsoleCapture capture;
    action();
    std::string text;
    for (const std::string& line : capture.lines())
        text += line + "\n";
    return text;
}

// One expected sample at a channel and frame, shared by several tables below.
struct Sample {
    std::uint32_t channel;
    std::uint32_t frame;
    float value;
};

TEST(ClickBufferCopy, AppendsAfterWhatTheReceiverHolds)
{
    // One copy call: read offset, requested frames (0 means through the source's end) and the
    // count it must return.
    struct Copy {
        std::uint32_t readOffset;
        std::uint32_t frames;
        std::uint32_t copied;
    };
    struct Case {
        const char* name;
        std::uint32_t channels;
        std::uint32_t sourceLength;
        std::uint32_t receiverCapacity;
        std::vector<Copy> copies;
        std::uint32_t frameLength;
        std::vector<Sample> received;
    };
    // The source is a ramp, so each received sample names the frame it came from.
    const Case cases[] = {
        {.name = "no frame count copies from the offset to the end",
         .channels = 2,
         .sourceLength = 100,
         .receiverCapacity = 200,
         .copies = {{30, 0, 70}},
         .frameLength = 70,
         .received = {{0, 0, 1030.0f}, {1, 69, 2099.0f}}},
        {.name = "a small receiver takes exactly its remaining capacity",
         .channels = 1,
         .sourceLength = 100,
         .receiverCapacity = 25,
         .copies = {{10, 0, 25}},
         .frameLength = 25,
         .received = {{0, 24, 1034.0f}}},
        {.name = "two appends follow each other",
         .channels = 1,
         .sourceLength = 300,
         .receiverCapacity = 400,
         .copies = {{0, 100, 100}, {200, 100, 100}},
         .frameLength = 200,
         .received = {{0, 99, 1099.0f}, {0, 100, 1200.0f}, {0, 199, 1299.0f}}},
    };
    // Each case gets a fresh empty receiver. In the first case, offset 30 of 100 frames leaves 70,
    // so receiver frame 0 holds 1030 and channel 1 frame 69 holds 2099.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = makeRamp(c.channels, c.sourceLength);
        auto receiver = makeBuffer(c.channels, c.receiverCapacity, 0);
        // Calls run in order and each appends after what the receiver already holds: the third
        // case's second copy starts at source frame 200 and lands at frame 100, which holds 1200.
        // The second case clamps to capacity: 90 frames remain after offset 10 but only 25 fit,
        // ending on 1034.
        for (const Copy& copy : c.copies)
            EXPECT_EQ(Utilities::copy(*receiver, *source, copy.readOffset, copy.frames), copy.copied);
        EXPECT_EQ(receiver->frameLength(), c.frameLength);
        for (const Sample& sample : c.received)
            EXPECT_EQ(receiver->floatChannelData()[sample.channel][sample.frame], sample.value) << sample.frame;
    }
}

TEST(ClickBufferCopy, RefusalsPrintTheirLineAndLeaveTheReceiver)
{
    struct Case {
        const char* name;
        std::uint32_t receiverLength;
        std::uint32_t sourceChannels;
        double sourceRate;
        std::uint32_t readOffset;
        const char* line;
    };
    // The receiver holds up to 50 mono frames at 44100 Hz; the source has 50.
    const Case cases[] = {
        {"full receiver", 50, 1, 44100.0, 0, "AVAudioBuffer copy(from) - no capacity!\n"},
        {"other channel count", 0, 2, 44100.0, 0, "AVAudioBuffer copy(from) - formats must match!\n"},
        {"other rate", 0, 1, 48000.0, 0, "AVAudioBuffer copy(from) - formats must match!\n"},
        {"offset at the end", 0, 1, 44100.0, 50, "AVAudioBuffer copy(from) - No frames to copy!\n"},
        {"offset past the end", 0, 1, 44100.0, 80, "AVAudioBuffer copy(from) - No frames to copy!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = makeBuffer(c.sourceChannels, 50, 50, c.sourceRate);
        auto receiver = makeBuffer(1, 50, c.receiverLength);
        // Marked frames let the final loop prove that a refused copy wrote nothing.
        for (std::uint32_t i = 0; i < c.receiverLength; ++i)
            receiver->floatChannelData()[0][i] = static_cast<float>(1000 + i);
        // Starting at 1 makes the check below fail unless copy really returns 0.
        std::uint32_t copied = 1;
        // With 0 frames requested, each refusal comes only from the case's setup, and each prints
        // exactly one line.
        EXPECT_EQ(printedBy([&] { copied = Utilities::copy(*receiver, *source, c.readOffset, 0); }), c.line);
        EXPECT_EQ(copied, 0u);
        EXPECT_EQ(receiver->frameLength(), c.receiverLength);
        for (std::uint32_t i = 0; i < c.receiverLength; ++i)
            ASSERT_EQ(receiver->floatChannelData()[0][i], static_cast<float>(1000 + i)) << i;
    }
}

TEST(ClickBufferCopy, IntegerSamplesCopyToo)
{
    // The values are 0, 7, 14 and 21; offset 1 with no frame count moves three frames, so int16
    // data copies just as float data does.
    auto source = PCMBuffer::make(AudioFormat(44100.0, 1, platform::CommonFormat::int16), 4);
    source->setFrameLength(4);
    for (int i = 0; i < 4; ++i)
        source->int16ChannelData()[0][i] = static_cast<std::int16_t>(i * 7);
    auto receiver = PCMBuffer::make(source->format(), 4);
    EXPECT_EQ(Utilities::copy(*receiver, *source, 1, 0), 3u);
    EXPECT_EQ(receiver->int16ChannelData()[0][0], 7);
    EXPECT_EQ(receiver->int16ChannelData()[0][2], 21);
}

TEST(ClickBufferCopyFrom, EndGivesNoneAndZeroGivesFullCopy)
{
    auto buffer = makeRamp(2, 40);
    // An offset equal to the length gives nullptr, not an empty buffer.
    EXPECT_EQ(Utilities::copyFrom(*buffer, 40), nullptr);
    auto whole = Utilities::copyFrom(*buffer, 0);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->frameLength(), 40u);
    EXPECT_EQ(whole->floatChannelData()[1][39], 2039.0f);
    // Offset 35 of 40 leaves 5 frames, starting at 1035.
    auto tail = Utilities::copyFrom(*buffer, 35);
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(tail->frameLength(), 5u);
    EXPECT_EQ(tail->floatChannelData()[0][0], 1035.0f);
}

TEST(ClickBufferCopyTo, KeepsLeadingFramesAndZeroGivesNone)
{
    auto buffer = makeRamp(1, 40);
    auto head = Utilities::copyTo(*buffer, 10);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->frameLength(), 10u);
    EXPECT_EQ(head->floatChannelData()[0][9], 1009.0f);
    // A count past the length is clamped to the 40 frames held.
    auto longer = Utilities::copyTo(*buffer, 100);
    ASSERT_NE(longer, nullptr);
    EXPECT_EQ(longer->frameLength(), 40u);

    std::shared_ptr<PCMBuffer> none;
    // A count of zero fails with the same line copy prints for a full receiver.
    EXPECT_EQ(printedBy([&] { none = Utilities::copyTo(*buffer, 0); }), "AVAudioBuffer copy(from) - no capacity!\n");
    EXPECT_EQ(none, nullptr);
}

TEST(ClickBufferPeak, ReportsTheLoudestExaminedBlock)
{
    // Amplitude is reported as a magnitude, so a -0.9 sample reads 0.9; framePosition is the start
    // of its block.
    struct Found {
        float amplitude;
        std::int64_t framePosition;
    };
    struct Case {
        const char* name;
        std::uint32_t channels;
        std::uint32_t length;
        float background;
        std::vector<Sample> samples;
        std::optional<Found> expected;
    };
    // Blocks are 512 frames; one counts only when it starts more than 512
    // frames before the end, and each channel reads the next block.
    const Case cases[] = {
        {"an empty buffer has none", 1, 0, 0.0f, {}, std::nullopt},
        {"no block examined: the unset peak", 1, 512, 0.1f, {{0, 0, -0.9f}}, Found{-10000.0f, 0}},
        {"last frame of the only examined block", 1, 1024, 0.1f, {{0, 511, -0.9f}}, Found{0.9f, 0}},
        {"first frame after it", 1, 1024, 0.1f, {{0, 512, -0.9f}}, Found{0.1f, 0}},
        {"last frame of a second block", 1, 1025, 0.1f, {{0, 1023, -0.9f}}, Found{0.9f, 512}},
        {"trailing frame", 1, 1025, 0.1f, {{0, 1024, -0.9f}}, Found{0.1f, 0}},
        {"the block holding the highest sample", 1, 2000, 0.0f, {{0, 700, 0.5f}}, Found{0.5f, 512}},
        {"the earliest of equal blocks", 1, 3000, 0.0f, {{0, 600, 0.5f}, {0, 1600, -0.5f}}, Found{0.5f, 512}},
        // Channel 0 is read at 0 and 1024, channel 1 at 512 and 1536.
        {"channel 1's first block is never read", 2, 2000, 0.0f, {{1, 100, 0.9f}, {1, 600, 0.4f}}, Found{0.4f, 512}},
    };
    // With 1024 frames only the block at 0 qualifies, as 512 + 512 is not below 1024. One more
    // frame admits the block at 512, so frame 1023 then counts but frame 1024 never does. Exactly
    // 512 frames examines nothing, leaving amplitude -10000 at frame 0. When maxima are equal, the
    // earlier block is kept.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Capacity stays at least one frame so the empty case still gets a buffer.
        auto buffer = makeBuffer(c.channels, std::max(c.length, 1u), c.length);
        for (std::uint32_t channel = 0; channel < c.channels; ++channel)
            std::fill_n(buffer->floatChannelData()[channel], c.length, c.background);
        for (const Sample& sample : c.samples)
            buffer->floatChannelData()[sample.channel][sample.frame] = sample.value;
        auto found = Utilities::peak(*buffer);
        ASSERT_EQ(found.has_value(), c.expected.has_value());
        // With no peak, peakTime reports 0.0.
        if (!found) {
            EXPECT_EQ(Utilities::peakTime(*buffer), 0.0);
            continue;
        }
        // Time is frame position over the default 44100 Hz, so block 512 is about 0.0116 s.
        const double time = static_cast<double>(c.expected->framePosition) / 44100.0;
        EXPECT_EQ(found->amplitude, c.expected->amplitude);
        EXPECT_EQ(found->framePosition, c.expected->framePosition);
        EXPECT_EQ(found->time, time);
        EXPECT_EQ(Utilities::peakTime(*buffer), time);
    }
}

TEST(ClickBufferNormalize, ScalesACopyByTheInversePeak)
{
    struct Case {
        const char* name;
        std::uint32_t length;
        std::vector<Sample> samples;
        std::vector<Sample> normalized;
    };
    const Case cases[] = {
        {"the inverse of the peak", 2000, {{0, 700, 0.5f}, {0, 1999, -0.25f}}, {{0, 700, 1.0f}, {0, 1999, -0.5f}}},
        {"too short to examine a block: the unset peak", 300, {{0, 10, 0.5f}}, {{0, 10, 0.5f * (1.0f / -10000.0f)}}},
        // Only the never-examined tail is loud: the peak is 0.
        {"silent examined blocks leave the sound as it is", 1024, {{0, 1000, 0.3f}}, {{0, 1000, 0.3f}}},
    };
    // normalize multiplies by 1/peak: peak 0.5 turns 0.5 into 1.0 and -0.25 into -0.5. With no
    // block examined the factor is 1/-10000, which flips the sign. A zero peak leaves samples
    // unchanged, and the finiteness check shows that no infinity or NaN escapes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto buffer = makeBuffer(1, c.length, c.length);
        for (const Sample& sample : c.samples)
            buffer->floatChannelData()[sample.channel][sample.frame] = sample.value;
        auto normalized = Utilities::normalize(buffer);
        ASSERT_NE(normalized, nullptr);
        // A new buffer is returned; the last loop checks that the source samples were left as set.
        ASSERT_NE(normalized, buffer);
        EXPECT_EQ(normalized->frameLength(), c.length);
        for (std::uint32_t i = 0; i < c.length; ++i)
            ASSERT_TRUE(std::isfinite(normalized->floatChannelData()[0][i])) << i;
        for (const Sample& sample : c.normalized)
            EXPECT_EQ(normalized->floatChannelData()[sample.channel][sample.frame], sample.value) << sample.frame;
        for (const Sample& sample : c.samples)
            EXPECT_EQ(buffer->floatChannelData()[sample.channel][sample.frame], sample.value) << "source kept";
    }
}

TEST(ClickBufferNormalize, EmptyBufferIsReturnedItself)
{
    // An empty buffer has no peak, so normalize prints its failure and returns the same pointer.
    auto buffer = makeBuffer(1, 100, 0);
    std::shared_ptr<PCMBuffer> result;
    EXPECT_EQ(printedBy([&] { result = Utilities::normalize(buffer); }),
              "Failed getting peak amplitude, returning original buffer\n");
    EXPECT_EQ(result, buffer);
}

TEST(ClickBufferNormalize, IntegerBufferIsReturnedItself)
{
    // A non-float buffer is also returned as the same pointer.
    std::shared_ptr<PCMBuffer> buffer = PCMBuffer::make(AudioFormat(44100.0, 1, platform::CommonFormat::int32), 10);
    EXPECT_EQ(Utilities::normalize(buffer), buffer);
}

std::shared_ptr<PCMBuffer> makeConstant(std::uint32_t channels, std::uint32_t length, float value)
{
    // With value 1.0, each faded sample equals the gain applied to it.
    auto buffer = makeBuffer(channels, length, length);
    for (std::uint32_t c = 0; c < channels; ++c)
        std::fill_n(buffer->floatChannelData()[c], length, value);
    return buffer;
}

TEST(ClickBufferFade, NoDurationReturnsTheBufferItself)
{
    // With both durations zero, fade prints its error and returns the original pointer.
    auto buffer = makeConstant(1, 100, 1.0f);
    std::shared_ptr<PCMBuffer> result;
    EXPECT_EQ(printedBy([&] { result = Utilities::fade(buffer, 0.0, 0.0); }),
              "Error fading buffer, returning original...\n");
    EXPECT_EQ(result, buffer);
}

TEST(ClickBufferFade, RampsTheGainFrameByFrame)
{
    // Each probe has its own tolerance, as the gains are products of hundreds of float steps.
    struct Probe {
        std::uint32_t channel;
        std::uint32_t frame;
        double expected;
        double tolerance;
    };
    struct Case {
        const char* name;
        std::uint32_t channels;
        std::uint32_t length;
        double inTime;
        double outTime;
        std::uint32_t untouchedFrom; // frames [untouchedFrom, untouchedTo) keep full gain
        std::uint32_t untouchedTo;
        std::vector<Probe> probes;
    };
    // At 44100 Hz the gain rises by ln 10 over the fade-in and falls by ln 25
    // over the fade-out, one step per frame and channel.
    const double outStep = std::exp(-3.2188758248682006 / 882.0);
    // One fade-in step over 0.002 s, which is 88.2 frames.
    const double inStep = std::exp(2.302585092994046 * (1.0 / 44100.0) / 0.002);
    const double shortOutStep = std::exp(-3.2188758248682006 * (1.0 / 44100.0) / 0.002);
    // In the fade-out case 4410 - 882 = 3528, so frames 0 to 3528 keep gain 1. Frame 3529 already
    // has one step (0.99636), frame 4000 has 472, and the last frame, 4409, has 881, about 0.0401.
    // In the fade-in case the gain starts at 0.01 and is already one step up at frame 0 (0.01005).
    // It reaches 0.1 at frame 440, and frames from 441 stay at 1.
    const Case cases[] = {
        {.name = "a fade-out falls by 25 over its 0.02 s",
         .channels = 1,
         .length = 4410,
         .inTime = 0.0,
         .outTime = 0.02,
         .untouchedFrom = 0,
         .untouchedTo = 3529,
         .probes = {{0, 3529, 0.99636, 1e-5},
                    {0, 3530, outStep * outStep, 1e-6},
                    {0, 4000, std::pow(outStep, 472), 1e-6},
                    {0, 4409, 0.0401, 1e-4}}},
        {.name = "a fade-in rises from a hundredth to a tenth over its 0.01 s",
         .channels = 1,
         .length = 1000,
         .inTime = 0.01,
         .outTime = 0.0,
         .untouchedFrom = 441,
         .untouchedTo = 1000,
         .probes = {{0, 0, 0.01005, 1e-5}, {0, 440, 0.1, 1e-5}}},
        // 100 frames, 0.002 s each way: the fade-in covers frames 0 to 87, the
        // fade-out frames 12 onwards.
        {.name = "where both ramps cover a frame the fade-in rules",
         .channels = 1,
         .length = 100,
         .inTime = 0.002,
         .outTime = 0.002,
         .untouchedFrom = 0,
         .untouchedTo = 0,
         .probes = {{0, 50, 0.01 * std::pow(inStep, 51), 1e-6},
                    {0, 87, 0.01 * std::pow(inStep, 88), 1e-6},
                    {0, 88, std::min(0.01 * std::pow(inStep, 88), 1.0) * shortOutStep, 1e-6}}},
        {.name = "the gain steps once per channel",
         .channels = 2,
         .length = 4410,
         .inTime = 0.0,
         .outTime = 0.02,
         .untouchedFrom = 0,
         .untouchedTo = 3529,
         .probes = {{0, 3529, outStep, 1e-6},
                    {1, 3529, outStep * outStep, 1e-6},
                    {0, 3530, std::pow(outStep, 3), 1e-6}}},
    };
    // In the overlap case, frame 88 is the first past the fade-in, so it holds the last fade-in
    // gain, capped at 1, times one fade-out step. In the stereo case the gain steps after every
    // sample of every channel: channel 0 frame 3529 has one step, channel 1 has two, and channel 0
    // frame 3530 has three.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto buffer = makeConstant(c.channels, c.length, 1.0f);
        auto faded = Utilities::fade(buffer, c.inTime, c.outTime);
        ASSERT_NE(faded, nullptr);
        ASSERT_NE(faded, buffer);
        EXPECT_EQ(faded->frameLength(), c.length);
        // Frames outside the ramps must equal 1.0 exactly, not merely nearly.
        for (std::uint32_t channel = 0; channel < c.channels; ++channel)
            for (std::uint32_t i = c.untouchedFrom; i < c.untouchedTo; ++i)
                ASSERT_EQ(faded->floatChannelData()[channel][i], 1.0f) << channel << ", " << i;
        for (const Probe& probe : c.probes)
            EXPECT_NEAR(faded->floatChannelData()[probe.channel][probe.frame], probe.expected, probe.tolerance)
                << probe.channel << ", " << probe.frame;
    }
}

TEST(ClickBufferReverse, ReversesFramesOfEveryChannel)
{
    // Capacity 5 holding 3 frames: reverse keeps the capacity and reverses only the held frames.
    auto buffer = makeBuffer(2, 5, 3);
    for (int i = 0; i < 3; ++i) {
        buffer->floatChannelData()[0][i] = static_cast<float>(i + 1);
        buffer->floatChannelData()[1][i] = static_cast<float>(-(i + 1));
    }
    auto reversed = Utilities::reverse(*buffer);
    ASSERT_NE(reversed, nullptr);
    EXPECT_EQ(reversed->frameLength(), 3u);
    EXPECT_EQ(reversed->frameCapacity(), 5u);
    std::vector<float> left(reversed->floatChannelData()[0], reversed->floatChannelData()[0] + 3);
    std::vector<float> right(reversed->floatChannelData()[1], reversed->floatChannelData()[1] + 3);
    EXPECT_EQ(left, (std::vector<float>{3, 2, 1}));
    EXPECT_EQ(right, (std::vector<float>{-3, -2, -1}));
}

} // namespace
} // namespace tactivo
