#include "core/engine/ClickBufferUtilities.h"

#include "platform/foundation/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace tactivo {
namespace {

using platform::AudioFormat;
using platform::PCMBuffer;
using Utilities = ClickBufferUtilities;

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
    auto buffer = makeBuffer(channels, length, length);
    for (std::uint32_t c = 0; c < channels; ++c)
        for (std::uint32_t i = 0; i < length; ++i)
            buffer->floatChannelData()[c][i] = static_cast<float>((c + 1) * 1000 + i);
    return buffer;
}

// The console lines an action prints, each followed by a newline.
template <typename Action> std::string printedBy(Action action)
{
    platform::ConsoleCapture capture;
    action();
    std::string text;
    for (const std::string& line : capture.lines())
        text += line + "\n";
    return text;
}

TEST(ClickBufferCopy, FullReceiverRefusesAndStaysUnchanged)
{
    auto receiver = makeRamp(1, 10);
    auto source = makeRamp(1, 10);
    std::uint32_t copied = 1;
    EXPECT_EQ(printedBy([&] { copied = Utilities::copy(*receiver, *source, 0, 0); }),
              "AVAudioBuffer copy(from) - no capacity!\n");
    EXPECT_EQ(copied, 0u);
    EXPECT_EQ(receiver->frameLength(), 10u);
    EXPECT_EQ(receiver->floatChannelData()[0][3], 1003.0f);
}

TEST(ClickBufferCopy, FramesZeroCopiesFromOffsetToEnd)
{
    auto source = makeRamp(2, 100);
    auto receiver = makeBuffer(2, 200, 0);
    EXPECT_EQ(Utilities::copy(*receiver, *source, 30, 0), 70u);
    EXPECT_EQ(receiver->frameLength(), 70u);
    EXPECT_EQ(receiver->floatChannelData()[0][0], 1030.0f);
    EXPECT_EQ(receiver->floatChannelData()[1][69], 2099.0f);
}

TEST(ClickBufferCopy, SmallReceiverTakesExactlyItsRemainingCapacity)
{
    auto source = makeRamp(1, 100);
    auto receiver = makeBuffer(1, 25, 0);
    EXPECT_EQ(Utilities::copy(*receiver, *source, 10, 0), 25u);
    EXPECT_EQ(receiver->frameLength(), 25u);
    EXPECT_EQ(receiver->floatChannelData()[0][24], 1034.0f);
}

TEST(ClickBufferCopy, TwoAppendsFollowEachOther)
{
    auto source = makeRamp(1, 300);
    auto receiver = makeBuffer(1, 400, 0);
    EXPECT_EQ(Utilities::copy(*receiver, *source, 0, 100), 100u);
    EXPECT_EQ(Utilities::copy(*receiver, *source, 200, 100), 100u);
    EXPECT_EQ(receiver->frameLength(), 200u);
    EXPECT_EQ(receiver->floatChannelData()[0][99], 1099.0f);
    EXPECT_EQ(receiver->floatChannelData()[0][100], 1200.0f);
    EXPECT_EQ(receiver->floatChannelData()[0][199], 1299.0f);
}

TEST(ClickBufferCopy, RefusalsPrintTheirLine)
{
    struct Case {
        const char* name;
        std::uint32_t sourceChannels;
        double sourceRate;
        std::uint32_t readOffset;
        const char* line;
    };
    const Case cases[] = {
        {"other channel count", 2, 44100.0, 0, "AVAudioBuffer copy(from) - formats must match!\n"},
        {"other rate", 1, 48000.0, 0, "AVAudioBuffer copy(from) - formats must match!\n"},
        {"offset at the end", 1, 44100.0, 50, "AVAudioBuffer copy(from) - No frames to copy!\n"},
        {"offset past the end", 1, 44100.0, 80, "AVAudioBuffer copy(from) - No frames to copy!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = makeBuffer(c.sourceChannels, 50, 50, c.sourceRate);
        auto receiver = makeBuffer(1, 100, 0);
        std::uint32_t copied = 1;
        EXPECT_EQ(printedBy([&] { copied = Utilities::copy(*receiver, *source, c.readOffset, 0); }), c.line);
        EXPECT_EQ(copied, 0u);
        EXPECT_EQ(receiver->frameLength(), 0u);
    }
}

TEST(ClickBufferCopy, IntegerSamplesCopyToo)
{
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
    EXPECT_EQ(Utilities::copyFrom(*buffer, 40), nullptr);
    auto whole = Utilities::copyFrom(*buffer, 0);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->frameLength(), 40u);
    EXPECT_EQ(whole->floatChannelData()[1][39], 2039.0f);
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
    auto longer = Utilities::copyTo(*buffer, 100);
    ASSERT_NE(longer, nullptr);
    EXPECT_EQ(longer->frameLength(), 40u);

    std::shared_ptr<PCMBuffer> none;
    EXPECT_EQ(printedBy([&] { none = Utilities::copyTo(*buffer, 0); }), "AVAudioBuffer copy(from) - no capacity!\n");
    EXPECT_EQ(none, nullptr);
}

TEST(ClickBufferPeak, EmptyBufferHasNoPeak)
{
    auto buffer = makeBuffer(1, 100, 0);
    EXPECT_FALSE(Utilities::peak(*buffer).has_value());
    EXPECT_EQ(Utilities::peakTime(*buffer), 0.0);
}

TEST(ClickBufferPeak, TrailingFramesAreNeverExamined)
{
    struct Case {
        std::uint32_t length;
        std::uint32_t loudFrame;
        float expected;
    };
    // A loud frame counts only when its block starts more than 512 frames
    // before the end.
    const Case cases[] = {
        {512, 0, -10000.0f}, {1024, 511, 0.9f}, {1024, 512, 0.1f}, {1025, 1023, 0.9f}, {1025, 1024, 0.1f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << " frames, loud at " << c.loudFrame);
        auto buffer = makeBuffer(1, c.length, c.length);
        std::fill_n(buffer->floatChannelData()[0], c.length, 0.1f);
        buffer->floatChannelData()[0][c.loudFrame] = -0.9f;
        auto found = Utilities::peak(*buffer);
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->amplitude, c.expected);
        if (c.length == 512) {
            EXPECT_EQ(found->time, 0.0);
            EXPECT_EQ(found->framePosition, 0);
        }
    }
}

TEST(ClickBufferPeak, ReportsTheBlockHoldingTheHighestSample)
{
    auto buffer = makeBuffer(1, 2000, 2000);
    buffer->floatChannelData()[0][700] = 0.5f;
    auto found = Utilities::peak(*buffer);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->framePosition, 512);
    EXPECT_EQ(found->time, 512.0 / 44100.0);
    EXPECT_EQ(found->amplitude, 0.5f);
    EXPECT_EQ(Utilities::peakTime(*buffer), 512.0 / 44100.0);
}

TEST(ClickBufferPeak, EarliestOfEqualBlocksWins)
{
    auto buffer = makeBuffer(1, 3000, 3000);
    buffer->floatChannelData()[0][600] = 0.5f;
    buffer->floatChannelData()[0][1600] = -0.5f;
    EXPECT_EQ(Utilities::peak(*buffer)->framePosition, 512);
}

TEST(ClickBufferPeak, EachChannelReadsTheNextBlock)
{
    // Stereo, 2000 frames: channel 0 is read at 0 and 1024, channel 1 at 512
    // and 1536, so a peak in channel 1's first block is missed.
    auto buffer = makeBuffer(2, 2000, 2000);
    buffer->floatChannelData()[1][100] = 0.9f;
    buffer->floatChannelData()[1][600] = 0.4f;
    auto found = Utilities::peak(*buffer);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->amplitude, 0.4f);
    EXPECT_EQ(found->framePosition, 512);
}

TEST(ClickBufferNormalize, ScalesByTheInversePeak)
{
    auto buffer = makeBuffer(1, 2000, 2000);
    buffer->floatChannelData()[0][700] = 0.5f;
    buffer->floatChannelData()[0][1999] = -0.25f;
    auto normalized = Utilities::normalize(buffer);
    ASSERT_NE(normalized, nullptr);
    ASSERT_NE(normalized, buffer);
    EXPECT_EQ(normalized->frameLength(), 2000u);
    EXPECT_EQ(normalized->floatChannelData()[0][700], 1.0f);
    EXPECT_EQ(normalized->floatChannelData()[0][1999], -0.5f);
    EXPECT_EQ(buffer->floatChannelData()[0][700], 0.5f);
}

TEST(ClickBufferNormalize, ShortBufferUsesTheUnsetPeak)
{
    auto buffer = makeBuffer(1, 300, 300);
    buffer->floatChannelData()[0][10] = 0.5f;
    auto normalized = Utilities::normalize(buffer);
    EXPECT_FLOAT_EQ(normalized->floatChannelData()[0][10], 0.5f * (1.0f / -10000.0f));
}

TEST(ClickBufferNormalize, EmptyBufferIsReturnedItself)
{
    auto buffer = makeBuffer(1, 100, 0);
    std::shared_ptr<PCMBuffer> result;
    EXPECT_EQ(printedBy([&] { result = Utilities::normalize(buffer); }),
              "Failed getting peak amplitude, returning original buffer\n");
    EXPECT_EQ(result, buffer);
}

TEST(ClickBufferNormalize, SilentExaminedBlocksLeaveTheSoundFinite)
{
    // Only the never-examined tail is loud: the peak is 0.
    auto buffer = makeBuffer(1, 1024, 1024);
    buffer->floatChannelData()[0][1000] = 0.3f;
    auto normalized = Utilities::normalize(buffer);
    ASSERT_NE(normalized, nullptr);
    for (std::uint32_t i = 0; i < 1024; ++i)
        ASSERT_TRUE(std::isfinite(normalized->floatChannelData()[0][i])) << i;
    EXPECT_EQ(normalized->floatChannelData()[0][1000], 0.3f);
}

TEST(ClickBufferNormalize, IntegerBufferIsReturnedItself)
{
    std::shared_ptr<PCMBuffer> buffer = PCMBuffer::make(AudioFormat(44100.0, 1, platform::CommonFormat::int32), 10);
    EXPECT_EQ(Utilities::normalize(buffer), buffer);
}

std::shared_ptr<PCMBuffer> makeConstant(std::uint32_t channels, std::uint32_t length, float value)
{
    auto buffer = makeBuffer(channels, length, length);
    for (std::uint32_t c = 0; c < channels; ++c)
        std::fill_n(buffer->floatChannelData()[c], length, value);
    return buffer;
}

TEST(ClickBufferFade, NoDurationReturnsTheBufferItself)
{
    auto buffer = makeConstant(1, 100, 1.0f);
    std::shared_ptr<PCMBuffer> result;
    EXPECT_EQ(printedBy([&] { result = Utilities::fade(buffer, 0.0, 0.0); }),
              "Error fading buffer, returning original...\n");
    EXPECT_EQ(result, buffer);
}

TEST(ClickBufferFade, FadeOutFallsByTwentyFiveOverItsDuration)
{
    auto buffer = makeConstant(1, 4410, 1.0f);
    auto faded = Utilities::fade(buffer, 0.0, 0.02);
    ASSERT_NE(faded, nullptr);
    const float* samples = faded->floatChannelData()[0];
    for (int i = 0; i <= 3528; ++i)
        ASSERT_EQ(samples[i], 1.0f) << i;
    EXPECT_NEAR(samples[3529], 0.99636, 1e-5);
    EXPECT_NEAR(samples[4409], 0.0401, 1e-4);
    EXPECT_NEAR(samples[4000] / samples[3999], samples[3530] / samples[3529], 1e-6);
}

TEST(ClickBufferFade, FadeInRisesFromAHundredthToATenth)
{
    auto buffer = makeConstant(1, 1000, 1.0f);
    auto faded = Utilities::fade(buffer, 0.01, 0.0);
    const float* samples = faded->floatChannelData()[0];
    EXPECT_NEAR(samples[0], 0.01005, 1e-5);
    EXPECT_NEAR(samples[440], 0.1, 1e-5);
    EXPECT_EQ(samples[441], 1.0f);
    EXPECT_EQ(samples[999], 1.0f);
}

TEST(ClickBufferFade, WhereBothRampsCoverAFrameTheFadeInRules)
{
    // 100 frames, 0.002 s each way at 44100 Hz: the fade-in covers frames
    // 0 to 87, the fade-out frames 12 onwards.
    auto buffer = makeConstant(1, 100, 1.0f);
    auto faded = Utilities::fade(buffer, 0.002, 0.002);
    const double inFactor = std::exp(2.302585092994046 * (1.0 / 44100.0) / 0.002);
    const double outFactor = std::exp(-3.2188758248682006 * (1.0 / 44100.0) / 0.002);
    const float* samples = faded->floatChannelData()[0];
    EXPECT_NEAR(samples[50], 0.01 * std::pow(inFactor, 51), 1e-6);
    EXPECT_NEAR(samples[87], 0.01 * std::pow(inFactor, 88), 1e-6);
    EXPECT_NEAR(samples[88], std::min(0.01 * std::pow(inFactor, 88), 1.0) * outFactor, 1e-6);
}

TEST(ClickBufferFade, GainStepsOncePerChannel)
{
    auto buffer = makeConstant(2, 4410, 1.0f);
    auto faded = Utilities::fade(buffer, 0.0, 0.02);
    const double factor = std::exp(-3.2188758248682006 / 882.0);
    EXPECT_NEAR(faded->floatChannelData()[0][3529], factor, 1e-6);
    EXPECT_NEAR(faded->floatChannelData()[1][3529], factor * factor, 1e-6);
    EXPECT_NEAR(faded->floatChannelData()[0][3530], factor * factor * factor, 1e-6);
}

TEST(ClickBufferReverse, ReversesFramesOfEveryChannel)
{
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
