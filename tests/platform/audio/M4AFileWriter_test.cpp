#include "platform/audio/M4AFileWriter.h"

#include "platform/audio/AudioFile.h"
#include "platform/audio/AudioFileWriter.h"
#include "tests/platform/audio/ImpulseSource.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>

namespace tactivo::platform {
namespace {

using testing::beatPositions;
using testing::onsets;
using testing::TemporaryFolder;

// 2-channel clicks as the export renders them: a short decaying 2 kHz burst
// at each beat of a 120 bpm metronome.
std::vector<std::int64_t> writeClicks(const std::filesystem::path& path, double rate, std::int64_t frames)
{
    auto positions = beatPositions(120, rate, frames - 2000);
    std::vector<float> samples(static_cast<std::size_t>(frames), 0.0f);
    for (std::int64_t position : positions)
        for (int i = 0; i < 400; ++i)
            samples[position + i] =
                static_cast<float>(0.8 * std::exp(-i / 120.0) * std::cos(2 * M_PI * 2000.0 * i / rate));
    std::string error;
    auto writer = AudioFileWriter::create(path, AudioFileWriter::Container::caf, rate, 2, error);
    const float* channels[] = {samples.data(), samples.data()};
    EXPECT_TRUE(writer && writer->write(channels, 2, static_cast<std::uint32_t>(frames), error)) << error;
    EXPECT_TRUE(writer->finish(error)) << error;
    return positions;
}

std::string headBytes(const std::filesystem::path& path, std::size_t count)
{
    std::ifstream file(path, std::ios::binary);
    std::string bytes(count, '\0');
    file.read(bytes.data(), static_cast<std::streamsize>(count));
    return bytes;
}

TEST(M4AFileWriter, DecodesToTheSameClicksWithoutPrimingOffset)
{
    for (double rate : {44100.0, 48000.0}) {
        SCOPED_TRACE(rate);
        TemporaryFolder folder;
        const auto frames = static_cast<std::int64_t>(rate * 3);
        auto positions = writeClicks(folder / "Tactivo Export.caf", rate, frames);
        std::string error;
        ASSERT_TRUE(M4AFileWriter::write(folder / "Tactivo Export.caf", folder / "out.m4a", error)) << error;
        EXPECT_EQ(headBytes(folder / "out.m4a", 12).substr(4), "ftypM4A ");

        auto file = AudioFile::open(folder / "out.m4a", error);
        ASSERT_TRUE(file) << error;
        EXPECT_EQ(file->processingFormat().sampleRate(), rate);
        EXPECT_EQ(file->processingFormat().channelCount(), 2u);
        // The edit list trims the priming; at most the last AAC frame's padding may remain.
        EXPECT_GE(file->length(), frames);
        EXPECT_LE(file->length(), frames + 1024);
        auto buffer = PCMBuffer::make(file->processingFormat(), static_cast<std::uint32_t>(file->length()));
        ASSERT_TRUE(file->read(*buffer, error));
        for (std::uint32_t channel : {0u, 1u}) {
            auto found = onsets(buffer->floatChannelData()[channel], file->length(), 0.25f, 2000);
            ASSERT_EQ(found.size(), positions.size());
            for (std::size_t i = 0; i < found.size(); ++i)
                EXPECT_NEAR(static_cast<double>(found[i]), static_cast<double>(positions[i]), 2.0) << i;
        }
        // The first click's peak is kept within the encoder's tolerance.
        float peak = 0.0f;
        for (int i = 0; i < 400; ++i)
            peak = std::max(peak, std::fabs(buffer->floatChannelData()[0][positions[1] + i]));
        EXPECT_NEAR(peak, 0.8f, 0.1f);
    }
}

TEST(M4AFileWriter, AFailedExportLeavesNothingUnderTheFinalName)
{
    TemporaryFolder folder;
    std::string error;
    EXPECT_FALSE(M4AFileWriter::write(folder / "missing.caf", folder / "out.m4a", error));
    EXPECT_FALSE(error.empty());
    {
        std::ofstream notAudio(folder / "broken.caf");
        notAudio << "not a caf file";
    }
    EXPECT_FALSE(M4AFileWriter::write(folder / "broken.caf", folder / "out.m4a", error));
    writeClicks(folder / "good.caf", 44100, 44100);
    EXPECT_FALSE(M4AFileWriter::write(folder / "good.caf", folder / "missing" / "out.m4a", error));
    EXPECT_FALSE(std::filesystem::exists(folder / "out.m4a"));
    // Only the sources are left: no temporaries.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 2);
}

TEST(M4AFileWriter, AnExportNeverReplacesAFileOfItsName)
{
    TemporaryFolder folder;
    writeClicks(folder / "good.caf", 44100, 44100);
    {
        std::ofstream earlier(folder / "out.m4a");
        earlier << "an earlier export";
    }
    std::string error;
    EXPECT_FALSE(M4AFileWriter::write(folder / "good.caf", folder / "out.m4a", error));
    EXPECT_NE(error.find(std::strerror(EEXIST)), std::string::npos) << error;
    EXPECT_EQ(std::filesystem::file_size(folder / "out.m4a"), 17u);
    EXPECT_EQ(headBytes(folder / "out.m4a", 17), "an earlier export");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 2);
}

} // namespace
} // namespace tactivo::platform
