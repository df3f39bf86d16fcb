/*
 * Tests NullAudioDevice, a device with no hardware that paces render cycles by a clock, can play
 * an input file and can capture its output to a file. ManualClock replaces real time so the test
 * decides when each deadline passes, and RecordingClient logs each cycle's sample time, host time,
 * the clock reading at the call and the first input sample. The tests cover sample-exact capture
 * through AudioSession and AudioEngine, cycles held on an absolute deadline grid even after a
 * stall, unpaced rendering, input from a file then silence, refused settings, and an input-node
 * tap.
 */
#include "platform/audio/NullAudioDevice.h"

#include "platform/audio/AudioEngine.h"
#include "platform/audio/AudioFile.h"
#include "platform/audio/AudioFileWriter.h"
#include "platform/audio/AudioInputNode.h"
#include "platform/audio/AudioMixerNode.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/AudioUnitNode.h"
#include "platform/foundation/ConsoleCapture.h"
#include "platform/foundation/HostTime.h"
#include "tests/platform/audio/ImpulseSource.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace tactivo::platform {
namespace {

using testing::beatPositions;
using testing::ImpulseSource;
using testing::onsets;
using testing::TemporaryFolder;

// Virtual time: the device sleeps until the test moves the clock past its
// deadline, so what runs when is the same on a busy machine.
class ManualClock : public NullAudioDevice::Clock {
public:
    static constexpr std::uint64_t start = 1'000'000'000;

    std::uint64_t now() override { return now_.load(); }
    void sleepUntil(std::uint64_t deadline) override
    {
        std::unique_lock lock(mutex_);
        // Publishing the deadline lets advanceTo and settle see that the device has finished the
        // cycles that are due and is waiting again.
        sleepingUntil_ = deadline;
        changed_.notify_all();
        // The sleep ends when the clock reaches the deadline or interrupt() is called. The flag is
        // cleared afterwards, so one interrupt ends only one sleep.
        changed_.wait(lock, [&] { return now_.load() >= deadline || interrupted_; });
        sleepingUntil_.reset();
        interrupted_ = false;
    }
    void interrupt() override
    {
        std::lock_guard lock(mutex_);
        interrupted_ = true;
        changed_.notify_all();
    }
    // From the render thread: the cycle took this long.
    void pass(std::uint64_t nanoseconds)
    {
        std::lock_guard lock(mutex_);
        // pass does not notify anyone. It only moves now, which the device reads on its next now()
        // call, so the cycles after a stall find their deadlines already gone.
        now_ += nanoseconds;
    }
    // Returns once the device sleeps again, on a deadline after time.
    void advanceTo(std::uint64_t time)
    {
        std::unique_lock lock(mutex_);
        now_ = time;
        changed_.notify_all();
        // The wait ends only once the device sleeps on a deadline strictly after the new time,
        // that is, once it has rendered every cycle due by then. If the new time is still before
        // the current deadline, the wait returns at once.
        changed_.wait(lock, [&] { return sleepingUntil_ && *sleepingUntil_ > now_.load(); });
    }
    // Returns once the device sleeps (after a start, before the clock moves).
    void settle()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return sleepingUntil_ && *sleepingUntil_ > now_.load(); });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::atomic<std::uint64_t> now_{start};
    std::optional<std::uint64_t> sleepingUntil_;
    bool interrupted_ = false;
};

// Records what the device hands over, cycle by cycle.
class RecordingClient : public AudioDeviceClient {
public:
    explicit RecordingClient(std::shared_ptr<NullAudioDevice::Clock> clock = NullAudioDevice::hostClock())
        : clock(std::move(clock))
    { }
    struct Cycle {
        double sampleTime;
        std::uint64_t hostTime;
        std::uint64_t calledAt;
        float firstInput;
    };
    void renderCycle(const AudioDeviceCycle& cycle) override
    {
        std::lock_guard lock(mutex);
        cycles.push_back(
            {cycle.sampleTime, cycle.hostTime, clock->now(), cycle.inputChannels ? cycle.inputs[0][0] : -1.0f});
        // Only the last cycle's frame count is kept.
        frames = cycle.frames;
    }
    std::shared_ptr<NullAudioDevice::Clock> clock;
    std::mutex mutex;
    std::vector<Cycle> cycles;
    std::uint32_t frames = 0;
};

// opened: set to the device the session last opened.
std::shared_ptr<AudioSession> sessionOnNullDevice(NullAudioDevice::Options options,
                                                  std::shared_ptr<NullAudioDevice>* opened = nullptr)
{
    auto session = std::make_shared<AudioSession>();
    // The opener builds a fresh device on every open and returns null if that device refuses the
    // settings. In that case opened is left as it was.
    session->setDeviceOpener([options, opened](AudioBackend, const AudioDeviceSettings& settings, std::string& error) {
        auto device = std::make_shared<NullAudioDevice>(options);
        if (!device->open(settings, error))
            return std::shared_ptr<NullAudioDevice>();
        if (opened)
            *opened = device;
        return device;
    });
    return session;
}

NullAudioDevice::Options fast(NullAudioDevice::Options options, std::uint64_t cycles)
{
    // This overrides whatever pacing the caller passed in.
    options.pacing = NullAudioDevice::Pacing::asFastAsPossible;
    options.cycleLimit = cycles;
    return options;
}

TEST(NullAudioDevice, CapturedOnsetsMatchTheSourceSampleExact)
{
    struct Case {
        double rate;
        double bpm;
    };
    for (Case c : {Case{44100, 120}, Case{48000, 120}, Case{44100, 130}, Case{48000, 130}}) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz " + std::to_string(c.bpm) + " bpm");
        TemporaryFolder folder;
        // 1.2 s of audio, rendered without waiting.
        const auto cycles = static_cast<std::uint64_t>(c.rate * 1.2 / 256);
        std::shared_ptr<NullAudioDevice> device;
        auto session = sessionOnNullDevice(fast({folder / "capture.wav", {}}, cycles), &device);
        std::string error;
        ASSERT_TRUE(session->setPreferredSampleRate(c.rate, error));
        session->setPreferredIOBufferFrames(256);
        AudioEngine engine(session.get());
        // Beats are listed for 10 s, more than is rendered, and are cut to the file's length
        // below.
        auto positions = beatPositions(c.bpm, c.rate, static_cast<std::int64_t>(c.rate * 10));
        auto source = std::make_shared<ImpulseSource>(c.rate, positions);
        auto unit = AudioUnitNode::make(source);
        engine.attach(unit);
        engine.connect(unit, engine.mainMixerNode(), unit->outputFormat());
        ASSERT_TRUE(engine.start(error)) << error;
        EXPECT_EQ(session->sampleRate(), c.rate);
        ASSERT_TRUE(device);
        device->waitUntilCycleLimit();
        engine.stop();
        // With no break in sample time and a first cycle at 0, file frame n is sample n.
        EXPECT_EQ(source->gaps(), 0);
        EXPECT_EQ(source->firstSampleTime(), 0.0);
        EXPECT_NE(source->renderThread(), std::this_thread::get_id());
        session->setActive(false, error);

        auto file = AudioFile::open(folder / "capture.wav", error);
        ASSERT_TRUE(file) << error;
        EXPECT_EQ(file->processingFormat().sampleRate(), c.rate);
        // Every frame rendered is in the file: the fast device waits for its writer.
        ASSERT_EQ(file->length(), static_cast<std::int64_t>(cycles * 256));
        auto buffer = PCMBuffer::make(file->processingFormat(), static_cast<std::uint32_t>(file->length()));
        ASSERT_TRUE(file->read(*buffer, error));
        std::vector<std::int64_t> expected;
        for (std::int64_t position : positions)
            if (position < file->length())
                expected.push_back(position);
        for (std::uint32_t channel : {0u, 1u})
            EXPECT_EQ(onsets(buffer->floatChannelData()[channel], file->length()), expected);
    }
}

TEST(NullAudioDevice, CyclesRunOnAbsoluteDeadlines)
{
    auto clock = std::make_shared<ManualClock>();
    NullAudioDevice device(NullAudioDevice::Options{{}, {}, NullAudioDevice::Pacing::realTime, clock});
    std::string error;
    // At 44100 Hz with 441-frame cycles, each cycle is exactly 10 ms.
    ASSERT_TRUE(device.open({44100, 441, 0, 2}, error)) << error;
    RecordingClient client(clock);
    ASSERT_TRUE(device.start(client, error));
    clock->settle();
    // 441 frames at 44100 Hz are exactly 10 ms: no rounding to drift.
    for (std::uint64_t k = 1; k <= 25; ++k) {
        // One nanosecond before a deadline nothing may render; at the deadline exactly one cycle
        // does. So each pair of advanceTo calls adds one cycle.
        clock->advanceTo(ManualClock::start + 10'000'000 * k - 1);
        clock->advanceTo(ManualClock::start + 10'000'000 * k);
    }
    device.stop();
    std::lock_guard lock(client.mutex);
    // 26 cycles means the cycle rendered at start plus one for each of the 25 deadlines.
    ASSERT_EQ(client.cycles.size(), 26u);
    for (std::size_t k = 0; k < client.cycles.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(client.cycles[k].sampleTime, 441.0 * k);
        EXPECT_EQ(client.cycles[k].hostTime, ManualClock::start + 10000000u * k);
        // Each cycle is called exactly at its deadline, never late.
        EXPECT_EQ(client.cycles[k].calledAt, client.cycles[k].hostTime);
    }
}

// A client that overruns its cycle once, as a stalled render would.
class StallingClient : public RecordingClient {
public:
    explicit StallingClient(std::shared_ptr<ManualClock> clock) : RecordingClient(clock), manual(std::move(clock)) { }
    void renderCycle(const AudioDeviceCycle& cycle) override
    {
        RecordingClient::renderCycle(cycle);
        // Cycle 3 starts at sample 1440 and takes 45 ms, so the clock jumps from 30 ms to 75 ms.
        if (cycle.sampleTime == 3 * 480.0)
            manual->pass(45'000'000);
    }
    std::shared_ptr<ManualClock> manual;
};

TEST(NullAudioDevice, ALateCycleKeepsSampleTimeContiguousAndTheDeadlineGrid)
{
    auto clock = std::make_shared<ManualClock>();
    NullAudioDevice device(NullAudioDevice::Options{{}, {}, NullAudioDevice::Pacing::realTime, clock});
    std::string error;
    ASSERT_TRUE(device.open({48000, 480, 0, 2}, error)) << error;
    StallingClient client(clock);
    ASSERT_TRUE(device.start(client, error));
    clock->settle();
    // Cycle 3 (30 ms) ends at 75 ms.
    for (std::uint64_t at : {10, 20, 30, 80, 90})
        clock->advanceTo(ManualClock::start + at * 1'000'000);
    device.stop();
    std::lock_guard lock(client.mutex);
    ASSERT_EQ(client.cycles.size(), 10u);
    for (std::size_t k = 0; k < client.cycles.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(client.cycles[k].sampleTime, 480.0 * k);
        // Host times stay on the grid set at start and are not re-anchored at 75 ms.
        EXPECT_EQ(client.cycles[k].hostTime, ManualClock::start + 10000000u * k);
        // The cycles missed during the stall are rendered at once, not skipped.
        const std::uint64_t calledAt = k >= 4 && k <= 7 ? ManualClock::start + 75'000'000 : client.cycles[k].hostTime;
        EXPECT_EQ(client.cycles[k].calledAt, calledAt);
    }
}

TEST(NullAudioDevice, AsFastAsPossibleRendersItsCyclesOnTheGridWithoutWaiting)
{
    // A clock that never reaches a deadline: a fast device must not ask it to.
    auto clock = std::make_shared<ManualClock>();
    // fast switches the realTime pacing to asFastAsPossible, and this clock is never advanced, so
    // a device that slept would hang here.
    NullAudioDevice device(fast({{}, {}, NullAudioDevice::Pacing::realTime, clock}, 50));
    std::string error;
    ASSERT_TRUE(device.open({48000, 480, 0, 2}, error)) << error;
    RecordingClient client(clock);
    ASSERT_TRUE(device.start(client, error));
    device.waitUntilCycleLimit();
    device.stop();
    std::lock_guard lock(client.mutex);
    ASSERT_EQ(client.cycles.size(), 50u);
    for (std::size_t k = 0; k < client.cycles.size(); ++k) {
        EXPECT_EQ(client.cycles[k].sampleTime, 480.0 * k);
        // Host time still steps 10 ms per cycle (480 frames at 48000 Hz) although the clock never
        // moved.
        EXPECT_EQ(client.cycles[k].hostTime, ManualClock::start + 10000000u * k);
    }
}

TEST(NullAudioDevice, InputPlaysTheFileThenSilence)
{
    TemporaryFolder folder;
    std::string error;
    auto writer = AudioFileWriter::create(folder / "in.wav", AudioFileWriter::Container::wav, 48000, 1, error);
    // 1024 frames fill exactly two 512-frame cycles, so the third cycle is past the end of the
    // file.
    std::vector<float> samples(1024, 0.5f);
    const float* channels[] = {samples.data()};
    ASSERT_TRUE(writer->write(channels, 1, 1024, error));
    ASSERT_TRUE(writer->finish(error));

    struct Case {
        std::filesystem::path input;
        float firstCycle;
        bool logged;
    };
    // A missing input file gives silence from the first cycle and writes one system log line.
    for (const Case& c : {Case{folder / "in.wav", 0.5f, false}, Case{folder / "missing.wav", 0.0f, true}}) {
        SCOPED_TRACE(c.input);
        ConsoleCapture capture;
        NullAudioDevice device(fast({{}, c.input}, 3));
        ASSERT_TRUE(device.open({48000, 512, 1, 2}, error));
        RecordingClient client;
        ASSERT_TRUE(device.start(client, error));
        device.waitUntilCycleLimit();
        device.stop();
        std::lock_guard lock(client.mutex);
        ASSERT_EQ(client.cycles.size(), 3u);
        EXPECT_EQ(client.cycles[0].firstInput, c.firstCycle);
        EXPECT_EQ(client.cycles[1].firstInput, c.firstCycle);
        EXPECT_EQ(client.cycles[2].firstInput, 0.0f);
        EXPECT_EQ(capture.systemLogLines().size(), c.logged ? 1u : 0u);
    }
}

TEST(NullAudioDevice, RefusesSettingsItCannotRun)
{
    for (AudioDeviceSettings settings :
         {AudioDeviceSettings{0, 512, 0, 2}, AudioDeviceSettings{48000, 0, 0, 2},
          AudioDeviceSettings{48000, 1 << 20, 0, 2}, AudioDeviceSettings{std::nan(""), 512, 0, 2}}) {
        NullAudioDevice device(NullAudioDevice::Options{});
        std::string error;
        EXPECT_FALSE(device.open(settings, error));
        EXPECT_FALSE(error.empty());
        RecordingClient client;
        // Starting must also fail after an open that was refused.
        EXPECT_FALSE(device.start(client, error));
    }
}

TEST(NullAudioDevice, InputNodeTapHearsTheDeviceInput)
{
    TemporaryFolder folder;
    std::string error;
    auto writer = AudioFileWriter::create(folder / "mic.wav", AudioFileWriter::Container::wav, 48000, 1, error);
    std::vector<float> samples(48000, 0.0f);
    // Two impulses of 0.75, far apart, mark frames 1000 and 30000 of the input.
    samples[1000] = samples[30000] = 0.75f;
    const float* channels[] = {samples.data()};
    ASSERT_TRUE(writer->write(channels, 1, 48000, error));
    ASSERT_TRUE(writer->finish(error));

    auto session = sessionOnNullDevice({{}, folder / "mic.wav"});
    session->setPreferredSampleRate(48000, error);
    ASSERT_TRUE(session->setActive(true, error));
    ASSERT_TRUE(session->setCategory(AudioSession::Category::playAndRecord, AudioSession::defaultToSpeaker, error));
    EXPECT_EQ(session->inputChannelCount(), 1u);
    AudioEngine engine(session.get());
    EXPECT_EQ(engine.inputNode()->outputFormat(0), AudioFormat::standard(48000, 1));
    std::mutex mutex;
    std::condition_variable tapped;
    std::vector<float> heard;
    std::vector<double> times;
    // The tap asks for 1024 frames per buffer and collects the input in arrival order along with
    // each buffer's sample time.
    ASSERT_TRUE(engine.inputNode()->installTap(0, 1024, std::nullopt, [&](PCMBuffer& buffer, const AudioTime& when) {
        std::lock_guard lock(mutex);
        times.push_back(when.sampleTime);
        heard.insert(heard.end(), buffer.floatChannelData()[0], buffer.floatChannelData()[0] + buffer.frameLength());
        tapped.notify_all();
    }));
    engine.mainMixerNode();
    ASSERT_TRUE(engine.start(error)) << error;
    // Taps come off the render thread in real time: wait for what the test needs.
    {
        std::unique_lock lock(mutex);
        // 32768 samples are 32 taps of 1024, enough to pass the impulse at 30000. The wait is
        // capped at 2 minutes.
        tapped.wait_for(lock, std::chrono::minutes(2), [&] { return heard.size() >= 32768u; });
    }
    engine.stop();
    std::lock_guard lock(mutex);
    ASSERT_GE(heard.size(), 32768u);
    // The onsets match the file positions exactly, so the tapped stream starts at file frame 0 and
    // has no gaps.
    EXPECT_EQ(onsets(heard.data(), static_cast<std::int64_t>(heard.size())), (std::vector<std::int64_t>{1000, 30000}));
    for (std::size_t i = 0; i < times.size(); ++i)
        EXPECT_EQ(times[i], 1024.0 * i);
}

} // namespace
} // namespace tactivo::platform
