/*
 * Checks that PCMBuffer::make allocates a separate, zero-filled array per channel in the format's
 * sample type, clamps the frame length to capacity, and returns null for invalid formats or
 * unallocatable sizes. It also pins AudioFormat's equality, validity limits and description text.
 * Only the accessor for the format's own sample type returns a non-null channel table.
 */
#include "platform/audio/PCMBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace tactivo::platform {
namespace {

TEST(PCMBuffer, HoldsOneZeroedArrayPerChannel)
{
    auto buffer = PCMBuffer::make(AudioFormat::standard(48000.0, 2), 1000);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->frameCapacity(), 1000u);
    EXPECT_EQ(buffer->frameLength(), 0u);
    EXPECT_EQ(buffer->format().sampleRate(), 48000.0);
    EXPECT_EQ(buffer->format().channelCount(), 2u);
    ASSERT_NE(buffer->floatChannelData(), nullptr);
    EXPECT_EQ(buffer->int16ChannelData(), nullptr);
    EXPECT_EQ(buffer->int32ChannelData(), nullptr);
    float* left = buffer->floatChannelData()[0];
    float* right = buffer->floatChannelData()[1];
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(left[i], 0.0f);
        ASSERT_EQ(right[i], 0.0f);
    }
    // The channels do not overlap.
    std::fill_n(left, 1000, 1.0f);
    EXPECT_EQ(right[0], 0.0f);
    // A pointer distance of at least the capacity shows the right channel starts past all 1000
    // left samples, so filling the left channel cannot reach the right one.
    EXPECT_GE(right - left, 1000);
}

TEST(PCMBuffer, FrameLengthStaysWithinCapacity)
{
    auto buffer = PCMBuffer::make(AudioFormat::standard(44100.0, 1), 10);
    buffer->setFrameLength(7);
    EXPECT_EQ(buffer->frameLength(), 7u);
    // One past the 10-frame capacity: the length is clamped to 10, not rejected.
    buffer->setFrameLength(11);
    EXPECT_EQ(buffer->frameLength(), 10u);
}

TEST(PCMBuffer, EmptyPlaceholderStillHasFloatData)
{
    auto buffer = PCMBuffer::make(AudioFormat::standard(44100.0, 1), 0);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->frameCapacity(), 0u);
    // A zero-frame buffer still returns a non-null float channel table.
    EXPECT_NE(buffer->floatChannelData(), nullptr);
}

TEST(PCMBuffer, IntegerFormatsGiveTheirOwnChannelData)
{
    auto int16 = PCMBuffer::make(AudioFormat(44100.0, 2, CommonFormat::int16), 8);
    EXPECT_EQ(int16->floatChannelData(), nullptr);
    ASSERT_NE(int16->int16ChannelData(), nullptr);
    // Writing the last frame of the second channel checks that each int16 channel really holds all
    // 8 frames.
    int16->int16ChannelData()[1][7] = -5;
    EXPECT_EQ(int16->int16ChannelData()[1][7], -5);
    auto int32 = PCMBuffer::make(AudioFormat(44100.0, 1, CommonFormat::int32), 8);
    EXPECT_NE(int32->int32ChannelData(), nullptr);
}

TEST(PCMBuffer, RefusesInvalidFormatsAndAbsurdSizes)
{
    EXPECT_EQ(PCMBuffer::make(AudioFormat(), 10), nullptr);
    EXPECT_EQ(PCMBuffer::make(AudioFormat::standard(0.0, 2), 10), nullptr);
    EXPECT_EQ(PCMBuffer::make(AudioFormat::standard(44100.0, 0), 10), nullptr);
    // A frame count of UINT32_MAX gives null, as the invalid formats above do.
    EXPECT_EQ(PCMBuffer::make(AudioFormat::standard(44100.0, 2), UINT32_MAX), nullptr);
}

TEST(AudioFormat, EqualityValidityAndDescription)
{
    AudioFormat stereo = AudioFormat::standard(44100.0, 2);
    EXPECT_TRUE(stereo.isValid());
    EXPECT_EQ(stereo, AudioFormat(44100.0, 2, CommonFormat::float32));
    EXPECT_FALSE(stereo == AudioFormat::standard(48000.0, 2));
    EXPECT_FALSE(stereo == AudioFormat::standard(44100.0, 1));
    EXPECT_FALSE(stereo == AudioFormat(44100.0, 2, CommonFormat::int16));
    // Bytes per frame count one channel, since the format is non-interleaved: Float32 is 4
    // whatever the channel count, and int16 is 2.
    EXPECT_EQ(stereo.bytesPerFrame(), 4u);
    EXPECT_EQ(AudioFormat(44100.0, 2, CommonFormat::int16).bytesPerFrame(), 2u);
    EXPECT_EQ(stereo.description(), "2 ch, 44100 Hz, Float32, non-inter");
    // A channel count one above maxChannelCount makes the format invalid.
    EXPECT_FALSE(AudioFormat::standard(44100.0, AudioFormat::maxChannelCount + 1).isValid());
    EXPECT_FALSE(AudioFormat::standard(-1.0, 1).isValid());
}

} // namespace
} // namespace tactivo::platform
