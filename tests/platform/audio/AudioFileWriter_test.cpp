/*
 * Tests AudioFileWriter by reading its output back with libsndfile, which acts as an independent
 * reader. Each test creates a writer in a TemporaryFolder and feeds it float frames, either as a
 * PCMBuffer or as an array of per-channel pointers. It then calls finish and checks the container,
 * sample encoding, frame count and sample values through sf_open. The order create, write, finish
 * matters: before finish nothing may exist under the final name, and a writer destroyed without
 * finish must leave the folder empty. stat is used to check file permissions and how much disk the
 * finished file occupies.
 */
#include "platform/audio/AudioFileWriter.h"

#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <sndfile.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

namespace tactivo::platform {
namespace {

using testing::TemporaryFolder;

std::size_t entries(const std::filesystem::path& folder)
{
    // Counts every entry in the folder, so a leftover temporary or partial file makes the count
    // too high; the default-constructed directory_iterator is the end.
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

TEST(AudioFileWriter, WritesInterleavedFloatCafAndWav)
{
    struct Case {
        AudioFileWriter::Container container;
        int major;
        const char* name;
    };
    // Each case pairs the writer's container with the libsndfile major format expected when the
    // file is read back.
    for (Case c : {Case{AudioFileWriter::Container::caf, SF_FORMAT_CAF, "out.caf"},
                   Case{AudioFileWriter::Container::wav, SF_FORMAT_WAV, "out.wav"}}) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        std::string error;
        auto writer = AudioFileWriter::create(folder / c.name, c.container, 48000, 2, error);
        ASSERT_TRUE(writer) << error;
        auto buffer = PCMBuffer::make(AudioFormat::standard(48000, 2), 3000);
        for (std::uint32_t i = 0; i < 3000; ++i) {
            // The left channel ramps up from 0 and the right ramps down at half that slope, so a
            // swapped, scaled or shifted channel gives wrong values.
            buffer->floatChannelData()[0][i] = static_cast<float>(i) / 3000.0f;
            buffer->floatChannelData()[1][i] = -static_cast<float>(i) / 6000.0f;
        }
        buffer->setFrameLength(3000);
        ASSERT_TRUE(writer->write(*buffer, error));
        // The same 3000 frames are written twice, so the file should hold 6000 frames, with the
        // second half repeating the first.
        ASSERT_TRUE(writer->write(*buffer, error));
        // Nothing under the final name until the file is complete.
        EXPECT_FALSE(std::filesystem::exists(folder / c.name));
        ASSERT_TRUE(writer->finish(error)) << error;
        EXPECT_EQ(writer->framesWritten(), 6000);
        EXPECT_EQ(entries(folder.path()), 1u);

        struct stat status { };
        ASSERT_EQ(::stat((folder / c.name).c_str(), &status), 0);
        // Only the permission bits are compared, and the file must be readable and writable by its
        // owner alone.
        EXPECT_EQ(status.st_mode & 0777, 0600u);
        SF_INFO info{};
        SNDFILE* file = sf_open((folder / c.name).c_str(), SFM_READ, &info);
        ASSERT_TRUE(file);
        // The masks keep the container and sample encoding but drop the endianness bits, so the
        // check does not depend on byte order.
        EXPECT_EQ(info.format & (SF_FORMAT_TYPEMASK | SF_FORMAT_SUBMASK), c.major | SF_FORMAT_FLOAT);
        EXPECT_EQ(info.channels, 2);
        EXPECT_EQ(info.samplerate, 48000);
        EXPECT_EQ(info.frames, 6000);
        std::vector<float> frames(12000);
        EXPECT_EQ(sf_readf_float(file, frames.data(), 6000), 6000);
        sf_close(file);
        // libsndfile returns interleaved frames, so index 2 * 3001 is the left sample of frame
        // 3001. That is frame 1 of the second copy, whose value is 1/3000.
        EXPECT_EQ(frames[2 * 3001], 1.0f / 3000.0f);
        // Index 2 * 2999 + 1 is the right sample of frame 2999, the last frame of the first copy,
        // whose value is -2999/6000.
        EXPECT_EQ(frames[2 * 2999 + 1], -2999.0f / 6000.0f);
    }
}

TEST(AudioFileWriter, WritesNoPeakChunk)
{
    // Nothing reads it, and making it scans every sample written.
    TemporaryFolder folder;
    std::string error;
    auto writer = AudioFileWriter::create(folder / "export.caf", AudioFileWriter::Container::caf, 44100, 2, error);
    ASSERT_TRUE(writer) << error;
    std::vector<float> ramp(4096);
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<float>(i) / 4096.0f;
    // Both channels point at the same ramp; this form of write takes the channel pointers, the
    // channel count and the frame count.
    const float* channels[] = {ramp.data(), ramp.data()};
    ASSERT_TRUE(writer->write(channels, 2, 4096, error));
    ASSERT_TRUE(writer->finish(error)) << error;
    std::ifstream file(folder / "export.caf", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Chunk IDs appear as four ASCII bytes in the file. The "data" check shows that a chunk ID can
    // be found this way, so a missing "peak" means the chunk was not written.
    EXPECT_EQ(bytes.find("peak"), std::string::npos);
    EXPECT_NE(bytes.find("data"), std::string::npos);
}

TEST(AudioFileWriter, AnAbandonedWriteLeavesNothingBehind)
{
    TemporaryFolder folder;
    std::string error;
    {
        auto writer = AudioFileWriter::create(folder / "export.caf", AudioFileWriter::Container::caf, 44100, 2, error);
        ASSERT_TRUE(writer);
        std::vector<float> silence(512);
        const float* channels[] = {silence.data(), silence.data()};
        ASSERT_TRUE(writer->write(channels, 2, 512, error));
    }
    EXPECT_EQ(entries(folder.path()), 0u);
    // Creation fails when the parent folder does not exist.
    EXPECT_FALSE(
        AudioFileWriter::create(folder / "missing" / "export.caf", AudioFileWriter::Container::caf, 44100, 2, error));
    // A sample rate of 0 is refused; the count that follows shows that neither failed creation
    // left anything behind.
    EXPECT_FALSE(AudioFileWriter::create(folder / "export.caf", AudioFileWriter::Container::caf, 0, 2, error));
    EXPECT_EQ(entries(folder.path()), 0u);
}

TEST(AudioFileWriter, ManySmallWritesKeepEveryFrameInOrder)
{
    // Pieces of uneven length past the writer's gathering block, twice over.
    TemporaryFolder folder;
    std::string error;
    auto writer = AudioFileWriter::create(folder / "long.caf", AudioFileWriter::Container::caf, 48000, 2, error);
    ASSERT_TRUE(writer) << error;
    std::vector<float> left(1000), right(1000);
    std::int64_t total = 0;
    for (std::uint32_t piece = 0; piece < 90; ++piece) {
        // The piece length cycles from 1000 down to 994. Over 90 pieces this removes 12 × 21 + 15
        // = 267 frames, so total ends at 89733.
        std::uint32_t count = 1000 - piece % 7;
        for (std::uint32_t i = 0; i < count; ++i) {
            // Each sample holds its global frame index, so any dropped, repeated or reordered
            // frame shows as a mismatch; these integers are exact as floats because they stay
            // below 2^24.
            left[i] = static_cast<float>(total + i);
            right[i] = -static_cast<float>(total + i);
        }
        const float* channels[] = {left.data(), right.data()};
        ASSERT_TRUE(writer->write(channels, 2, count, error)) << error;
        total += count;
    }
    ASSERT_TRUE(writer->finish(error)) << error;
    SF_INFO info{};
    SNDFILE* file = sf_open((folder / "long.caf").c_str(), SFM_READ, &info);
    ASSERT_TRUE(file);
    ASSERT_EQ(info.frames, total);
    std::vector<float> frames(static_cast<std::size_t>(total) * 2);
    EXPECT_EQ(sf_readf_float(file, frames.data(), total), total);
    sf_close(file);
    // Mismatches are counted rather than asserted sample by sample, so a shifted stream reports
    // one failure instead of thousands.
    std::int64_t wrong = 0;
    for (std::int64_t i = 0; i < total; ++i)
        if (frames[2 * i] != static_cast<float>(i) || frames[2 * i + 1] != -static_cast<float>(i))
            ++wrong;
    EXPECT_EQ(wrong, 0);
}

TEST(AudioFileWriter, AReservationKeepsTheFileToWhatWasWritten)
{
    // An export reserves its length up front; one that writes less, or more,
    // must still end as exactly its frames, with no disk kept past them.
    for (std::int64_t reserved : {std::int64_t{400000}, std::int64_t{1000}}) {
        SCOPED_TRACE(reserved);
        TemporaryFolder folder;
        std::string error;
        auto writer = AudioFileWriter::create(folder / "export.caf", AudioFileWriter::Container::caf, 48000, 2, error);
        ASSERT_TRUE(writer) << error;
        // One case reserves 400000 frames, eight times what is written, and the other reserves
        // 1000 frames, far fewer.
        writer->reserve(reserved);
        std::vector<float> ramp(50000);
        for (std::size_t i = 0; i < ramp.size(); ++i)
            ramp[i] = static_cast<float>(i);
        const float* channels[] = {ramp.data(), ramp.data()};
        ASSERT_TRUE(writer->write(channels, 2, 50000, error)) << error;
        ASSERT_TRUE(writer->finish(error)) << error;

        struct stat status { };
        ASSERT_EQ(::stat((folder / "export.caf").c_str(), &status), 0);
        // 50000 frames × 2 channels × 4 bytes is 400000 bytes of samples, so the file must be at
        // least that large, headers aside.
        EXPECT_GE(status.st_size, 50000 * 8);
        // st_blocks counts 512-byte units. The space actually allocated must stay within 64 KiB of
        // the file size, so the 3.2 MB a 400000-frame reservation could take is not kept.
        EXPECT_LT(status.st_blocks * 512, status.st_size + 64 * 1024);
        SF_INFO info{};
        SNDFILE* file = sf_open((folder / "export.caf").c_str(), SFM_READ, &info);
        ASSERT_TRUE(file);
        EXPECT_EQ(info.frames, 50000);
        std::vector<float> frames(100000);
        EXPECT_EQ(sf_readf_float(file, frames.data(), 50000), 50000);
        sf_close(file);
        // The left sample of the last frame equals its index, which shows that the reservation
        // neither cut off nor shifted the end of the data.
        EXPECT_EQ(frames[2 * 49999], 49999.0f);
        EXPECT_EQ(entries(folder.path()), 1u);
    }
}

} // namespace
} // namespace tactivo::platform
