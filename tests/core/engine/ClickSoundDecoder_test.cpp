/*
 * Drives ClickSoundDecoder end to end on float WAV fixtures written to a temporary folder. Each
 * test writes a click, decodes it and checks the resulting buffer and, where relevant, the exact
 * console lines. The decoder's output depends on the global sample rate, so the fixture resets it
 * to 44100 Hz before every test, and some tests change it afterwards. Together the cases pin down
 * trimming of the quiet lead-in, optional normalisation, the closing fade, the long-sound
 * exemption, resampling, failures and background decoding.
 */
#include "core/engine/ClickSoundDecoder.h"

#include "core/engine/GlobalSampleRate.h"
#include "core/storage/StorageFiles.h"
#include "platform/foundation/ConsoleCapture.h"
#include "tests/platform/audio/AudioFixtureWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <future>

namespace tactivo {
namespace {

using platform::AudioFormat;
using platform::ConsoleCapture;
using platform::PCMBuffer;
using tactivo::testing::fixtureKind;
using tactivo::testing::TemporaryFolder;
using tactivo::testing::writeAudioFixture;

constexpr double pi = 3.14159265358979323846;

// silenceFrames of silence, then a 1 kHz tone of the given level for
// toneFrames, optionally ending on a held value.
std::vector<float> click(std::size_t silenceFrames, std::size_t toneFrames, float level, int rate,
                         std::optional<float> heldEnd = std::nullopt)
{
    // The tone is a cosine, so its first sample equals level exactly and becomes the first frame
    // once the silence is trimmed. A default ending adds one zero frame, so click(300, 2000, ...)
    // writes 2301 frames.
    std::vector<float> samples(silenceFrames, 0.0f);
    for (std::size_t i = 0; i < toneFrames; ++i)
        samples.push_back(level * static_cast<float>(std::cos(2.0 * pi * 1000.0 * static_cast<double>(i) / rate)));
    if (heldEnd)
        samples.insert(samples.end(), 1000, *heldEnd);
    else
        samples.push_back(0.0f);
    return samples;
}

class ClickSoundDecoderTest : public ::testing::Test {
protected:
    void SetUp() override { setGlobalSampleRate(44100.0); }

    std::filesystem::path write(const std::string& name, const std::vector<float>& samples, int rate = 44100)
    {
        auto path = folder / name;
        writeAudioFixture(path, fixtureKind("wav float"), {samples}, rate);
        return path;
    }

    TemporaryFolder folder;
};

TEST_F(ClickSoundDecoderTest, TrimsTheLeadInAndNormalises)
{
    auto path = write("click.wav", click(300, 2000, 0.5f, 44100));
    // Trimming the 300 silent frames leaves 2001. Normalising raises the 0.5 first sample to 1.0,
    // and the mono source is duplicated into both stereo channels.
    auto buffer = ClickSoundDecoder::decodeClickSoundSynchronously(path, true);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->format(), AudioFormat::standard(44100.0, 2));
    EXPECT_EQ(buffer->frameLength(), 2001u);
    const float* left = buffer->floatChannelData()[0];
    const float* right = buffer->floatChannelData()[1];
    EXPECT_FLOAT_EQ(left[0], 1.0f);
    for (std::uint32_t i = 0; i < buffer->frameLength(); ++i)
        ASSERT_EQ(left[i], right[i]) << i;
}

TEST_F(ClickSoundDecoderTest, WithoutNormalisingKeepsTheLevel)
{
    auto path = write("click.wav", click(300, 2000, 0.5f, 44100));
    auto buffer = ClickSoundDecoder::decodeClickSoundSynchronously(path, false);
    ASSERT_NE(buffer, nullptr);
    EXPECT_FLOAT_EQ(buffer->floatChannelData()[0][0], 0.5f);
}

TEST_F(ClickSoundDecoderTest, ConvertsToTheGlobalRate)
{
    setGlobalSampleRate(48000.0);
    auto path = write("click.wav", click(0, 22050, 0.5f, 22050), 22050);
    auto buffer = ClickSoundDecoder::decodeClickSoundSynchronously(path, true);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->format(), AudioFormat::standard(48000.0, 2));
    // 22051 frames at 22050 Hz; the leading frames quieter than the
    // threshold after resampling are cut.
    EXPECT_NEAR(static_cast<double>(buffer->frameLength()), 48002.0, 4.0);
    EXPECT_GT(std::fabs(buffer->floatChannelData()[0][0]), ClickSoundDecoder::silenceThreshold);
}

TEST_F(ClickSoundDecoderTest, FadesOnlyASoundThatEndsAboveTheThreshold)
{
    struct Case {
        const char* name;
        std::optional<float> heldEnd;
        bool faded;
    };
    // A positive 0.5 ending is faded but -0.5 is not, so the end is compared by its signed value.
    // A value equal to the 0.01 threshold is not faded either.
    const Case cases[] = {
        {"ends high", 0.5f, true},
        {"ends low", -0.5f, false},
        {"ends at the threshold", 0.01f, false},
        {"ends at zero", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = write("end.wav", click(0, 3000, 0.5f, 44100, c.heldEnd));
        auto buffer = ClickSoundDecoder::decodeClickSoundSynchronously(path, false);
        ASSERT_NE(buffer, nullptr);
        const float* left = buffer->floatChannelData()[0];
        const std::uint32_t last = buffer->frameLength() - 1;
        const float original = c.heldEnd.value_or(0.0f);
        if (c.faded) {
            // The last 0.02 s fall by a twenty-fifth per 882 gain steps; the
            // gain steps once per channel, so twice per stereo frame.
            const double lastGain = std::exp(-3.2188758248682006 * (2 * 881 - 1) / 882.0);
            EXPECT_NEAR(left[last], original * lastGain, 1e-5);
            EXPECT_LT(left[last - 880], original);
            // The frame before the fade keeps the held value exactly.
            EXPECT_EQ(left[last - 881], original);
        } else {
            EXPECT_EQ(left[last], original);
        }
    }
}

TEST_F(ClickSoundDecoderTest, LongSoundIsOnlyTrimmed)
{
    // About 11 s of held tone exceeds longSoundLimit, so the decoder only drops the 100 silent
    // frames. The first sample stays 0.5 even though normalising is requested, and the last keeps
    // 0.5 with no fade.
    std::vector<float> samples = click(100, 44100 * 11, 0.5f, 44100, 0.5f);
    auto path = write("long.wav", samples);
    auto buffer = ClickSoundDecoder::decodeClickSoundSynchronously(path, true);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->frameLength(), samples.size() - 100);
    EXPECT_GT(buffer->frameLength(), ClickSoundDecoder::longSoundLimit());
    EXPECT_FLOAT_EQ(buffer->floatChannelData()[0][0], 0.5f);
    EXPECT_EQ(buffer->floatChannelData()[0][buffer->frameLength() - 1], 0.5f);
}

TEST_F(ClickSoundDecoderTest, PureSilenceGivesAnEmptyBuffer)
{
    // Every sample, 0.005, is below the threshold, so trimming removes all frames but still
    // returns a stereo buffer at the global rate.
    auto path = write("silence.wav", std::vector<float>(4000, 0.005f));
    auto buffer = ClickSoundDecoder::decodeClickSoundSynchronously(path, true);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->frameLength(), 0u);
    EXPECT_EQ(buffer->format(), AudioFormat::standard(44100.0, 2));
}

TEST_F(ClickSoundDecoderTest, PrintsEachStep)
{
    auto path = write("my click.wav", click(300, 1999, 0.5f, 44100));
    ConsoleCapture capture;
    ASSERT_NE(ClickSoundDecoder::decodeClickSoundSynchronously(path, true), nullptr);
    // The capacity is 300 + 1999 + 1 = 2300 frames. The last line reports the cut count and gives
    // the file as a URL, with the space percent-encoded.
    const std::vector<std::string> expected = {
        "File format: ",
        "1 ch, 44100 Hz, Float32, non-inter",
        "Getting buffer for sample rate: 44100.0",
        "Frame capacity: 2300.0 -- 2300 44100.0",
        "Successfully converted: 2300 to 2 ch, 44100 Hz, Float32, non-inter",
        "Would cut 300 from " + StorageFiles::fileURLString(path),
    };
    EXPECT_EQ(capture.lines(), expected);
    EXPECT_NE(capture.lines().back().find("my%20click.wav"), std::string::npos);
}

TEST_F(ClickSoundDecoderTest, ResampledSoundPrintsItsCapacityAndAbsoluteURL)
{
    setGlobalSampleRate(48000.0);
    write("slow click.wav", click(300, 1999, 0.5f, 22050), 22050);
    ConsoleCapture capture;
    // Reached by a relative path, as a relative resources folder gives it.
    const auto previous = std::filesystem::current_path();
    // The working directory is restored right after decoding so later tests do not inherit it.
    std::filesystem::current_path(folder.path());
    auto buffer = ClickSoundDecoder::decodeClickSoundSynchronously("slow click.wav", true);
    std::filesystem::current_path(previous);
    ASSERT_NE(buffer, nullptr);
    // Capacity scales by the rate ratio, 2300 × 48000 / 22050 ≈ 5006.8, and the converted count
    // truncates to 5006.
    const std::vector<std::string> expected = {
        "File format: ",
        "1 ch, 22050 Hz, Float32, non-inter",
        "Getting buffer for sample rate: 48000.0",
        "Frame capacity: 5006.802721088436 -- 2300 22050.0",
        "Successfully converted: 5006 to 2 ch, 48000 Hz, Float32, non-inter",
    };
    const std::vector<std::string> lines = capture.lines();
    // The cut count after resampling is not fixed here, so the last line is checked only by its
    // prefix and by its " from " plus absolute URL suffix.
    ASSERT_EQ(lines.size(), expected.size() + 1);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.end() - 1), expected);
    const std::string url = StorageFiles::fileURLString(std::filesystem::absolute(folder / "slow click.wav"));
    const std::string& last = lines.back();
    EXPECT_EQ(last.substr(0, 10), "Would cut ");
    ASSERT_GT(last.size(), url.size());
    EXPECT_EQ(last.substr(last.size() - url.size() - 6), " from " + url);
}

TEST_F(ClickSoundDecoderTest, UnreadableFileGivesNoBuffer)
{
    // A file holding text and a missing file both give nullptr without printing anything.
    std::ofstream(folder / "words.wav") << "not a sound";
    ConsoleCapture capture;
    EXPECT_EQ(ClickSoundDecoder::decodeClickSoundSynchronously(folder / "words.wav", true), nullptr);
    EXPECT_EQ(ClickSoundDecoder::decodeClickSoundSynchronously(folder / "missing.wav", true), nullptr);
    EXPECT_TRUE(capture.lines().empty());
}

TEST_F(ClickSoundDecoderTest, BackgroundDecodingCompletesEitherWay)
{
    auto good = write("click.wav", click(10, 2000, 0.5f, 44100));
    std::promise<std::shared_ptr<PCMBuffer>> goodResult;
    std::promise<std::shared_ptr<PCMBuffer>> badResult;
    // Each callback fulfils a promise, so the test blocks on get() until both decodes finish; the
    // missing file still calls back, with nullptr.
    ClickSoundDecoder::decodeClickSound(good, true, [&](auto buffer) { goodResult.set_value(buffer); });
    ClickSoundDecoder::decodeClickSound(folder / "missing.wav", true,
                                        [&](auto buffer) { badResult.set_value(buffer); });
    auto buffer = goodResult.get_future().get();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->frameLength(), 2001u);
    EXPECT_EQ(badResult.get_future().get(), nullptr);
}

TEST_F(ClickSoundDecoderTest, UnusableGlobalRateFailsTheConversion)
{
    auto path = write("click.wav", click(0, 1000, 0.5f, 44100));
    // The rate is set after the fixture is written, so the file itself is valid. A 0 Hz target
    // fails format creation, and the decoder returns null after two error lines.
    setGlobalSampleRate(0.0);
    ConsoleCapture capture;
    EXPECT_EQ(ClickSoundDecoder::decodeClickSoundSynchronously(path, true), nullptr);
    const std::vector<std::string> expected = {
        "File format: ",
        "1 ch, 44100 Hz, Float32, non-inter",
        "Getting buffer for sample rate: 0.0",
        "Couldn't create new format",
        "Couldn't format...",
    };
    EXPECT_EQ(capture.lines(), expected);
}

TEST_F(ClickSoundDecoderTest, ConversionToNothingFails)
{
    // A zero-capacity source converts to zero frames; the success line is still printed, but the
    // result is nullptr.
    auto empty = PCMBuffer::make(AudioFormat::standard(44100.0, 1), 0);
    ConsoleCapture capture;
    EXPECT_EQ(ClickSoundDecoder::convertToClickFormat(*empty), nullptr);
    EXPECT_EQ(capture.lines().back(), "Successfully converted: 0 to 2 ch, 44100 Hz, Float32, non-inter");
}

} // namespace
} // namespace tactivo
