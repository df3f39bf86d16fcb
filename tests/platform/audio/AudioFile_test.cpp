#include "platform/audio/AudioFile.h"

#include "tests/platform/audio/AudioFixtureWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace tactivo::platform {
namespace {

using tactivo::testing::AudioFixtureKind;
using tactivo::testing::fixtureKind;
using tactivo::testing::importKinds;
using tactivo::testing::TemporaryFolder;
using tactivo::testing::writeAudioFixture;

constexpr double pi = 3.14159265358979323846;

std::vector<float> sine(double frequency, double amplitude, std::size_t frames, int rate)
{
    std::vector<float> samples(frames);
    for (std::size_t i = 0; i < frames; ++i)
        samples[i] = static_cast<float>(amplitude * std::sin(2.0 * pi * frequency * static_cast<double>(i) / rate));
    return samples;
}

double rms(const float* samples, std::size_t count)
{
    double sum = 0.0;
    for (std::size_t i = 0; i < count; ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    return std::sqrt(sum / static_cast<double>(count));
}

std::shared_ptr<PCMBuffer> readWhole(AudioFile& file)
{
    auto buffer = PCMBuffer::make(file.processingFormat(), static_cast<std::uint32_t>(file.length()));
    std::string error;
    EXPECT_TRUE(file.read(*buffer, error)) << error;
    return buffer;
}

TEST(AudioFile, ReadsEveryImportFormat)
{
    TemporaryFolder folder;
    const int rate = 44100;
    const std::size_t frames = 11025;
    const std::vector<std::vector<float>> source = {sine(440.0, 0.5, frames, rate), sine(660.0, 0.25, frames, rate)};
    for (const AudioFixtureKind& kind : importKinds()) {
        SCOPED_TRACE(kind.name);
        const auto path = folder / (std::string("sound ") + kind.name + kind.extension);
        writeAudioFixture(path, kind, source, rate);
        std::string error;
        auto file = AudioFile::open(path, error);
        ASSERT_NE(file, nullptr) << error;
        EXPECT_EQ(file->processingFormat(), AudioFormat::standard(rate, 2));
        auto buffer = readWhole(*file);
        const float* left = buffer->floatChannelData()[0];
        const float* right = buffer->floatChannelData()[1];
        if (kind.lossless) {
            ASSERT_EQ(file->length(), static_cast<std::int64_t>(frames));
            for (std::size_t i = 0; i < frames; ++i) {
                ASSERT_NEAR(left[i], source[0][i], 1.0 / 16384) << i;
                ASSERT_NEAR(right[i], source[1][i], 1.0 / 16384) << i;
            }
        } else {
            // Encoders pad; the decoded length stays within a couple of codec frames.
            EXPECT_NEAR(static_cast<double>(file->length()), static_cast<double>(frames), 2400.0);
            std::size_t middle = std::min<std::size_t>(frames, buffer->frameLength()) / 2;
            EXPECT_NEAR(rms(left + middle / 2, middle), 0.5 / std::sqrt(2.0), 0.03);
            EXPECT_NEAR(rms(right + middle / 2, middle), 0.25 / std::sqrt(2.0), 0.03);
        }
    }
}

TEST(AudioFile, MonoAndOtherRatesKeepTheirShape)
{
    TemporaryFolder folder;
    const auto path = folder / "mono.wav";
    writeAudioFixture(path, fixtureKind("wav"), {sine(300.0, 0.7, 1000, 22050)}, 22050);
    std::string error;
    auto file = AudioFile::open(path, error);
    ASSERT_NE(file, nullptr) << error;
    EXPECT_EQ(file->processingFormat(), AudioFormat::standard(22050.0, 1));
    EXPECT_EQ(file->length(), 1000);
}

TEST(AudioFile, ReadsInPiecesFromItsPosition)
{
    TemporaryFolder folder;
    const auto path = folder / "ramp.wav";
    std::vector<float> ramp(1000);
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<float>(i) / 1000.0f;
    writeAudioFixture(path, fixtureKind("wav float"), {ramp}, 48000);
    std::string error;
    auto file = AudioFile::open(path, error);
    ASSERT_NE(file, nullptr) << error;
    auto piece = PCMBuffer::make(file->processingFormat(), 600);
    ASSERT_TRUE(file->read(*piece, error));
    EXPECT_EQ(piece->frameLength(), 600u);
    ASSERT_TRUE(file->read(*piece, error));
    EXPECT_EQ(piece->frameLength(), 400u);
    EXPECT_EQ(piece->floatChannelData()[0][0], 0.6f);
    EXPECT_EQ(file->framePosition(), 1000);

    auto wrongFormat = PCMBuffer::make(AudioFormat::standard(48000.0, 2), 10);
    EXPECT_FALSE(file->read(*wrongFormat, error));
}

void writeBytes(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(AudioFile, RefusesWhatIsNotAnAudioFile)
{
    TemporaryFolder folder;
    writeBytes(folder / "text.wav", "This is not a sound, only some words.\n");
    // A picture FFmpeg could open, but not as audio.
    writeBytes(folder / "image.wav", std::string("P6\n2 2\n255\n") + std::string(12, '\x7f'));
    writeBytes(folder / "subtitles.mp3", "1\n00:00:01,000 --> 00:00:02,000\nHello\n\n");
    writeBytes(folder / "empty.caf", "");
    // A list naming another file that is a sound: the list itself is no sound.
    writeAudioFixture(folder / "segment.wav", fixtureKind("wav"), {sine(440.0, 0.5, 500, 44100)}, 44100);
    writeBytes(folder / "list.wav", "ffconcat version 1.0\nfile segment.wav\n");
    std::filesystem::create_directory(folder / "folder.wav");
    for (const char* name :
         {"text.wav", "image.wav", "subtitles.mp3", "empty.caf", "list.wav", "folder.wav", "missing.wav"}) {
        SCOPED_TRACE(name);
        std::string error;
        EXPECT_EQ(AudioFile::open(folder / name, error), nullptr);
        EXPECT_FALSE(error.empty());
    }
}

TEST(AudioFile, TruncatedFilesGiveErrors)
{
    TemporaryFolder folder;
    const std::vector<std::vector<float>> source = {sine(440.0, 0.5, 44100, 44100)};
    struct Case {
        const char* kind;
        std::uintmax_t keptBytes; // 0: half the file
    };
    // An MPEG-4 file keeps its index at the end; a WAV cut inside its header
    // has no audio description left.
    for (const Case& c : {Case{"m4a", 0}, Case{"wav", 30}, Case{"caf", 40}}) {
        SCOPED_TRACE(c.kind);
        const auto& kind = fixtureKind(c.kind);
        const auto path = folder / (std::string("cut") + kind.extension);
        writeAudioFixture(path, kind, source, 44100);
        std::uintmax_t size = std::filesystem::file_size(path);
        std::filesystem::resize_file(path, c.keptBytes == 0 ? size / 2 : c.keptBytes);
        std::string error;
        EXPECT_EQ(AudioFile::open(path, error), nullptr);
        EXPECT_FALSE(error.empty());
    }
}

TEST(AudioFile, AudioCutShortInItsDataKeepsWhatIsThere)
{
    TemporaryFolder folder;
    const auto path = folder / "short.wav";
    writeAudioFixture(path, fixtureKind("wav"), {sine(440.0, 0.5, 1000, 44100)}, 44100);
    std::filesystem::resize_file(path, std::filesystem::file_size(path) - 1000);
    std::string error;
    auto file = AudioFile::open(path, error);
    ASSERT_NE(file, nullptr) << error;
    EXPECT_EQ(file->length(), 500);
}

TEST(AudioFile, RefusesOversizedFiles)
{
    TemporaryFolder folder;
    // Too many bytes: a sparse file, so nothing is really written.
    const auto large = folder / "large.wav";
    writeAudioFixture(large, fixtureKind("wav"), {sine(440.0, 0.5, 100, 44100)}, 44100);
    std::filesystem::resize_file(large, AudioFile::maxFileBytes + 1);
    std::string error;
    EXPECT_EQ(AudioFile::open(large, error), nullptr);
    EXPECT_EQ(error, "file too large");

    // Too long: a small file that decodes to more than the longest allowed sound.
    const auto longFile = folder / "long.wav";
    const int rate = 8000;
    std::vector<float> silence(static_cast<std::size_t>(AudioFile::maxDurationSeconds * rate) + rate, 0.0f);
    writeAudioFixture(longFile, fixtureKind("wav"), {silence}, rate);
    EXPECT_EQ(AudioFile::open(longFile, error), nullptr);
    EXPECT_EQ(error, "audio too long");
}

TEST(AudioFile, NameWithAColonStaysALocalFile)
{
    TemporaryFolder folder;
    std::filesystem::create_directory(folder / "http:");
    const auto path = folder / "http:" / "beat.wav";
    writeAudioFixture(path, fixtureKind("wav"), {sine(440.0, 0.5, 500, 44100)}, 44100);
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(folder.path());
    std::string error;
    auto file = AudioFile::open(std::filesystem::path("http:") / "beat.wav", error);
    std::filesystem::current_path(previous);
    ASSERT_NE(file, nullptr) << error;
    EXPECT_EQ(file->length(), 500);
}

} // namespace
} // namespace tactivo::platform
