/*
 * Tests how recorded takes are played back and exported: each test writes a metronome take and/or
 * a microphone take into the recordings folder inside a temporary container, then builds a
 * playback graph over the session. The graph is always built with makeGraph and scheduled with
 * scheduleRecordings, given a latency shift and two completion callbacks. After that, renderExport
 * writes the export file offline, or applyExportMix and a started engine play the takes live on a
 * device. Checks read the export back and compare it with the source takes, by correlation for
 * mixes and sample by sample where no mixing happens. The fixture points the container variable at
 * its own folder and asks the session for the playback rate before every test.
 */
#include "core/host/InspectorRecordingPlayback.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>

#include <sndfile.h>

#include "core/host/AudioInputManager.h"
#include "core/engine/inspector/InspectorRecordingFile.h"
#include "platform/audio/AudioEngine.h"
#include "platform/audio/AudioFile.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/NullAudioDevice.h"
#include "platform/audio/AudioFrameStream.h"
#include "platform/foundation/ConsoleCapture.h"
#include "tests/platform/audio/SteppedAudioDevice.h"
#include "tests/support/TemporaryFolder.h"

namespace tactivo {
namespace {

namespace fs = std::filesystem;
using platform::AudioFormat;

// Rate the session is asked for in SetUp; at it the 24000-frame metronome lasts half a second.
constexpr double playbackRate = 48000.0;

std::vector<float> noise(std::size_t frames, unsigned seed)
{
    // A fixed seed gives the same noise on every run, and seeds 1 and 2 give sequences whose
    // correlation over 20000 frames stays near zero.
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    std::vector<float> samples(frames);
    for (float& sample : samples)
        sample = uniform(generator);
    return samples;
}

// Writes one take named `name`, with as many channels as `channels` holds; every channel is taken
// to be as long as the first. A failed ASSERT returns from this function only, so callers carry on
// with a missing file.
void record(const char* name, const std::vector<std::vector<float>>& channels, double recordingRate = playbackRate)
{
    std::string error;
    auto file = InspectorRecordingFile::create(
        AudioInputManager::recordingsFolder() / name,
        AudioFormat::standard(recordingRate, static_cast<std::uint32_t>(channels.size())), error);
    ASSERT_TRUE(file) << error;
    // Capacity and frame length both equal the first channel's size, so a single write holds the
    // whole take.
    auto buffer = platform::PCMBuffer::make(file->fileFormat(), static_cast<std::uint32_t>(channels[0].size()));
    buffer->setFrameLength(static_cast<std::uint32_t>(channels[0].size()));
    for (std::size_t c = 0; c < channels.size(); ++c)
        std::copy(channels[c].begin(), channels[c].end(), buffer->floatChannelData()[c]);
    ASSERT_TRUE(file->write(*buffer, error)) << error;
}

// Normalised correlation of `a` with `b` over a's length.
double correlation(const std::vector<float>& a, const std::vector<float>& b)
{
    double ab = 0.0, aa = 0.0, bb = 0.0;
    // Sums run over the indices both vectors have, so a shorter `b` simply ends the sums early.
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        ab += static_cast<double>(a[i]) * b[i];
        aa += static_cast<double>(a[i]) * a[i];
        bb += static_cast<double>(b[i]) * b[i];
    }
    // Zero when either side is silent, which avoids dividing by zero; identical inputs give 1, and
    // two independent equal noises summed give about 0.707 against each.
    return aa > 0.0 && bb > 0.0 ? ab / std::sqrt(aa * bb) : 0.0;
}

class InspectorRecordingPlaybackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Removes any take left behind, so a test never sees a recording it did not write.
        removeRecordings();
        ::setenv("TACTIVO_GROUP_CONTAINER", container.path().c_str(), 1);
        std::string error;
        ASSERT_TRUE(session.setPreferredSampleRate(playbackRate, error)) << error;
    }
    void TearDown() override
    {
        removeRecordings();
        ::unsetenv("TACTIVO_GROUP_CONTAINER");
    }
    static void removeRecordings()
    {
        std::error_code ignored;
        // The error_code overload makes a missing file a no-op instead of an exception.
        fs::remove(AudioInputManager::recordingsFolder() / AudioInputManager::inputRecordingName, ignored);
        fs::remove(AudioInputManager::recordingsFolder() / AudioInputManager::outputRecordingName, ignored);
    }

    // Builds a fresh graph for every call, so each mix in a loop starts from nothing; no
    // completion callbacks are passed. Returns the exported frame count.
    std::int64_t exportMix(PlaybackExportType type, std::int64_t latencyShift = 0)
    {
        InspectorPlaybackGraph graph = InspectorRecordingPlayback::makeGraph(&session);
        InspectorRecordingPlayback::scheduleRecordings(graph, latencyShift, {}, {});
        return InspectorRecordingPlayback::renderExport(graph, type);
    }

    // Every export overwrites this one file, so exported() reads the latest export.
    fs::path exportPath() const { return container.path() / "exports" / "Tactivo Export.caf"; }

    // Reads the whole export into one buffer sized by the file's length; an open failure is
    // reported and yields no channels.
    std::vector<std::vector<float>> exported()
    {
        std::string error;
        auto file = platform::AudioFile::open(exportPath(), error);
        EXPECT_TRUE(file) << error;
        if (!file)
            return {};
        auto buffer = platform::PCMBuffer::make(file->processingFormat(), static_cast<std::uint32_t>(file->length()));
        EXPECT_TRUE(file->read(*buffer, error));
        std::vector<std::vector<float>> result;
        for (std::uint32_t c = 0; c < file->processingFormat().channelCount(); ++c)
            result.emplace_back(buffer->floatChannelData()[c], buffer->floatChannelData()[c] + buffer->frameLength());
        return result;
    }

    // Collects console lines, so tests can count messages the playback code logs.
    platform::ConsoleCapture console;
    testing::TemporaryFolder container;
    platform::AudioSession session;
    // 0.5 s of clicks (the same in both channels) and a shorter microphone.
    const std::vector<float> metronome = noise(24000, 1);
    // Shorter than the metronome, so its last 4000 frames carry only the metronome.
    const std::vector<float> microphone = noise(20000, 2);
};

TEST_F(InspectorRecordingPlaybackTest, EachMixPutsTheRecordingsWhereItSays)
{
    record(AudioInputManager::outputRecordingName, {metronome, metronome});
    record(AudioInputManager::inputRecordingName, {microphone});
    struct Case {
        PlaybackExportType type;
        double leftWithMetronome, leftWithMicrophone, rightWithMetronome, rightWithMicrophone;
    };
    // Two independent noises of equal loudness in one channel: 1/sqrt(2) each.
    const double both = std::sqrt(0.5);
    const Case cases[] = {
        {PlaybackExportType::micAudioOnly, 0.0, 1.0, 0.0, 1.0},
        {PlaybackExportType::micAudioAndMetronomeAudioSeparateChannels, 1.0, 0.0, 0.0, 1.0},
        {PlaybackExportType::micAudioAndMetronomeAudioBothStereo, both, both, both, both},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        // The export runs as long as the metronome take (24000 frames), not the shorter
        // microphone.
        EXPECT_EQ(exportMix(c.type), 24000);
        const auto channels = exported();
        ASSERT_EQ(channels.size(), 2u);
        ASSERT_EQ(channels[0].size(), 24000u);
        // The microphone's 20000 frames; after them only the metronome plays.
        const std::vector<float> left(channels[0].begin(), channels[0].begin() + 20000);
        const std::vector<float> right(channels[1].begin(), channels[1].begin() + 20000);
        // The 0.05 tolerance absorbs the small chance correlation between the two independent
        // noises.
        EXPECT_NEAR(correlation(left, metronome), c.leftWithMetronome, 0.05);
        EXPECT_NEAR(correlation(left, microphone), c.leftWithMicrophone, 0.05);
        EXPECT_NEAR(correlation(right, metronome), c.rightWithMetronome, 0.05);
        EXPECT_NEAR(correlation(right, microphone), c.rightWithMicrophone, 0.05);
    }
    const auto lines = console.lines();
    // Across three exports the message appears once, so only the separate-channels mix logs it.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Separate channels"), 1);
}

TEST_F(InspectorRecordingPlaybackTest, SeparateChannelsCarryEachRecordingUnchanged)
{
    record(AudioInputManager::outputRecordingName, {metronome, metronome});
    record(AudioInputManager::inputRecordingName, {microphone});
    exportMix(PlaybackExportType::micAudioAndMetronomeAudioSeparateChannels);
    const auto channels = exported();
    ASSERT_EQ(channels.size(), 2u);
    // The left channel equals the metronome exactly, so this mix applies no gain and no resampling
    // to it.
    EXPECT_EQ(channels[0], metronome);
    // Right channel: the microphone's 20000 frames, then zeros up to frame 23999.
    for (std::size_t i = 0; i < 24000; ++i)
        ASSERT_EQ(channels[1][i], i < microphone.size() ? microphone[i] : 0.0f) << i;
}

// The timeline placed the microphone `latencyShift` samples earlier than it
// was heard; playback does the same, so the two stay in step.
TEST_F(InspectorRecordingPlaybackTest, TheMicrophoneIsMovedEarlierByTheLatencyCompensation)
{
    record(AudioInputManager::outputRecordingName, {metronome, metronome});
    record(AudioInputManager::inputRecordingName, {microphone});
    exportMix(PlaybackExportType::micAudioAndMetronomeAudioSeparateChannels, 1000);
    const auto channels = exported();
    ASSERT_EQ(channels.size(), 2u);
    for (std::size_t i = 0; i < 24000; ++i)
        ASSERT_EQ(channels[1][i], i + 1000 < microphone.size() ? microphone[i + 1000] : 0.0f) << i;
    const auto lines = console.lines();
    // The shift is logged as negative, because the microphone moves earlier.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Adjusted shift: -1000"), lines.end());
}

TEST_F(InspectorRecordingPlaybackTest, WithoutAMetronomeRecordingTheExportHasNoFrames)
{
    record(AudioInputManager::inputRecordingName, {microphone});
    EXPECT_EQ(exportMix(PlaybackExportType::micAudioOnly), 0);
    // Read through libsndfile, because the file must exist even though it holds no frames.
    SF_INFO info{};
    SNDFILE* file = sf_open(exportPath().c_str(), SFM_READ, &info);
    ASSERT_TRUE(file) << sf_strerror(nullptr);
    EXPECT_EQ(info.frames, 0);
    sf_close(file);
}

TEST_F(InspectorRecordingPlaybackTest, WithoutAMicrophoneRecordingTheMetronomeStillExports)
{
    record(AudioInputManager::outputRecordingName, {metronome, metronome});
    EXPECT_EQ(exportMix(PlaybackExportType::micAudioAndMetronomeAudioBothStereo), 24000);
    const auto channels = exported();
    ASSERT_EQ(channels.size(), 2u);
    // With no microphone take, the stereo mix carries the metronome unchanged in both channels.
    EXPECT_EQ(channels[0], metronome);
    EXPECT_EQ(channels[1], metronome);
}

// A run recorded at 44100 Hz exported by an engine at 48000 Hz lasts as long
// and keeps its pitch.
TEST_F(InspectorRecordingPlaybackTest, RecordingsAtAnotherRateExportForTheSameTime)
{
    // 22050 frames at 44100 Hz make half a second: 220.5 cycles of the 441 Hz tone.
    std::vector<float> tone(22050);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] =
            static_cast<float>(0.5 * std::sin(2.0 * 3.141592653589793 * 441.0 * static_cast<double>(i) / 44100.0));
    record(AudioInputManager::outputRecordingName, {tone, tone}, 44100.0);
    // 22050 frames at 44100 Hz become 22050 × 48000 / 44100 = 24000 frames at the engine's rate.
    EXPECT_EQ(exportMix(PlaybackExportType::micAudioAndMetronomeAudioBothStereo), 24000);
    const auto channels = exported();
    ASSERT_EQ(channels.size(), 2u);
    ASSERT_EQ(channels[0].size(), 24000u);
    int crossings = 0;
    // Each upward zero crossing marks one cycle, so a pitch kept at 441 Hz gives about 220 in half
    // a second.
    for (std::size_t i = 1; i < channels[0].size(); ++i)
        crossings += channels[0][i - 1] < 0.0f && channels[0][i] >= 0.0f;
    EXPECT_NEAR(crossings, 220, 2); // 441 Hz for half a second
}

// Live playback on a device: both players reach their ends and say so, the
// metronome's completion being the one that ends the playback.
TEST_F(InspectorRecordingPlaybackTest, PlaybackOnADeviceCompletesEachRecording)
{
    record(AudioInputManager::outputRecordingName, {metronome, metronome});
    record(AudioInputManager::inputRecordingName, {microphone});
    InspectorPlaybackGraph graph = InspectorRecordingPlayback::makeGraph(&session);
    auto device = std::make_shared<platform::NullAudioDevice>(platform::NullAudioDevice::Options{});
    std::string error;
    ASSERT_TRUE(device->open({playbackRate, 256, 0, 2}, error)) << error;
    graph.engine->setDevice(device);
    // Atomic, so the wait loop can read counts the completion callbacks write.
    std::atomic<int> metronomeDone{0}, microphoneDone{0};
    InspectorRecordingPlayback::scheduleRecordings(
        graph, 0, [&](auto) { ++metronomeDone; }, [&](auto) { ++microphoneDone; });
    ASSERT_TRUE(graph.engine->start(error)) << error;
    graph.outputPlayerNode->play();
    graph.inputPlayerNode->play();
    // Waits at most 400 × 10 ms = 4 s for both completions.
    for (int wait = 0; wait < 400 && (metronomeDone == 0 || microphoneDone == 0); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    graph.engine->stop();
    EXPECT_EQ(metronomeDone, 1);
    EXPECT_EQ(microphoneDone, 1);
    const auto lines = console.lines();
    // The microphone player's completion is logged exactly once.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Input file done"), 1);
}

// Frame i of a long take: exact in a float, different from frame to frame
// and from take to take.
float longTakeSample(std::int64_t i, std::int64_t seed)
{
    // The numerator lies in [0, 65535], so the sample is an exact multiple of 1/65536 in [-0.5,
    // 0.5) and exact comparisons hold after a round trip through a float file. For example, i = 1
    // and seed = 0 give 7919/65536 − 0.5.
    return static_cast<float>((i * 7919 + seed * 104729) % 65536) / 65536.0f - 0.5f;
}

// A mono take of `frames` frames at `takeRate`, written block by block.
void recordLongTake(const char* name, std::int64_t frames, std::int64_t seed, double takeRate)
{
    std::string error;
    auto file = InspectorRecordingFile::create(AudioInputManager::recordingsFolder() / name,
                                               AudioFormat::standard(takeRate, 1), error);
    ASSERT_TRUE(file) << error;
    auto buffer = platform::PCMBuffer::make(file->fileFormat(), 65536);
    for (std::int64_t at = 0; at < frames; at += 65536) {
        // The last block is shorter: 6,000,000 frames are 91 full blocks (5,963,776 frames) plus
        // 36,224.
        const auto count = static_cast<std::uint32_t>(std::min<std::int64_t>(65536, frames - at));
        for (std::uint32_t i = 0; i < count; ++i)
            buffer->floatChannelData()[0][i] = longTakeSample(at + i, seed);
        buffer->setFrameLength(count);
        ASSERT_TRUE(file->write(*buffer, error)) << error;
    }
}

// Twelve and a half minutes, beyond what the whole-file decoder takes; at a
// low rate so the test stays quick. The microphone is moved 1000 frames
// earlier; separate channels keep both takes sample for sample.
constexpr double longTakeRate = 8000.0;
// 6,000,000 frames at 8000 Hz make 750 s.
constexpr std::int64_t longTakeFrames = 6'000'000;
constexpr std::int64_t longTakeShift = 1000;

float expectedLongTakeFrame(std::size_t channel, std::int64_t i)
{
    if (channel == 0)
        return longTakeSample(i, 1);
    // Channel 0 is the metronome take unshifted. Channel 1 is the microphone take read 1000 frames
    // ahead, which leaves its last 1000 frames (from 5,999,000 on) silent.
    return i + longTakeShift < longTakeFrames ? longTakeSample(i + longTakeShift, 2) : 0.0f;
}

TEST_F(InspectorRecordingPlaybackTest, ATakeOfAnyLengthExportsWholeFromABoundedRing)
{
    std::string error;
    // The session runs at the takes' own rate, so nothing is resampled and samples compare
    // exactly.
    ASSERT_TRUE(session.setPreferredSampleRate(longTakeRate, error)) << error;
    recordLongTake(AudioInputManager::outputRecordingName, longTakeFrames, 1, longTakeRate);
    recordLongTake(AudioInputManager::inputRecordingName, longTakeFrames, 2, longTakeRate);

    InspectorPlaybackGraph graph = InspectorRecordingPlayback::makeGraph(&session);
    InspectorRecordingPlayback::scheduleRecordings(graph, longTakeShift, {}, {});
    // Upper bound on frames one player may hold: its stream ring plus one decoded chunk. It is
    // checked right after scheduling, before any rendering.
    const std::uint64_t ring = platform::AudioPlayerNode::streamRingFrames + platform::AudioFrameStream::chunkFrames;
    EXPECT_LE(graph.outputPlayerNode->heldFrames(), ring);
    EXPECT_LE(graph.inputPlayerNode->heldFrames(), ring);
    EXPECT_EQ(
        InspectorRecordingPlayback::renderExport(graph, PlaybackExportType::micAudioAndMetronomeAudioSeparateChannels),
        longTakeFrames);

    SF_INFO info{};
    SNDFILE* file = sf_open(exportPath().c_str(), SFM_READ, &info);
    ASSERT_TRUE(file) << sf_strerror(nullptr);
    ASSERT_EQ(info.channels, 2);
    EXPECT_EQ(info.samplerate, static_cast<int>(longTakeRate));
    EXPECT_EQ(info.frames, longTakeFrames);
    std::vector<float> block(2 * 65536);
    std::int64_t at = 0;
    // Reads interleaved blocks until libsndfile returns 0; frame i of channel c sits at index i ×
    // 2 + c.
    while (const sf_count_t got = sf_readf_float(file, block.data(), 65536)) {
        for (sf_count_t i = 0; i < got; ++i)
            for (std::size_t c = 0; c < 2; ++c)
                ASSERT_EQ(block[static_cast<std::size_t>(i) * 2 + c], expectedLongTakeFrame(c, at + i))
                    << "channel " << c << " frame " << at + i;
        at += got;
    }
    sf_close(file);
    // The total read must match the header's frame count, so no frames go missing.
    EXPECT_EQ(at, longTakeFrames);
}

// Live playback of the same takes on a device the test drives: each cycle is
// rendered once the players have read ahead, and every frame comes out right.
TEST_F(InspectorRecordingPlaybackTest, ATakeOfAnyLengthPlaysBackWholeOnADevice)
{
    std::string error;
    ASSERT_TRUE(session.setPreferredSampleRate(longTakeRate, error)) << error;
    recordLongTake(AudioInputManager::outputRecordingName, longTakeFrames, 1, longTakeRate);
    recordLongTake(AudioInputManager::inputRecordingName, longTakeFrames, 2, longTakeRate);

    // Frames rendered per device cycle.
    constexpr std::uint32_t cycleFrames = 4096;
    InspectorPlaybackGraph graph = InspectorRecordingPlayback::makeGraph(&session);
    auto device = std::make_shared<testing::SteppedAudioDevice>();
    ASSERT_TRUE(device->open({longTakeRate, cycleFrames, 0, 2}, error)) << error;
    graph.engine->setDevice(device);
    std::atomic<int> metronomeDone{0}, microphoneDone{0};
    InspectorRecordingPlayback::scheduleRecordings(
        graph, longTakeShift, [&](auto) { ++metronomeDone; }, [&](auto) { ++microphoneDone; });
    // Sets the separate-channels mix without rendering an export, so the device output can be
    // checked channel by channel.
    InspectorRecordingPlayback::applyExportMix(graph, PlaybackExportType::micAudioAndMetronomeAudioSeparateChannels);
    ASSERT_TRUE(graph.engine->start(error)) << error;
    graph.outputPlayerNode->play();
    graph.inputPlayerNode->play();

    const std::uint64_t ring = platform::AudioPlayerNode::streamRingFrames + platform::AudioFrameStream::chunkFrames;
    std::uint64_t mostHeld = 0;
    std::int64_t at = 0;
    // Runs one cycle past the takes' end: the cycles start at 0, 4096, …, 6,000,640, which makes
    // 1466 cycles, and the last one is all silence.
    for (; at < longTakeFrames + cycleFrames; at += cycleFrames) {
        // Waits up to 20000 × 100 µs = 2 s per cycle for both players to have the cycle's frames
        // read ahead, so each rendered cycle never depends on reader-thread timing.
        for (int wait = 0; wait < 20000 && !(graph.outputPlayerNode->isReadAhead(cycleFrames) &&
                                             graph.inputPlayerNode->isReadAhead(cycleFrames));
             ++wait)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        // Tracks the most frames either player held over the whole run.
        mostHeld = std::max({mostHeld, graph.outputPlayerNode->heldFrames(), graph.inputPlayerNode->heldFrames()});
        ASSERT_TRUE(device->renderCycle());
        for (std::size_t c = 0; c < 2; ++c) {
            for (std::uint32_t i = 0; i < cycleFrames; ++i) {
                const float expected = at + i < longTakeFrames ? expectedLongTakeFrame(c, at + i) : 0.0f;
                ASSERT_EQ(device->output[c][i], expected) << "channel " << c << " frame " << at + i;
            }
            // Emptied after checking, so the next cycle's samples are again read from index 0.
            device->output[c].clear();
        }
    }
    // Gives the completion callbacks up to 400 × 5 ms = 2 s.
    for (int wait = 0; wait < 400 && (metronomeDone == 0 || microphoneDone == 0); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    graph.engine->stop();
    EXPECT_EQ(metronomeDone, 1);
    EXPECT_EQ(microphoneDone, 1);
    // No underruns: the read-ahead wait kept each player supplied for every cycle.
    EXPECT_EQ(graph.outputPlayerNode->underruns(), 0u);
    EXPECT_EQ(graph.inputPlayerNode->underruns(), 0u);
    // A nonzero peak shows the players buffered ahead, and the upper bound shows the buffer stayed
    // within the ring for a take of any length.
    EXPECT_GT(mostHeld, 0u);
    EXPECT_LE(mostHeld, ring);
}

} // namespace
} // namespace tactivo
