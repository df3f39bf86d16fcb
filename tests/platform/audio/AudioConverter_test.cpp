/*
 * Tests AudioConverter, which turns a PCMBuffer in one AudioFormat into another. The tests cover
 * channel mapping, sample-rate conversion, conversion of integer samples to float, and refusal of
 * mismatched formats. Sources come from makeSine, which gives each channel its own amplitude and
 * frequency so that swapped or mixed channels show up. convert sizes the output by the rate ratio
 * and runs one conversion, and peakOf measures a level over a frame range. One converter may be
 * reused, and each convert call must give the same result as the first.
 */
#include "platform/audio/AudioConverter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace tactivo::platform {
namespace {

constexpr double pi = 3.14159265358979323846;

// Channel c gets amplitude 0.8 - 0.3c and frequency (c + 1) times the given one. Channel 0 peaks
// at 0.8, and channel 1 peaks at 0.5 at twice the pitch.
std::shared_ptr<PCMBuffer> makeSine(const AudioFormat& format, std::uint32_t frames, double frequency)
{
    auto buffer = PCMBuffer::make(format, frames);
    buffer->setFrameLength(frames);
    for (std::uint32_t c = 0; c < format.channelCount(); ++c)
        for (std::uint32_t i = 0; i < frames; ++i)
            buffer->floatChannelData()[c][i] = static_cast<float>(
                (0.8 - 0.3 * c) * std::sin(2.0 * pi * frequency * (c + 1) * i / format.sampleRate()));
    return buffer;
}

// The output's room is the source length scaled by the rate ratio and truncated. For example, 4800
// frames at 48000 into 44100 give room for 4410. A failure shows up as a test failure rather than
// as a return value.
std::shared_ptr<PCMBuffer> convert(const PCMBuffer& source, const AudioFormat& to)
{
    auto converter = AudioConverter::make(source.format(), to);
    EXPECT_NE(converter, nullptr);
    auto output = PCMBuffer::make(
        to, static_cast<std::uint32_t>(to.sampleRate() * source.frameLength() / source.format().sampleRate()));
    std::string error;
    EXPECT_TRUE(converter->convert(source, *output, error)) << error;
    return output;
}

// Largest absolute sample over the half-open range [from, to).
float peakOf(const float* samples, std::uint32_t from, std::uint32_t to)
{
    float peak = 0.0f;
    for (std::uint32_t i = from; i < to; ++i)
        peak = std::max(peak, std::fabs(samples[i]));
    return peak;
}

TEST(AudioConverter, MonoGoesUnchangedIntoBothChannels)
{
    auto mono = makeSine(AudioFormat::standard(44100.0, 1), 2000, 500.0);
    auto stereo = convert(*mono, AudioFormat::standard(44100.0, 2));
    ASSERT_EQ(stereo->frameLength(), 2000u);
    for (std::uint32_t i = 0; i < 2000; ++i) {
        ASSERT_EQ(stereo->floatChannelData()[0][i], mono->floatChannelData()[0][i]) << i;
        // Channel 1 must equal the mono input exactly, not a scaled copy of it.
        ASSERT_EQ(stereo->floatChannelData()[1][i], mono->floatChannelData()[0][i]) << i;
    }
}

TEST(AudioConverter, AtOneRateFloatsKeepEverySampleWhateverTheChannelsAndRoom)
{
    struct Case {
        std::uint32_t in, out, capacity;
    };
    constexpr std::uint32_t frames = 3000;
    // The cases cover upmixing, same width, dropping a third channel, stereo to mono, too little
    // room (1000 of 3000 frames), one output channel with no source, and room well beyond the
    // flush.
    for (const Case& check : {Case{1, 2, frames}, Case{2, 2, frames}, Case{3, 2, frames}, Case{2, 1, frames},
                              Case{1, 2, 1000}, Case{2, 3, 5000}, Case{1, 1, frames + 70000}}) {
        SCOPED_TRACE(std::to_string(check.in) + " to " + std::to_string(check.out) + " channels, room " +
                     std::to_string(check.capacity));
        auto source = makeSine(AudioFormat::standard(44100.0, check.in), frames, 700.0);
        auto converter = AudioConverter::make(source->format(), AudioFormat::standard(44100.0, check.out));
        ASSERT_NE(converter, nullptr);
        auto output = PCMBuffer::make(converter->outputFormat(), check.capacity);
        std::string error;
        ASSERT_TRUE(converter->convert(*source, *output, error)) << error;
        // Past the input, the flush's silence up to the room or 64 blocks of 1024.
        ASSERT_EQ(output->frameLength(), std::min(check.capacity, frames + 64 * 1024));
        for (std::uint32_t c = 0; c < check.out; ++c) {
            // A mono input feeds every output channel, and other inputs map channel to channel.
            // Output channels past the input's count have no source (nullptr) and must be silent.
            // For example, in 2 to 3, channel 2 must be all zeros.
            const float* from = check.in == 1  ? source->floatChannelData()[0]
                                : c < check.in ? source->floatChannelData()[c]
                                               : nullptr;
            // Frames past the source's 3000 must be exact zeros from the flush.
            for (std::uint32_t i = 0; i < output->frameLength(); ++i)
                ASSERT_EQ(output->floatChannelData()[c][i], from && i < frames ? from[i] : 0.0f)
                    << "channel " << c << " frame " << i;
        }
    }
}

TEST(AudioConverter, MonoKeepsItsLevelWhenResampled)
{
    // 4410 frames at 22050 is 0.2 s, which becomes 9600 frames at 48000, so the peak range 1000 to
    // 8000 lies inside the output.
    auto mono = makeSine(AudioFormat::standard(22050.0, 1), 4410, 300.0);
    auto stereo = convert(*mono, AudioFormat::standard(48000.0, 2));
    const float* left = stereo->floatChannelData()[0];
    const float* right = stereo->floatChannelData()[1];
    for (std::uint32_t i = 0; i < stereo->frameLength(); ++i)
        ASSERT_EQ(left[i], right[i]) << i;
    // Not 3 dB down (0.57): the sine's full 0.8.
    EXPECT_NEAR(peakOf(left, 1000, 8000), 0.8f, 0.01f);
}

TEST(AudioConverter, StereoChannelsStayApart)
{
    auto source = makeSine(AudioFormat::standard(48000.0, 2), 4800, 400.0);
    auto output = convert(*source, AudioFormat::standard(44100.0, 2));
    // The source channels were made at 0.8 and 0.5. Keeping those peaks after resampling shows
    // neither channel leaked into the other.
    EXPECT_NEAR(peakOf(output->floatChannelData()[0], 500, 4000), 0.8f, 0.01f);
    EXPECT_NEAR(peakOf(output->floatChannelData()[1], 500, 4000), 0.5f, 0.01f);
}

TEST(AudioConverter, OutputLengthFollowsTheRateRatio)
{
    struct Case {
        double from;
        double to;
        std::uint32_t frames;
        std::uint32_t expected;
    };
    // Each expected length is frames times to divided by from, truncated. For example, 3 frames
    // from 8000 to 44100 give 16.5375, which becomes 16. 96000 frames from 96000 to 44100 give
    // exactly 44100.
    const Case cases[] = {
        {22050.0, 44100.0, 1000, 2000}, {48000.0, 44100.0, 4800, 4410}, {44100.0, 48000.0, 441, 480},
        {8000.0, 44100.0, 3, 16},       {44100.0, 44100.0, 777, 777},   {96000.0, 44100.0, 96000, 44100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to << ", " << c.frames << " frames");
        auto source = makeSine(AudioFormat::standard(c.from, 1), c.frames, 200.0);
        auto output = convert(*source, AudioFormat::standard(c.to, 2));
        EXPECT_EQ(output->frameLength(), c.expected);
    }
}

TEST(AudioConverter, IntegerSamplesBecomeFloats)
{
    auto source = PCMBuffer::make(AudioFormat(44100.0, 1, CommonFormat::int16), 4);
    source->setFrameLength(4);
    // 16384 and -16384 are expected to come out as exactly 0.5 and -0.5.
    const std::int16_t values[] = {16384, -16384, 32767, 0};
    std::copy(values, values + 4, source->int16ChannelData()[0]);
    auto output = convert(*source, AudioFormat::standard(44100.0, 2));
    ASSERT_EQ(output->frameLength(), 4u);
    // Reading channel 1 also shows that the mono input reached the second output channel.
    EXPECT_FLOAT_EQ(output->floatChannelData()[1][0], 0.5f);
    EXPECT_FLOAT_EQ(output->floatChannelData()[1][1], -0.5f);
}

TEST(AudioConverter, RefusesInvalidFormatsAndMismatchedBuffers)
{
    // An AudioFormat built with no arguments is refused when the converter is made.
    EXPECT_EQ(AudioConverter::make(AudioFormat(), AudioFormat::standard(44100.0, 2)), nullptr);
    auto converter = AudioConverter::make(AudioFormat::standard(44100.0, 1), AudioFormat::standard(44100.0, 2));
    // A 48000 input does not match the converter's 44100 source format, so convert must fail and
    // explain why in error.
    auto wrongInput = PCMBuffer::make(AudioFormat::standard(48000.0, 1), 10);
    auto output = PCMBuffer::make(AudioFormat::standard(44100.0, 2), 10);
    std::string error;
    EXPECT_FALSE(converter->convert(*wrongInput, *output, error));
    EXPECT_FALSE(error.empty());
}

// Two conversions of the same source through one converter must match sample for sample. Nothing
// left over from the first run may change the second.
TEST(AudioConverter, EachConversionStartsAfresh)
{
    auto source = makeSine(AudioFormat::standard(48000.0, 1), 4800, 400.0);
    auto converter = AudioConverter::make(source->format(), AudioFormat::standard(44100.0, 2));
    auto first = PCMBuffer::make(AudioFormat::standard(44100.0, 2), 4410);
    auto second = PCMBuffer::make(AudioFormat::standard(44100.0, 2), 4410);
    std::string error;
    ASSERT_TRUE(converter->convert(*source, *first, error));
    ASSERT_TRUE(converter->convert(*source, *second, error));
    for (std::uint32_t i = 0; i < 4410; ++i)
        ASSERT_EQ(first->floatChannelData()[0][i], second->floatChannelData()[0][i]) << i;
}

} // namespace
} // namespace tactivo::platform
