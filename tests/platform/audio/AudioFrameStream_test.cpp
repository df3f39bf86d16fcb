/*
 * Tests streamed audio reading. AudioFileStreamReader is checked against sample values written to
 * a caf file, its skip against a full read, and its resampling against the whole-buffer
 * AudioConverter. AudioFrameStream is driven through GatedSource, whose frames the test releases
 * by hand. This shows that a stalled reader yields silence in real-time mixing but is waited for
 * offline. Real files then check how channels map. sampleAt gives every frame and channel a value
 * that survives a float round trip, so the tests can assert exact equality.
 */
#include "platform/audio/AudioFrameStream.h"

#include "platform/audio/AudioConverter.h"
#include "platform/audio/AudioFileStreamReader.h"
#include "platform/audio/AudioFileWriter.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace tactivo::platform {
namespace {

using testing::TemporaryFolder;

// Frame i of channel c: exact in a float, different in every frame.
float sampleAt(std::int64_t i, std::uint32_t c)
{
    // The two constants step the value per frame and per channel. Taking the result mod 65536 and
    // dividing by 65536 gives a multiple of 2^-16 in [0, 1), which is then centred to -0.5 ...
    // 0.5. For example, frame 1 of channel 0 is 7919/65536 - 0.5.
    return static_cast<float>((i * 7919 + c * 104729) % 65536) / 65536.0f - 0.5f;
}

void writeTake(const std::filesystem::path& path, double rate, std::uint32_t channels, std::int64_t frames)
{
    std::string error;
    // A failed ASSERT here returns only from writeTake, not from the calling test, so the caller
    // goes on and fails at its own open.
    auto writer = AudioFileWriter::create(path, AudioFileWriter::Container::caf, rate, channels, error);
    ASSERT_TRUE(writer) << error;
    std::vector<std::vector<float>> block(channels, std::vector<float>(4096));
    std::vector<const float*> pointers;
    for (auto& channel : block)
        pointers.push_back(channel.data());
    // Writes in blocks of 4096 frames with a shorter last block. For example, 10000 frames go out
    // as 4096, 4096 and 1808.
    for (std::int64_t at = 0; at < frames; at += 4096) {
        const auto count = static_cast<std::uint32_t>(std::min<std::int64_t>(4096, frames - at));
        for (std::uint32_t c = 0; c < channels; ++c)
            for (std::uint32_t i = 0; i < count; ++i)
                block[c][i] = sampleAt(at + i, c);
        ASSERT_TRUE(writer->write(pointers.data(), channels, count, error)) << error;
    }
    ASSERT_TRUE(writer->finish(error)) << error;
}

std::vector<std::vector<float>> readAll(AudioFrameSource& source, std::uint32_t blockFrames)
{
    std::vector<std::vector<float>> all(source.channelCount());
    std::vector<std::vector<float>> block(source.channelCount(), std::vector<float>(blockFrames));
    std::vector<float*> pointers;
    for (auto& channel : block)
        pointers.push_back(channel.data());
    // Stops at the first read that returns zero. Only the first got frames of each block are kept,
    // because the rest of the block still holds older data.
    while (std::uint32_t got = source.read(pointers.data(), blockFrames))
        for (std::size_t c = 0; c < all.size(); ++c)
            all[c].insert(all[c].end(), block[c].begin(), block[c].begin() + got);
    return all;
}

TEST(AudioFileStreamReader, ReadsAFileBlockByBlockAsItIs)
{
    TemporaryFolder folder;
    writeTake(folder / "take.caf", 44100, 2, 10000);
    std::string error;
    auto reader = AudioFileStreamReader::open(folder / "take.caf", error);
    ASSERT_TRUE(reader) << error;
    EXPECT_EQ(reader->fileFormat(), AudioFormat::standard(44100, 2));
    EXPECT_EQ(reader->length(), 10000);
    // An odd block size crosses the reader's own blocks.
    const auto all = readAll(*reader, 777);
    ASSERT_EQ(all.size(), 2u);
    ASSERT_EQ(all[0].size(), 10000u);
    for (std::uint32_t c = 0; c < 2; ++c)
        for (std::int64_t i = 0; i < 10000; ++i)
            ASSERT_EQ(all[c][static_cast<std::size_t>(i)], sampleAt(i, c)) << c << " " << i;
    // Checked only once readAll has seen a zero read.
    EXPECT_TRUE(reader->exhausted());
}

TEST(AudioFileStreamReader, SkipPassesOverFramesAtTheFilesRateAndAtAnother)
{
    TemporaryFolder folder;
    writeTake(folder / "take.caf", 48000, 1, 12000);
    std::string error;
    // At 44100 the reader resamples, so skip and read count output frames. The comparison holds
    // either way because both readers use the same rate.
    for (double rate : {48000.0, 44100.0}) {
        SCOPED_TRACE(rate);
        auto whole = AudioFileStreamReader::open(folder / "take.caf", error);
        auto skipped = AudioFileStreamReader::open(folder / "take.caf", error);
        ASSERT_TRUE(whole && skipped) << error;
        ASSERT_TRUE(whole->setOutputRate(rate, error)) << error;
        ASSERT_TRUE(skipped->setOutputRate(rate, error)) << error;
        // skip returns how many frames it passed over. 5000 lies well inside the take, which has
        // 12000 frames at 48000 or about 11025 at 44100.
        EXPECT_EQ(skipped->skip(5000), 5000);
        const auto all = readAll(*whole, 1000);
        const auto rest = readAll(*skipped, 1000);
        // The skipped reader must end exactly 5000 frames short and match the tail sample for
        // sample. So skipping must leave the resampler where reading those 5000 frames would.
        ASSERT_EQ(rest[0].size() + 5000, all[0].size());
        EXPECT_TRUE(std::equal(rest[0].begin(), rest[0].end(), all[0].begin() + 5000));
    }
}

// Resampled as it is read, a file comes out as the whole-buffer converter
// makes it: as long, and with the same samples.
TEST(AudioFileStreamReader, ResamplesAsTheWholeFileConverterDoes)
{
    TemporaryFolder folder;
    struct Case {
        double fileRate, outputRate;
    };
    // Up and down by a small ratio, and a sixfold upsample from 8000.
    for (const Case& c : {Case{44100, 48000}, Case{48000, 44100}, Case{8000, 48000}}) {
        SCOPED_TRACE(c.fileRate);
        const std::int64_t frames = 30000;
        // Each case rewrites the same path, and the remove at the end of the loop clears it first.
        writeTake(folder / "take.caf", c.fileRate, 1, frames);
        std::string error;
        auto reader = AudioFileStreamReader::open(folder / "take.caf", error);
        ASSERT_TRUE(reader) << error;
        ASSERT_TRUE(reader->setOutputRate(c.outputRate, error)) << error;
        const auto streamed = readAll(*reader, 1000);

        auto input = PCMBuffer::make(AudioFormat::standard(c.fileRate, 1), frames);
        input->setFrameLength(frames);
        for (std::int64_t i = 0; i < frames; ++i)
            input->floatChannelData()[0][i] = sampleAt(i, 0);
        const auto target = AudioFormat::standard(c.outputRate, 1);
        auto whole =
            PCMBuffer::make(target, static_cast<std::uint32_t>(std::ceil(frames * c.outputRate / c.fileRate)) + 1);
        ASSERT_TRUE(AudioConverter::make(input->format(), target)->convert(*input, *whole, error)) << error;

        ASSERT_EQ(streamed[0].size(), whole->frameLength());
        for (std::uint32_t i = 0; i < whole->frameLength(); ++i)
            ASSERT_NEAR(streamed[0][i], whole->floatChannelData()[0][i], 1e-6f) << i;
        std::remove((folder / "take.caf").c_str());
    }
}

// Frame i is i + 1. The test hands out frames as it chooses: a read blocks
// until some are released, as a disk that stalls would.
class GatedSource : public AudioFrameSource {
public:
    explicit GatedSource(std::int64_t length) : length_(length) { }
    std::uint32_t channelCount() const override { return 1; }
    std::uint32_t read(float* const* channels, std::uint32_t frames) override
    {
        std::unique_lock lock(mutex_);
        // Waits while every released frame has been read. Once the position reaches the length it
        // returns zero at once.
        released_.wait(lock, [&] { return releasedFrames_ > position_ || position_ >= length_; });
        const auto count =
            static_cast<std::uint32_t>(std::min<std::int64_t>(frames, std::min(releasedFrames_, length_) - position_));
        for (std::uint32_t i = 0; i < count; ++i)
            channels[0][i] = static_cast<float>(position_ + i + 1);
        position_ += count;
        return count;
    }
    void release(std::int64_t frames)
    {
        {
            std::lock_guard lock(mutex_);
            // releasedFrames_ is a running total, not an increment: release(4000) after
            // release(1000) makes 4000 frames available in all.
            releasedFrames_ = frames;
        }
        released_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    std::int64_t length_;
    std::int64_t releasedFrames_ = 0;
    std::int64_t position_ = 0;
};

// The stream owns its source and frees it on its reader thread; the gate
// stays with the test, which may still be releasing frames then.
class GateReader : public AudioFrameSource {
public:
    explicit GateReader(GatedSource& gate) : gate_(gate) { }
    std::uint32_t channelCount() const override { return gate_.channelCount(); }
    std::uint32_t read(float* const* channels, std::uint32_t frames) override { return gate_.read(channels, frames); }

private:
    GatedSource& gate_;
};

bool waitUntil(const std::function<bool()>& condition)
{
    // Polls every millisecond for about two seconds, then checks once more so that a late success
    // still counts.
    for (int i = 0; i < 2000 && !condition(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return condition();
}

// A late reader: what it has not delivered plays as silence, and what it
// delivers afterwards for times already played is passed over.
TEST(AudioFrameStream, ALateReaderLeavesSilenceAndTheStreamKeepsItsTime)
{
    GatedSource source(10000);
    source.release(1000);
    AudioFrameStream stream(std::make_unique<GateReader>(source), 4096, 0);
    // Checked straight after construction, so the stream must have taken the 1000 released frames
    // before the constructor returns.
    EXPECT_EQ(stream.bufferedFrames(), 1000u);
    // The length stays -1 while the source's end is still unknown.
    EXPECT_EQ(stream.length(), -1);

    std::vector<float> out(1024);
    float* buffers[] = {out.data()};
    auto take = [&](std::uint64_t position, std::uint32_t frames) {
        std::fill(out.begin(), out.end(), 0.0f);
        // out is zeroed first so that silence shows as zero. mixInto returns true only when every
        // frame asked for was there. false here is the real-time mode; the offline test passes
        // true.
        return stream.mixInto(position, frames, buffers, 1, 0, false);
    };
    auto expectFrames = [&](std::uint32_t from, std::uint32_t to, float first) {
        for (std::uint32_t i = from; i < to; ++i)
            ASSERT_EQ(out[i], first > 0.0f ? first + static_cast<float>(i - from) : 0.0f) << i;
    };

    EXPECT_TRUE(take(0, 512));
    expectFrames(0, 512, 1.0f);
    EXPECT_FALSE(take(512, 1024)); // 488 of them are there
    expectFrames(0, 488, 513.0f);
    expectFrames(488, 1024, 0.0f);
    EXPECT_FALSE(take(1536, 512)); // nothing is
    expectFrames(0, 512, 0.0f);

    // The reader takes frames 1000 to 3999, and bufferedFrames counts all 3000 of them. The mix at
    // 2048 then passes over the ones for times already played.
    source.release(4000);
    ASSERT_TRUE(waitUntil([&] { return stream.bufferedFrames() == 3000; }));
    EXPECT_TRUE(take(2048, 512));
    expectFrames(0, 512, 2049.0f);

    // The ring holds 4096 frames: the rest comes as the render side moves on.
    source.release(10000);
    ASSERT_TRUE(waitUntil([&] { return stream.bufferedFrames() == 4096; }));
    // Mixing at 6000 passes over everything before it, which frees room so the reader can reach
    // the end and the length becomes known.
    EXPECT_TRUE(take(6000, 500));
    expectFrames(0, 500, 6001.0f);
    ASSERT_TRUE(waitUntil([&] { return stream.length() == 10000; }));
    EXPECT_TRUE(take(9500, 500));
    expectFrames(0, 500, 9501.0f);
    // Beyond the end nothing is missing.
    EXPECT_TRUE(take(10000, 100));
    expectFrames(0, 100, 0.0f);
}

TEST(AudioFrameStream, OfflineRenderingWaitsForTheReader)
{
    GatedSource source(3000);
    source.release(100);
    AudioFrameStream stream(std::make_unique<GateReader>(source), 1024, 0);
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        source.release(3000);
    });
    std::vector<float> out(3000, 0.0f);
    float* buffers[] = {out.data()};
    bool whole = true;
    // Five mixes of 600 frames each. With only 100 frames released, an offline mix must block
    // until the thread releases the rest, or whole would end up false.
    for (std::uint32_t at = 0; at < 3000; at += 600) {
        // Each block is written into its own place in out.
        float* shifted[] = {buffers[0] + at};
        // The call comes before && whole, so every mix still runs after a failure.
        whole = stream.mixInto(at, 600, shifted, 1, 0, true) && whole;
    }
    late.join();
    EXPECT_TRUE(whole);
    for (std::uint32_t i = 0; i < 3000; ++i)
        ASSERT_EQ(out[i], static_cast<float>(i + 1)) << i;
}

// A mono stream sounds on every output channel; a stereo one only on its own two.
TEST(AudioFrameStream, ChannelsMapAsThePlayerPlaysThem)
{
    TemporaryFolder folder;
    struct Case {
        std::uint32_t fileChannels;
        std::vector<bool> sounding; // per output channel of three
    };
    for (const Case& c : {Case{1, {true, true, true}}, Case{2, {true, true, false}}}) {
        SCOPED_TRACE(c.fileChannels);
        writeTake(folder / "take.caf", 48000, c.fileChannels, 300);
        std::string error;
        AudioFrameStream stream(AudioFileStreamReader::open(folder / "take.caf", error), 1024, 0);
        // A file reader knows its length at once, unlike the gated source.
        EXPECT_EQ(stream.length(), 300);
        // Outputs start at 1.0 so that mixing shows as addition: a sounding channel ends at 1 plus
        // the sample, and a silent one stays at 1.
        std::vector<std::vector<float>> out(3, std::vector<float>(300, 1.0f));
        float* buffers[] = {out[0].data(), out[1].data(), out[2].data()};
        EXPECT_TRUE(stream.mixInto(0, 300, buffers, 3, 0, false));
        for (std::uint32_t channel = 0; channel < 3; ++channel) {
            // Mono reads channel 0 on every output. For stereo, output 2 clamps to source channel
            // 1 but is only checked for silence.
            const std::uint32_t from = std::min(channel, c.fileChannels - 1);
            for (std::int64_t i = 0; i < 300; ++i)
                ASSERT_EQ(out[channel][static_cast<std::size_t>(i)],
                          c.sounding[channel] ? 1.0f + sampleAt(i, from) : 1.0f)
                    << channel << " " << i;
        }
    }
}

} // namespace
} // namespace tactivo::platform
