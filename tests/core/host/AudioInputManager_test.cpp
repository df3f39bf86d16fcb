/*
 * Drives AudioInputManager with hand-made tap buffers and AudioTime stamps against a metronome run
 * by UnitHarness, then reads back the events, console lines and recording files it leaves.
 * InputRun and MicrophoneRun start the metronome and render its first output buffer at a known
 * sample and host time, so the manager's first input buffer can be aligned to it; later buffers
 * keep that alignment. The AudioInputManagerRecordings fixture creates the input and output
 * recordings through an AudioEngine on a NullAudioDevice and checks their permissions, contents
 * and failure handling. The last test plays a click file through the null device in real time and
 * checks the calibration taken from its peaks.
 */
#include "core/host/AudioInputManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sys/stat.h>
#include <thread>

#include "core/engine/MetronomeDelegate.h"
#include "core/engine/SubdivisionManager.h"
#include "core/host/TactivoAudioUnit.h"
#include "platform/audio/AudioEngine.h"
#include "platform/audio/AudioInputNode.h"
#include "platform/audio/AudioMixerNode.h"
#include "platform/audio/AudioRenderSource.h"
#include "platform/audio/AudioUnitNode.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/NullAudioDevice.h"
#include "tests/core/engine/EngineTestHarness.h"
#include "tests/core/engine/EngineUnitHarness.h"
#include "tests/support/TemporaryFolder.h"

namespace tactivo {
namespace {

namespace fs = std::filesystem;
using testing::metronomeWith;
using testing::UnitHarness;

// Output rate for every run; at 48000 Hz one millisecond is exactly 48 samples, which the
// host-offset cases below rely on.
constexpr double rate = 48000.0;
// Host times are nanoseconds: 10'000'000 further on is 10 ms, that is 480 samples at this rate.
constexpr std::uint64_t outputStartHost = 4'000'000'000; // 4 s, exact in seconds

// The single layer both metronome runs play, built by testing::layer(1, 1) and given the ID
// "quarter".
Subdivision quarterLayer()
{
    Subdivision subdivision = testing::layer(1, 1);
    subdivision.subdivisionID = "quarter";
    return subdivision;
}

// A tap buffer whose channel c holds fill(c, frame).
template <typename Fill>
std::shared_ptr<platform::PCMBuffer> tapBuffer(std::uint32_t frames, std::uint32_t channels, Fill fill,
                                               double bufferRate = rate)
{
    auto buffer = platform::PCMBuffer::make(platform::AudioFormat::standard(bufferRate, channels), frames);
    // Marks all `frames` frames as valid so the manager reads the whole buffer, not just part of
    // its capacity.
    buffer->setFrameLength(frames);
    for (std::uint32_t c = 0; c < channels; ++c)
        for (std::uint32_t i = 0; i < frames; ++i)
            buffer->floatChannelData()[c][i] = fill(c, i);
    return buffer;
}

// A playing manager whose first output buffer started at `startSample` and
// `startHost`.
struct InputRun {
    // Order matters: events are switched on and the first output timestamp is armed before the
    // first render, so that render at startSample and startHost becomes the output start input
    // buffers are aligned to; its events are drained before the input manager is made.
    explicit InputRun(double startSample = 0.0, std::uint64_t startHost = outputStartHost)
    {
        harness.manager->setAddEvents(true);
        harness.start(metronomeWith(120.0f, {quarterLayer()}));
        harness.manager->captureFirstOutputTimestamp();
        harness.render(startSample, 1024, 2, startHost);
        harness.manager->drainEvents();
        input = std::make_unique<AudioInputManager>(harness.manager, &session);
    }

    std::vector<AudioEvent> audioEvents()
    {
        // Events reach storage through a serial queue, so it must be idle before they are read or
        // recent buffers would be missing.
        harness.manager->eventStorage().serialQueue().waitUntilIdle();
        return harness.manager->eventStorage().audioEvents();
    }

    std::vector<std::string> linesStartingWith(const std::string& prefix)
    {
        std::vector<std::string> result;
        // rfind from position 0 only matches the prefix at the start of a line.
        for (const auto& line : harness.console.lines())
            if (line.rfind(prefix, 0) == 0)
                result.push_back(line);
        return result;
    }

    UnitHarness harness{rate};
    platform::AudioSession session;
    std::unique_ptr<AudioInputManager> input;
};

// Each buffer is cut into 16 slices of floor(frames / 16) samples placed from sampleTime -
// sampleShift - latencyShift: 5000 - 1000 - 200 = 3800 with 1024 / 16 = 64-sample slices; 1000
// frames give 62-sample slices from 4000; 700 - 1000 + 50 = -250 shows positions may go negative.
TEST(AudioInputManager, SixteenSlicesOfEachBufferOnTheOutputTimeline)
{
    struct Case {
        std::uint32_t frames;
        double sampleTime;
        std::int64_t sampleShift;
        std::int64_t latencyShift;
        double firstPosition;
        double sliceLength;
    };
    const Case cases[] = {
        {1024, 5000.0, 1000, 200, 3800.0, 64.0},
        {1000, 5000.0, 1000, 0, 4000.0, 62.0},
        {1000, 700.0, 1000, -50, -250.0, 62.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        InputRun run;
        // hasRun set by hand skips alignment to the output start, so the shifts written below are
        // used as they stand.
        run.input->state.hasRun = true;
        run.input->state.sampleShift = c.sampleShift;
        run.input->state.latencyShift = c.latencyShift;
        run.input->processInputBuffer(*tapBuffer(c.frames, 1, [](auto, auto) { return 0.0f; }),
                                      platform::AudioTime{c.sampleTime, outputStartHost, rate});
        const auto events = run.audioEvents();
        ASSERT_EQ(events.size(), 16u);
        for (std::size_t k = 0; k < 16; ++k) {
            EXPECT_EQ(events[k].samplePosition, c.firstPosition + static_cast<double>(k) * c.sliceLength);
            EXPECT_EQ(events[k].lengthInSamples, c.sliceLength);
            EXPECT_EQ(events[k].audioValue, 0.0f);
        }
    }
}

// With 1000 frames a slice is 62 samples, covering frames 0 to 991; frame / 62 + 1 gives slice k
// magnitude (k+1)/16 on every sample, so the expected value is that magnitude whatever the sign.
TEST(AudioInputManager, MeasuresTheFirstChannelOfEachSliceOnly)
{
    InputRun run;
    run.input->state.hasRun = true;
    // Slice k of the first channel alternates +-(k+1)/16; the second channel
    // and the eight frames after the last slice are loud and must not count.
    auto buffer = tapBuffer(1000, 2, [](std::uint32_t channel, std::uint32_t frame) {
        if (channel == 1 || frame >= 992)
            return 5.0f;
        const float level = static_cast<float>(frame / 62 + 1) / 16.0f;
        return frame % 2 ? level : -level;
    });
    run.input->processInputBuffer(*buffer, platform::AudioTime{0.0, outputStartHost, rate});
    const auto events = run.audioEvents();
    ASSERT_EQ(events.size(), 16u);
    for (std::size_t k = 0; k < 16; ++k)
        EXPECT_FLOAT_EQ(events[k].audioValue, static_cast<float>(k + 1) / 16.0f) << k;
}

// Output started at host time H and sample `outputSample`; the microphone's
// first buffer arrives at H + hostOffset with its own sample counter.
TEST(AudioInputManager, FirstBufferIsPlacedByHostClockDistanceFromTheOutputStart)
{
    struct Case {
        double outputSample;
        std::int64_t hostOffset; // ns; 15625000 ns = 750 samples, 7812500 = 375
        double inputSample;
        std::int64_t latencyShift;
        std::int64_t sampleShift;
        double firstPosition;
    };
    const Case cases[] = {
        {0.0, 10'000'000, 600.0, 0, 120, 480.0}, // 10 ms is 480 samples
        {0.0, 15'625'000, 7000.0, 0, 6250, 750.0},
        {0.0, 15'625'000, 7000.0, 200, 6250, 550.0},
        {1000.0, -7'812'500, 100.0, 0, -525, 625.0}, // input started first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sampleShift);
        InputRun run(c.outputSample);
        run.input->state.latencyShift = c.latencyShift;
        // Signed arithmetic, so a negative offset moves the host time back from the output start
        // instead of wrapping.
        const auto host = static_cast<std::uint64_t>(static_cast<std::int64_t>(outputStartHost) + c.hostOffset);
        run.input->processInputBuffer(*tapBuffer(1024, 1, [](auto, auto) { return 0.0f; }),
                                      platform::AudioTime{c.inputSample, host, rate});
        // The first buffer itself sets hasRun and records its host time and its distance from the
        // output start.
        EXPECT_TRUE(run.input->state.hasRun);
        EXPECT_EQ(run.input->state.firstTimeStamp, host);
        EXPECT_EQ(run.input->state.hostTimeShift, c.hostOffset);
        EXPECT_EQ(run.input->state.sampleShift, c.sampleShift);
        const auto events = run.audioEvents();
        ASSERT_EQ(events.size(), 16u);
        EXPECT_EQ(events[0].samplePosition, c.firstPosition);
        // Each shift is logged exactly once, in samples and in nanoseconds.
        EXPECT_EQ(run.linesStartingWith("Final sample shift: "),
                  std::vector<std::string>{"Final sample shift: " + std::to_string(c.sampleShift)});
        EXPECT_EQ(run.linesStartingWith("Shift in host time: "),
                  std::vector<std::string>{"Shift in host time: " + std::to_string(c.hostOffset)});
    }
}

// The first buffer gives sampleShift 600 - 480 = 120; the second, whose host time is 80 ms later
// than its samples suggest, keeps 120, so its first slice lands at 1624 - 120 = 1504 and the shift
// is logged once only.
TEST(AudioInputManager, TheTimelineIsAlignedOnceARun)
{
    InputRun run;
    auto silence = tapBuffer(1024, 1, [](auto, auto) { return 0.0f; });
    run.input->processInputBuffer(*silence, platform::AudioTime{600.0, outputStartHost + 10'000'000, rate});
    // A later buffer whose host time drifted keeps the run's shift.
    run.input->processInputBuffer(*silence, platform::AudioTime{1624.0, outputStartHost + 90'000'000, rate});
    EXPECT_EQ(run.input->state.sampleShift, 120);
    const auto events = run.audioEvents();
    ASSERT_EQ(events.size(), 32u);
    EXPECT_EQ(events[16].samplePosition, 1504.0);
    EXPECT_EQ(run.linesStartingWith("Final sample shift: ").size(), 1u);
}

// The microphone's counter runs at half the output's rate: its slices are
// placed by time, twice as long in output samples.
TEST(AudioInputManager, InputAtAnotherRateIsPlacedByTime)
{
    InputRun run;
    auto silence = tapBuffer(
        1024, 1, [](auto, auto) { return 0.0f; }, rate / 2);
    run.input->processInputBuffer(*silence, platform::AudioTime{0.0, outputStartHost + 15'625'000, rate / 2});
    run.input->processInputBuffer(*silence, platform::AudioTime{1024.0, outputStartHost + 36'958'333, rate / 2});
    const auto events = run.audioEvents();
    ASSERT_EQ(events.size(), 32u);
    for (std::size_t i = 0; i < 32; ++i) {
        EXPECT_EQ(events[i].samplePosition, 750.0 + 128.0 * static_cast<double>(i)) << i;
        EXPECT_EQ(events[i].lengthInSamples, 128.0);
    }
}

// Device clocks and buffers are outside input: values no arithmetic here
// can hold must neither crash nor be undefined (UBSan checks the casts).
TEST(AudioInputManager, ClockValuesBeyondRangeAreHeldSafely)
{
    struct Case {
        const char* name;
        double sampleTime;
        std::uint64_t hostTime;
    };
    const Case cases[] = {
        {"nan sample time", std::nan(""), outputStartHost},
        {"huge sample time", 1e300, outputStartHost},
        {"negative huge sample time", -1e300, outputStartHost},
        {"infinite sample time", INFINITY, outputStartHost},
        {"largest host time", 0.0, UINT64_MAX},
        {"no host time", 0.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InputRun run;
        // The extreme latency shift is combined with every clock case, so sums with it are
        // exercised too.
        run.input->state.latencyShift = std::numeric_limits<std::int64_t>::min();
        auto buffer = tapBuffer(1024, 1, [](auto, auto) { return 0.25f; });
        run.input->processInputBuffer(*buffer, platform::AudioTime{c.sampleTime, c.hostTime, rate});
        // A second buffer goes through the path taken after the first has run, with the same
        // values.
        run.input->processInputBuffer(*buffer, platform::AudioTime{c.sampleTime, c.hostTime, rate});
        const auto events = run.audioEvents();
        // Whatever the clocks say, each buffer still yields 16 slices measuring the 0.25 signal.
        ASSERT_EQ(events.size(), 32u);
        EXPECT_EQ(events[0].audioValue, 0.25f);
    }
}

TEST(AudioInputManager, BuffersWithoutSlicesOrFloatsAddNoEvents)
{
    InputRun run;
    run.input->state.hasRun = true;
    // 15 frames leave 15 / 16 = 0 samples per slice.
    run.input->processInputBuffer(*tapBuffer(15, 1, [](auto, auto) { return 0.5f; }),
                                  platform::AudioTime{0.0, outputStartHost, rate});
    // Int16 samples give no float channel data to measure.
    auto integers = platform::PCMBuffer::make(platform::AudioFormat(rate, 1, platform::CommonFormat::int16), 1024);
    integers->setFrameLength(1024);
    run.input->processInputBuffer(*integers, platform::AudioTime{0.0, outputStartHost, rate});
    EXPECT_TRUE(run.audioEvents().empty());
}

// A "microphone" that hears every click `offset` samples late, on a device
// whose sample counter and start time differ from the output's.
class MicrophoneRun : public InputRun {
public:
    static constexpr double beatLength = 24000.0; // 120 bpm at 48000 Hz
    // Output and input cycles both use 1024 frames, so an input slice is 64 samples.
    static constexpr std::uint32_t frames = 1024;

    // Renders output to past six and a half beats, then feeds input buffers over the same span;
    // only the first input buffer carries a host time, 15.625 ms (750 samples) after the output
    // start, as later buffers keep the alignment it sets.
    void play(double offset, std::int64_t latencyShift)
    {
        input->state.latencyShift = latencyShift;
        // Output cycles after the first, so the scheduler records six beats.
        for (double sampleTime = 1024.0; sampleTime < 6.5 * beatLength; sampleTime += frames)
            harness.render(sampleTime, frames, 2,
                           outputStartHost + static_cast<std::uint64_t>(sampleTime / rate * 1e9));
        harness.manager->drainEvents();

        // The input device's counter starts at 7000, 750 output samples
        // after the output's first buffer.
        const double inputStart = 7000.0;
        // Added to an input sample time this gives its output sample: 7000 - 6250 = 750.
        const double inputToOutput = 750.0 - inputStart;
        for (double sampleTime = inputStart; sampleTime + inputToOutput < 6.5 * beatLength; sampleTime += frames) {
            auto buffer = tapBuffer(frames, 1, [&](auto, std::uint32_t frame) {
                // at is the output sample minus the delay; a click is the first 48 samples of each
                // beat, and at >= 12000 skips the beat at 0, so clicks start at 24000 + offset,
                // 48000 + offset and so on.
                const double at = sampleTime + frame + inputToOutput - offset;
                const double intoBeat = std::fmod(at, beatLength);
                return at >= beatLength / 2 && intoBeat >= 0.0 && intoBeat < 48.0 ? 0.5f : 0.0f;
            });
            const auto host = outputStartHost + (sampleTime == inputStart ? 15'625'000u : 0u);
            input->processInputBuffer(*buffer, platform::AudioTime{sampleTime, host, rate});
        }
        harness.manager->eventStorage().serialQueue().waitUntilIdle();
    }
};

// Offsets fall on input slice starts, which are 750 + 64n in output samples: 24302 - 750 = 23552 =
// 64 * 368 and 24046 - 750 = 23296 = 64 * 364. Each peak moves back by latencyShift, and the
// calibration is offset minus latencyShift, e.g. 302 - 100 = 202.
TEST(AudioInputManager, ClicksHeardLateGiveThatOffsetAsCalibration)
{
    struct Case {
        double offset; // on a slice boundary of the input
        std::int64_t latencyShift;
        double calibration;
    };
    const Case cases[] = {
        {302.0, 0, 302.0},
        {302.0, 100, 202.0},
        {302.0, 302, 0.0},
        {46.0, 0, 46.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.latencyShift);
        MicrophoneRun run;
        run.play(c.offset, c.latencyShift);
        MetronomeEventStorage& storage = run.harness.manager->eventStorage();
        const auto peaks = storage.getAllPeaks(0.01f, 4.0f);
        ASSERT_EQ(peaks.size(), 6u);
        for (std::size_t i = 0; i < peaks.size(); ++i)
            EXPECT_EQ(peaks[i].samplePosition,
                      MicrophoneRun::beatLength * static_cast<double>(i + 1) + c.offset - c.latencyShift);
        EXPECT_EQ(storage.determineCalibrationBasedOnPeaks(3.0f), c.calibration);
    }
}

// Plays the same clicks at latencies 0, 256 and -37 and compares each event with the latency-0
// run: positions differ by exactly the latency, levels not at all.
TEST(AudioInputManager, LatencyCompensationMovesEveryEventByItsSamples)
{
    std::vector<AudioEvent> reference;
    for (std::int64_t latency : {0, 256, -37}) {
        SCOPED_TRACE(latency);
        MicrophoneRun run;
        run.play(302.0, latency);
        const auto events = run.audioEvents();
        if (latency == 0) {
            reference = events;
            // More than 100 buffers of 16 slices, so the comparison spans the whole run.
            ASSERT_GT(reference.size(), 16u * 100u);
            continue;
        }
        ASSERT_EQ(events.size(), reference.size());
        for (std::size_t i = 0; i < events.size(); ++i) {
            EXPECT_EQ(events[i].samplePosition, reference[i].samplePosition - static_cast<double>(latency)) << i;
            EXPECT_EQ(events[i].audioValue, reference[i].audioValue) << i;
        }
    }
}

// ---- Recordings ----

class RecordingDelegate : public MetronomeDelegate {
public:
    // Keeps only the kind of each notification, in order of arrival.
    void notifyOfEvent(const MetronomeNotificationEvent& event) override { kinds.push_back(event.kind()); }
    std::vector<MetronomeNotificationEvent::Kind> kinds;
};

class AudioInputManagerRecordings : public ::testing::Test {
protected:
    // Each test starts without leftover recordings, as the recordings folder is shared; the null
    // device is opened and given to the engine before any test calls createRecordingFiles with
    // that engine.
    void SetUp() override
    {
        removeRecordings();
        harness.manager->setDelegate(delegate);
        platform::NullAudioDevice::Options options;
        device = std::make_shared<platform::NullAudioDevice>(options);
        std::string error;
        ASSERT_TRUE(device->open({rate, 512, 1, 2}, error)) << error;
        engine.setDevice(device);
        input = std::make_unique<AudioInputManager>(harness.manager, &session);
    }
    void TearDown() override { removeRecordings(); }

    static void removeRecordings()
    {
        std::error_code ignored;
        // Errors are ignored so a missing file does not fail the cleanup.
        fs::remove_all(inputPath(), ignored);
        fs::remove_all(outputPath(), ignored);
    }
    static fs::path inputPath() { return AudioInputManager::recordingsFolder() / "input_recording.caf"; }
    static fs::path outputPath() { return AudioInputManager::recordingsFolder() / "output_recording.caf"; }

    std::size_t announcements()
    {
        // Notifications are counted only after runMain has run the main queue's pending work.
        UnitHarness::runMain();
        return static_cast<std::size_t>(std::count(delegate->kinds.begin(), delegate->kinds.end(),
                                                   MetronomeNotificationEvent::Kind::playbackFilesCreated));
    }

    std::vector<std::string> linesStartingWith(const std::string& prefix)
    {
        std::vector<std::string> result;
        for (const auto& line : harness.console.lines())
            if (line.rfind(prefix, 0) == 0)
                result.push_back(line);
        return result;
    }

    static std::vector<std::vector<float>> channels(platform::AudioFile& file)
    {
        // At least one frame of capacity, so an empty file still gets a buffer to read into.
        auto buffer = platform::PCMBuffer::make(file.processingFormat(),
                                                static_cast<std::uint32_t>(std::max<std::int64_t>(file.length(), 1)));
        std::string error;
        EXPECT_TRUE(file.read(*buffer, error)) << error;
        std::vector<std::vector<float>> result;
        for (std::uint32_t c = 0; c < file.processingFormat().channelCount(); ++c)
            result.emplace_back(buffer->floatChannelData()[c], buffer->floatChannelData()[c] + buffer->frameLength());
        return result;
    }

    UnitHarness harness{rate};
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    platform::AudioSession session;
    platform::AudioEngine engine{&session};
    std::shared_ptr<platform::NullAudioDevice> device;
    std::unique_ptr<AudioInputManager> input;
};

TEST_F(AudioInputManagerRecordings, BothRecordingsArePrivateAndAnnounced)
{
    // One call makes both files and one playbackFilesCreated notification; the folder must be
    // owner-only (0700) and each file a regular 0600 file, checked with lstat so a link would not
    // pass.
    input->createRecordingFiles(engine);
    EXPECT_EQ(announcements(), 1u);
    ASSERT_TRUE(input->inputRecordingFile());
    ASSERT_TRUE(input->outputRecordingFile());
    EXPECT_EQ(input->inputRecordingFile()->fileFormat(), platform::AudioFormat::standard(rate, 1));
    EXPECT_EQ(input->outputRecordingFile()->fileFormat(), platform::AudioFormat::standard(rate, 2));

    struct stat folder { };
    ASSERT_EQ(::stat(AudioInputManager::recordingsFolder().c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
    for (const fs::path& path : {inputPath(), outputPath()}) {
        struct stat file { };
        ASSERT_EQ(::lstat(path.c_str(), &file), 0) << path;
        EXPECT_TRUE(S_ISREG(file.st_mode));
        EXPECT_EQ(file.st_mode & 07777, 0600u) << path;
    }
    // The creation path and input format are each logged once, and no failure line appears.
    EXPECT_EQ(linesStartingWith("Creating file at: file://").size(), 1u);
    EXPECT_EQ(linesStartingWith("Input format: 1 ch, 48000 Hz"),
              std::vector<std::string>{"Input format: 1 ch, 48000 Hz, Float32, non-inter"});
    EXPECT_TRUE(linesStartingWith("Couldn't make files: ").empty());
}

// Two 1024-frame microphone buffers are appended whole to the input recording, 2048 frames, and
// one two-channel tap buffer to the output recording, each read back sample for sample.
TEST_F(AudioInputManagerRecordings, RecordingsHoldEveryBufferWholeAndReadBackDuringTheRun)
{
    input->createRecordingFiles(engine);
    // No output start is captured in this fixture, so hasRun is set by hand before the buffers.
    input->state.hasRun = true;
    auto microphone = tapBuffer(1024, 1, [](auto, std::uint32_t i) { return std::sin(0.01f * static_cast<float>(i)); });
    auto metronome = tapBuffer(1024, 2, [](std::uint32_t c, std::uint32_t i) { return c ? -0.25f : i * 1e-4f; });
    input->processInputBuffer(*microphone, platform::AudioTime{0.0, outputStartHost, rate});
    input->processInputBuffer(*microphone, platform::AudioTime{1024.0, outputStartHost, rate});
    input->writeOutputTapBuffer(*metronome);

    // Still open for writing here: the header already says how long they are.
    auto heard = AudioInputManager::openInputRecording();
    auto played = AudioInputManager::openOutputRecording();
    ASSERT_TRUE(heard);
    ASSERT_TRUE(played);
    EXPECT_EQ(heard->length(), 2048);
    EXPECT_EQ(played->length(), 1024);
    const auto heardSamples = channels(*heard);
    ASSERT_EQ(heardSamples.size(), 1u);
    for (std::uint32_t i = 0; i < 2048; ++i)
        ASSERT_EQ(heardSamples[0][i], microphone->floatChannelData()[0][i % 1024]) << i;
    const auto playedSamples = channels(*played);
    ASSERT_EQ(playedSamples.size(), 2u);
    EXPECT_EQ(playedSamples[0],
              std::vector<float>(metronome->floatChannelData()[0], metronome->floatChannelData()[0] + 1024));
    EXPECT_EQ(playedSamples[1], std::vector<float>(1024, -0.25f));
}

// A second createRecordingFiles starts both files over: the input holds only the new 512 frames,
// and each call is announced.
TEST_F(AudioInputManagerRecordings, ASecondRunReplacesTheFirstRunsRecordings)
{
    input->createRecordingFiles(engine);
    input->state.hasRun = true;
    input->processInputBuffer(*tapBuffer(4096, 1, [](auto, auto) { return 0.5f; }),
                              platform::AudioTime{0.0, outputStartHost, rate});
    input->writeOutputTapBuffer(*tapBuffer(4096, 2, [](auto, auto) { return 0.5f; }));

    input->createRecordingFiles(engine);
    input->processInputBuffer(*tapBuffer(512, 1, [](auto, auto) { return -0.5f; }),
                              platform::AudioTime{0.0, outputStartHost, rate});
    auto heard = AudioInputManager::openInputRecording();
    auto played = AudioInputManager::openOutputRecording();
    ASSERT_TRUE(heard);
    EXPECT_EQ(channels(*heard), std::vector<std::vector<float>>{std::vector<float>(512, -0.5f)});
    // Nothing played yet: no frames, or nothing to open.
    EXPECT_TRUE(!played || played->length() == 0);
    EXPECT_EQ(announcements(), 2u);
}

// Links at both recording paths, one to an existing file and one to an absent one, must be
// replaced by regular files: the linked file keeps its text and the absent target is never
// created.
TEST_F(AudioInputManagerRecordings, ALinkAtARecordingsPlaceIsNotFollowed)
{
    testing::TemporaryFolder elsewhere;
    const fs::path victim = elsewhere / "victim.txt";
    std::ofstream(victim) << "keep me";
    fs::create_symlink(victim, inputPath());
    fs::create_symlink(elsewhere / "absent.caf", outputPath());

    input->createRecordingFiles(engine);
    EXPECT_EQ(announcements(), 1u);
    std::ifstream read(victim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(read), {}), "keep me");
    EXPECT_FALSE(fs::exists(elsewhere / "absent.caf"));
    EXPECT_EQ(fs::symlink_status(inputPath()).type(), fs::file_type::regular);
    EXPECT_EQ(fs::symlink_status(outputPath()).type(), fs::file_type::regular);
}

// A non-empty folder at one recording's name makes creation fail. Blocking the input leaves
// neither file, blocking the output keeps the input file; either way the failure is logged once,
// nothing is announced, and three buffers still give 3 * 16 = 48 events.
TEST_F(AudioInputManagerRecordings, ARecordingThatCannotBeMadeLetsTheRunGoOnAndSaysSoOnce)
{
    struct Case {
        const char* blocked;
        bool inputRecording;
    };
    for (const Case& c : {Case{"input_recording.caf", false}, Case{"output_recording.caf", true}}) {
        SCOPED_TRACE(c.blocked);
        // Each case starts from no recordings, console lines, events or notifications, so the
        // counts below are its own.
        removeRecordings();
        harness.console.clear();
        harness.manager->eventStorage().clearEvents();
        delegate->kinds.clear();
        // A folder of that name that removal cannot take away.
        const fs::path blocked = AudioInputManager::recordingsFolder() / c.blocked;
        fs::create_directory(blocked);
        std::ofstream(blocked / "inside") << "x";

        input->createRecordingFiles(engine);
        // Clears the manager's state, hasRun included, so the first buffer aligns again.
        input->state = {};
        for (int i = 0; i < 3; ++i) {
            input->processInputBuffer(*tapBuffer(1024, 1, [](auto, auto) { return 0.1f; }),
                                      platform::AudioTime{1024.0 * i, outputStartHost, rate});
            input->writeOutputTapBuffer(*tapBuffer(1024, 2, [](auto, auto) { return 0.1f; }));
        }
        EXPECT_EQ(linesStartingWith("Couldn't make files: ").size(), 1u);
        EXPECT_EQ(announcements(), 0u);
        EXPECT_FALSE(input->outputRecordingFile());
        EXPECT_EQ(static_cast<bool>(input->inputRecordingFile()), c.inputRecording);
        harness.manager->eventStorage().serialQueue().waitUntilIdle();
        EXPECT_EQ(harness.manager->eventStorage().audioEvents().size(), 48u);
    }
}

// TACTIVO_GROUP_CONTAINER points the exports folder at a temporary folder; the file must come out
// at 48000 Hz with two channels, and its path is logged once.
TEST_F(AudioInputManagerRecordings, TheExportFileIsMadeInTheOutputNodesFormatInTheExportsFolder)
{
    testing::TemporaryFolder container;
    ::setenv("TACTIVO_GROUP_CONTAINER", container.path().c_str(), 1);
    auto file = AudioInputManager::createInspectorExportFile(engine);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->path().filename(), "Tactivo Export.caf");
    EXPECT_EQ(file->sampleRate(), rate);
    EXPECT_EQ(file->channelCount(), 2u);
    EXPECT_EQ(linesStartingWith("Generating export at: file://").size(), 1u);
    ::unsetenv("TACTIVO_GROUP_CONTAINER");
}

// ---- Through a device ----

// The metronome unit as a node of the platform graph.
class UnitSource : public platform::AudioRenderSource {
public:
    // Holds a reference, so the unit must outlive this source.
    explicit UnitSource(TactivoAudioUnit& unit) : unit_(unit) { }
    platform::AudioFormat outputFormat() const override { return unit_.outputFormat(); }
    std::uint32_t maximumFramesToRender() const override { return unit_.maximumFramesToRender(); }
    void setMaximumFramesToRender(std::uint32_t frames) override { unit_.setMaximumFramesToRender(frames); }
    // Passes every argument straight to the unit, which renders into the engine's buffers.
    void render(double sampleTime, std::uint64_t hostTime, std::uint32_t frames, float* const* buffers,
                std::uint32_t bufferCount) override
    {
        unit_.render(sampleTime, hostTime, frames, buffers, bufferCount);
    }

private:
    TactivoAudioUnit& unit_;
};

// A metronome at 180 bpm plays through the null device while its input
// plays a file that clicks 320 samples after every beat from the second on:
// the taps feed the manager as the engine will, in real time. A beat is a
// whole number of slices, so every onset starts a slice.
TEST(AudioInputManagerThroughADevice, AMicrophoneFileOfLateClicksGivesItsOffset)
{
    constexpr double beat = 16000.0;
    constexpr double offset = 320.0;
    for (std::int64_t latency : {0, 100}) {
        SCOPED_TRACE(latency);
        testing::TemporaryFolder folder;
        std::string error;
        auto writer = platform::AudioFileWriter::create(folder / "microphone.wav",
                                                        platform::AudioFileWriter::Container::wav, rate, 1, error);
        ASSERT_TRUE(writer) << error;
        // 3 s at 48000 Hz is 144000 samples; clicks stop where 48 samples no longer fit.
        std::vector<float> heard(static_cast<std::size_t>(rate * 3), 0.0f);
        for (double at = beat + offset; at + 48 < static_cast<double>(heard.size()); at += beat)
            std::fill_n(heard.begin() + static_cast<std::ptrdiff_t>(at), 48, 0.5f);
        const float* channels[] = {heard.data()};
        ASSERT_TRUE(writer->write(channels, 1, static_cast<std::uint32_t>(heard.size()), error)) << error;
        ASSERT_TRUE(writer->finish(error)) << error;

        UnitHarness harness(rate, SubdivisionManager::EventDrainMode::thread);
        harness.manager->setAddEvents(true);
        harness.start(metronomeWith(180.0f, {quarterLayer()}));

        platform::AudioSession session;
        platform::AudioEngine engine(&session);
        auto device = std::make_shared<platform::NullAudioDevice>(
            platform::NullAudioDevice::Options{{}, folder / "microphone.wav"});
        ASSERT_TRUE(device->open({rate, 256, 1, 2}, error)) << error;
        engine.setDevice(device);
        auto unit = platform::AudioUnitNode::make(std::make_shared<UnitSource>(*harness.unit));
        engine.attach(unit);
        engine.connect(unit, engine.mainMixerNode(), unit->outputFormat());

        AudioInputManager input(harness.manager, &session);
        input.createRecordingFiles(engine);
        auto microphone = engine.inputNode();
        // Both taps take 1024-frame buffers; the input tap passes each buffer's own AudioTime, so
        // the manager aligns it as in the tests above.
        microphone->installTap(0, 1024, microphone->outputFormat(0),
                               [&](platform::PCMBuffer& buffer, const platform::AudioTime& when) {
                                   input.processInputBuffer(buffer, when);
                               });
        unit->installTap(0, 1024, unit->outputFormat(0), [&](platform::PCMBuffer& buffer, const platform::AudioTime&) {
            input.writeOutputTapBuffer(buffer);
        });
        // The latency and the output start capture are set before the engine starts, so the first
        // buffers of both taps see them.
        input.state.latencyShift = latency;
        harness.manager->captureFirstOutputTimestamp();
        ASSERT_TRUE(engine.start(error)) << error;
        std::this_thread::sleep_for(std::chrono::milliseconds(2200)); // past the sixth beat
        engine.stop();

        // The beats reach the store through the drain thread.
        MetronomeEventStorage& storage = harness.manager->eventStorage();
        auto beatsStored = [&] {
            storage.serialQueue().waitUntilIdle();
            const auto events = storage.metronomeEvents();
            return std::count_if(events.begin(), events.end(), [](const MetronomeEvent& event) {
                return event.type.kind() == MetronomeEventType::Kind::beat;
            });
        };
        // Waits up to about five seconds, 1000 tries of 5 ms, for six beats to be stored.
        for (int wait = 0; wait < 1000 && beatsStored() < 6; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const auto peaks = storage.getAllPeaks(0.01f, 4.0f);
        ASSERT_GE(peaks.size(), 5u);
        for (std::size_t i = 0; i < peaks.size(); ++i)
            EXPECT_EQ(peaks[i].samplePosition, beat * static_cast<double>(i + 1) + offset - latency) << i;
        EXPECT_EQ(storage.determineCalibrationBasedOnPeaks(3.0f), offset - static_cast<double>(latency));

        // The microphone recording is the file as the device played it.
        auto recorded = AudioInputManager::openInputRecording();
        ASSERT_TRUE(recorded);
        // At least five beats, 80000 frames, must have been recorded.
        ASSERT_GE(recorded->length(), static_cast<std::int64_t>(5 * beat));
        auto samples =
            platform::PCMBuffer::make(recorded->processingFormat(), static_cast<std::uint32_t>(recorded->length()));
        ASSERT_TRUE(recorded->read(*samples, error)) << error;
        // The recording matches the click file from its first sample.
        EXPECT_TRUE(std::equal(samples->floatChannelData()[0], samples->floatChannelData()[0] + samples->frameLength(),
                               heard.begin()));
        auto played = AudioInputManager::openOutputRecording();
        ASSERT_TRUE(played);
        EXPECT_EQ(played->length(), recorded->length());

        std::error_code ignored;
        // With no fixture here, each iteration removes both recordings itself.
        std::filesystem::remove(AudioInputManager::recordingsFolder() / AudioInputManager::inputRecordingName, ignored);
        std::filesystem::remove(AudioInputManager::recordingsFolder() / AudioInputManager::outputRecordingName,
                                ignored);
    }
}

} // namespace
} // namespace tactivo
