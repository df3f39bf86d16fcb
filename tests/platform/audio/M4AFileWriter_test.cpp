/*
 * Tests the M4A export. M4AFileWriter::write turns a finished PCM CAF file into an M4A, and
 * M4AStreamWriter encodes the same audio handed to it piece by piece. The whole-file tests decode
 * the result and compare its click onsets and peak with what was written, then check that failed
 * or refused exports add nothing under the final name. The stream tests require a file byte for
 * byte equal to the whole-file result for any piece sizes. They also require that a full disk, a
 * stop request, or dropping the writer unfinished ends with a reported failure and an empty
 * folder.
 */
#include "platform/audio/M4AFileWriter.h"

#include "platform/audio/AudioFile.h"
#include "platform/audio/AudioFileWriter.h"
#include "tests/platform/audio/ImpulseSource.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <random>

#include <sys/resource.h>

namespace tactivo::platform {
namespace {

using testing::beatPositions;
using testing::FileSizeLimit;
using testing::onsets;
using testing::TemporaryFolder;

// 2-channel clicks as the export renders them: a short decaying 2 kHz burst
// at each beat of a 120 bpm metronome.
std::vector<std::int64_t> writeClicks(const std::filesystem::path& path, double rate, std::int64_t frames)
{
    // Beats stop 2000 frames before the end, so each 400-frame burst fits inside the buffer.
    auto positions = beatPositions(120, rate, frames - 2000);
    std::vector<float> samples(static_cast<std::size_t>(frames), 0.0f);
    for (std::int64_t position : positions)
        for (int i = 0; i < 400; ++i)
            samples[position + i] =
                static_cast<float>(0.8 * std::exp(-i / 120.0) * std::cos(2 * M_PI * 2000.0 * i / rate));
    std::string error;
    auto writer = AudioFileWriter::create(path, AudioFileWriter::Container::caf, rate, 2, error);
    // Both channels point at the same samples, so both should decode to the same onsets.
    const float* channels[] = {samples.data(), samples.data()};
    EXPECT_TRUE(writer && writer->write(channels, 2, static_cast<std::uint32_t>(frames), error)) << error;
    EXPECT_TRUE(writer->finish(error)) << error;
    return positions;
}

std::string headBytes(const std::filesystem::path& path, std::size_t count)
{
    std::ifstream file(path, std::ios::binary);
    // If the file is shorter than count, the bytes past its end stay '\0', so a short file fails
    // the comparison instead of throwing.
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
        // In an MP4 file, bytes 4 to 11 are the ftyp box type followed by its major brand. The
        // first four bytes are the box size.
        EXPECT_EQ(headBytes(folder / "out.m4a", 12).substr(4), "ftypM4A ");

        auto file = AudioFile::open(folder / "out.m4a", error);
        ASSERT_TRUE(file) << error;
        EXPECT_EQ(file->processingFormat().sampleRate(), rate);
        EXPECT_EQ(file->processingFormat().channelCount(), 2u);
        // The edit list trims the priming; at most the last AAC frame's padding may remain.
        EXPECT_GE(file->length(), frames);
        // An AAC frame holds 1024 samples, so up to that many frames of trailing padding are
        // allowed.
        EXPECT_LE(file->length(), frames + 1024);
        auto buffer = PCMBuffer::make(file->processingFormat(), static_cast<std::uint32_t>(file->length()));
        ASSERT_TRUE(file->read(*buffer, error));
        for (std::uint32_t channel : {0u, 1u}) {
            // A 2000-frame gap makes each decaying burst a single onset. Each onset must lie
            // within 2 frames of the beat it was written at.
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
    // Three kinds of failure follow: a missing source, a source that is not CAF, and a valid
    // source whose destination folder does not exist.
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
    // The refusal must carry the text of EEXIST, and the earlier 17-byte file must keep both its
    // size and its contents.
    EXPECT_NE(error.find(std::strerror(EEXIST)), std::string::npos) << error;
    EXPECT_EQ(std::filesystem::file_size(folder / "out.m4a"), 17u);
    EXPECT_EQ(headBytes(folder / "out.m4a", 17), "an earlier export");
    // Only good.caf and out.m4a are left.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 2);
}

std::string allBytes(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A different click on each channel, so a swapped or shifted channel shows.
std::vector<std::vector<float>> stereoClicks(double rate, std::int64_t frames)
{
    std::vector<std::vector<float>> channels(2, std::vector<float>(static_cast<std::size_t>(frames), 0.0f));
    for (std::int64_t position : beatPositions(120, rate, frames - 400))
        for (int i = 0; i < 400; ++i) {
            const double decay = std::exp(-i / 120.0);
            channels[0][position + i] = static_cast<float>(0.8 * decay * std::cos(2 * M_PI * 2000.0 * i / rate));
            channels[1][position + i] = static_cast<float>(0.5 * decay * std::sin(2 * M_PI * 700.0 * i / rate));
        }
    return channels;
}

void writeCaf(const std::filesystem::path& path, double rate, const std::vector<std::vector<float>>& channels)
{
    std::string error;
    auto writer = AudioFileWriter::create(path, AudioFileWriter::Container::caf, rate, 2, error);
    ASSERT_TRUE(writer) << error;
    const float* planes[] = {channels[0].data(), channels[1].data()};
    // An ASSERT inside a void helper returns only from this function, and the calling test goes on
    // running.
    ASSERT_TRUE(writer->write(planes, 2, static_cast<std::uint32_t>(channels[0].size()), error)) << error;
    ASSERT_TRUE(writer->finish(error)) << error;
}

struct Streamed {
    bool written = false;
    std::string error;
};

// Hands `channels` over in pieces of the given sizes, in turn, as a render
// would; a refused piece ends the stream as a failed render does (the
// writer is dropped unfinished), otherwise its finish is waited for.
Streamed stream(const std::filesystem::path& destination, double rate, const std::vector<std::vector<float>>& channels,
                const std::vector<std::uint32_t>& pieces, const std::atomic<bool>* stop = nullptr)
{
    Streamed outcome;
    auto writer = M4AStreamWriter::start(destination, rate, 2, outcome.error, stop);
    if (!writer)
        return outcome;
    const auto frames = static_cast<std::uint32_t>(channels[0].size());
    // Piece sizes repeat in a cycle and the last one is clipped. With {1000, 7, 50000} and 150001
    // frames, two full rounds take 102014 frames, then 1000 and 7 follow, and the final 50000 is
    // cut to 46980.
    for (std::uint32_t done = 0, piece = 0; done < frames; ++piece) {
        const std::uint32_t count = std::min(pieces[piece % pieces.size()], frames - done);
        const float* planes[] = {channels[0].data() + done, channels[1].data() + done};
        // A refused write returns at once, and the unfinished writer is dropped as it goes out of
        // scope.
        if (!writer->write(planes, count, outcome.error))
            return outcome;
        done += count;
    }
    std::promise<Streamed> finished;
    // finish reports its result through the callback, and the promise turns that into a value this
    // thread can wait on. The lambda holds finished by reference, which stays valid because get()
    // blocks until the callback has set it.
    writer->finish([&finished](bool written, const std::string& error) { finished.set_value({written, error}); });
    writer.reset();
    return finished.get_future().get();
}

TEST(M4AStreamWriter, MakesTheSameBytesAsCompressingTheWholeFile)
{
    struct Case {
        const char* name;
        double rate;
        std::int64_t frames;
        std::vector<std::uint32_t> pieces;
    };
    // At 44100 Hz, 3 s is 132300 frames, not a multiple of 1024, so the last AAC frame is short.
    // The second case mixes sizes that straddle edges, and the third case is exactly four blocks.
    const std::vector<Case> cases = {
        {"render blocks, a short last AAC frame", 44100.0, 132300, {1024}},
        {"pieces across block and frame edges", 48000.0, 150001, {1000, 7, 50000}},
        {"whole blocks only", 44100.0, 4 * M4AStreamWriter::framesPerBlock, {M4AStreamWriter::framesPerBlock}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        const auto channels = stereoClicks(c.rate, c.frames);
        writeCaf(folder / "pcm.caf", c.rate, channels);
        std::string error;
        ASSERT_TRUE(M4AFileWriter::write(folder / "pcm.caf", folder / "whole.m4a", error)) << error;
        const Streamed streamed = stream(folder / "streamed.m4a", c.rate, channels, c.pieces);
        ASSERT_TRUE(streamed.written) << streamed.error;
        const std::string expected = allBytes(folder / "whole.m4a");
        ASSERT_GT(expected.size(), 1000u);
        // The streamed file must equal the whole-file export exactly, not just decode alike.
        EXPECT_TRUE(allBytes(folder / "streamed.m4a") == expected);
        // Only pcm.caf, whole.m4a and streamed.m4a remain, so no temporary file was left behind.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 3);
    }
}

TEST(M4AStreamWriter, AFailureOnTheWayIsReportedAndLeavesNoFile)
{
    struct Case {
        const char* name;
        bool fullDisk;
        bool stopped;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"a full disk", true, false, "File too large"},
        {"the program ending", false, true, "The compression was stopped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        // Ten seconds of noise: well past the few blocks handed over, and
        // at the full bit rate some 300 KiB, past the limit.
        std::vector<std::vector<float>> channels(2, std::vector<float>(441000));
        // A fixed seed gives the same noise on every run.
        std::minstd_rand random(7);
        std::uniform_real_distribution<float> sample(-0.5f, 0.5f);
        for (auto& channel : channels)
            for (float& value : channel)
                value = sample(random);
        // In the stop case the flag is already set before the first piece is handed over.
        std::atomic<bool> stop{c.stopped};
        Streamed outcome;
        {
            std::optional<FileSizeLimit> limit;
            // The 64 KiB limit is held only for the stream call, because the optional is destroyed
            // when the block ends.
            if (c.fullDisk)
                limit.emplace(64 * 1024);
            outcome = stream(folder / "out.m4a", 44100.0, channels, {1024}, &stop);
        }
        EXPECT_FALSE(outcome.written);
        EXPECT_NE(outcome.error.find(c.reason), std::string::npos) << outcome.error;
        // Neither the output nor any temporary file may remain after a failure.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 0);
    }
}

TEST(M4AStreamWriter, DroppedUnfinishedItStopsAndLeavesNothing)
{
    TemporaryFolder folder;
    const auto channels = stereoClicks(44100.0, 441000);
    std::string error;
    {
        auto writer = M4AStreamWriter::start(folder / "out.m4a", 44100.0, 2, error);
        ASSERT_TRUE(writer) << error;
        const float* planes[] = {channels[0].data(), channels[1].data()};
        // More than the hand-off holds: the encoder is under way.
        ASSERT_TRUE(writer->write(planes, 6 * M4AStreamWriter::framesPerBlock, error)) << error;
        // While encoding is under way, exactly one file exists in the folder.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
    }
    // Destroying the writer without finish removes that file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 0);
}

} // namespace
} // namespace tactivo::platform
