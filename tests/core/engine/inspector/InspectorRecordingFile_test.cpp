/*
 * Checks creating and writing InspectorRecordingFile in temporary folders. create must make a new
 * file that only its owner can read and write, and fail with a message on any path that already
 * names something, symlinks included, or on a format without channels. write converts buffers of
 * another rate or channel count, checked by reading the file back and comparing its length and the
 * tone's zero crossings.
 */
#include "core/engine/inspector/InspectorRecordingFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sys/stat.h>

#include "platform/audio/AudioFile.h"
#include "tests/support/TemporaryFolder.h"

namespace tactivo {
namespace {

namespace fs = std::filesystem;
using platform::AudioFormat;

// Every channel holds the same sine of amplitude 0.5.
std::shared_ptr<platform::PCMBuffer> sine(double rate, std::uint32_t channels, std::uint32_t frames, double frequency)
{
    auto buffer = platform::PCMBuffer::make(AudioFormat::standard(rate, channels), frames);
    buffer->setFrameLength(frames);
    for (std::uint32_t c = 0; c < channels; ++c)
        for (std::uint32_t i = 0; i < frames; ++i)
            buffer->floatChannelData()[c][i] =
                static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * frequency * i / rate));
    return buffer;
}

// A failed open is recorded as a test failure and yields no channels.
std::vector<std::vector<float>> readAll(const fs::path& path)
{
    std::string error;
    auto file = platform::AudioFile::open(path, error);
    EXPECT_TRUE(file) << error;
    if (!file)
        return {};
    auto buffer = platform::PCMBuffer::make(file->processingFormat(), static_cast<std::uint32_t>(file->length()));
    EXPECT_TRUE(file->read(*buffer, error)) << error;
    std::vector<std::vector<float>> result;
    for (std::uint32_t c = 0; c < file->processingFormat().channelCount(); ++c)
        result.emplace_back(buffer->floatChannelData()[c], buffer->floatChannelData()[c] + buffer->frameLength());
    return result;
}

// Upward crossings of zero: the tone's pitch, whatever the rate.
int upwardCrossings(const std::vector<float>& samples)
{
    int count = 0;
    for (std::size_t i = 1; i < samples.size(); ++i)
        count += samples[i - 1] < 0.0f && samples[i] >= 0.0f;
    return count;
}

TEST(InspectorRecordingFile, IsMadeOnlyWhereNothingStoodAndOnlyForItsOwner)
{
    testing::TemporaryFolder folder;
    ::umask(022);
    std::string error;
    auto made = InspectorRecordingFile::create(folder / "made.caf", AudioFormat::standard(48000.0, 2), error);
    ASSERT_TRUE(made) << error;
    struct stat status { };
    // lstat checks the path itself rather than a link's target.
    ASSERT_EQ(::lstat((folder / "made.caf").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);

    std::ofstream(folder / "victim") << "keep";
    fs::create_symlink(folder / "victim", folder / "link.caf");
    fs::create_symlink(folder / "absent", folder / "dangling.caf");
    std::ofstream(folder / "existing.caf") << "old";
    // Each name exists already: a link to a file, a link to nothing, a plain file and the file
    // made above.
    for (const char* name : {"link.caf", "dangling.caf", "existing.caf", "made.caf"}) {
        SCOPED_TRACE(name);
        error.clear();
        EXPECT_FALSE(InspectorRecordingFile::create(folder / name, AudioFormat::standard(48000.0, 1), error));
        EXPECT_FALSE(error.empty());
    }
    // The dangling link's target must not be created, and the linked file keeps its content.
    EXPECT_FALSE(fs::exists(folder / "absent"));
    std::ifstream victim(folder / "victim");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(victim), {}), "keep");
}

TEST(InspectorRecordingFile, RefusesFormatsItCannotHold)
{
    testing::TemporaryFolder folder;
    std::string error;
    // A refused create leaves no file behind.
    EXPECT_FALSE(InspectorRecordingFile::create(folder / "a.caf", AudioFormat(), error));
    EXPECT_FALSE(InspectorRecordingFile::create(folder / "b.caf", AudioFormat::standard(48000.0, 0), error));
    EXPECT_FALSE(fs::exists(folder / "a.caf"));
}

// A buffer in another shape than the file is converted: same duration and
// pitch, every channel of the file filled.
TEST(InspectorRecordingFile, BuffersInAnotherFormatKeepTheirSpeed)
{
    struct Case {
        double bufferRate;
        std::uint32_t bufferChannels;
        double fileRate;
        std::uint32_t fileChannels;
    };
    const Case cases[] = {
        {48000.0, 1, 48000.0, 2},
        {44100.0, 2, 48000.0, 2},
        {24000.0, 1, 48000.0, 1},
        {48000.0, 2, 44100.0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bufferRate) + " " + std::to_string(c.bufferChannels));
        testing::TemporaryFolder folder;
        std::string error;
        auto file =
            InspectorRecordingFile::create(folder / "r.caf", AudioFormat::standard(c.fileRate, c.fileChannels), error);
        ASSERT_TRUE(file) << error;
        // One second of 441 Hz in ten buffers.
        auto tone = sine(c.bufferRate, c.bufferChannels, static_cast<std::uint32_t>(c.bufferRate), 441.0);
        const std::uint32_t part = tone->frameLength() / 10;
        for (std::uint32_t k = 0; k < 10; ++k) {
            auto piece = platform::PCMBuffer::make(tone->format(), part);
            piece->setFrameLength(part);
            for (std::uint32_t ch = 0; ch < c.bufferChannels; ++ch)
                std::copy_n(tone->floatChannelData()[ch] + k * part, part, piece->floatChannelData()[ch]);
            ASSERT_TRUE(file->write(*piece, error)) << error;
        }
        const auto channels = readAll(folder / "r.caf");
        ASSERT_EQ(channels.size(), c.fileChannels);
        // One second at the file's rate within 0.2 percent, for 48000 within 96 frames.
        EXPECT_NEAR(static_cast<double>(channels[0].size()), c.fileRate, c.fileRate * 0.002);
        for (const auto& channel : channels)
            EXPECT_NEAR(upwardCrossings(channel), 441, 2);
    }
}

} // namespace
} // namespace tactivo
