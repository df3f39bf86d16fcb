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
#include <mutex>
#include <thread>

namespace tactivo::platform {
namespace {

using testing::beatPositions;
using testing::ImpulseSource;
using testing::onsets;
using testing::TemporaryFolder;

// Records what the device hands over, cycle by cycle.
class RecordingClient : public AudioDeviceClient {
public:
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
            {cycle.sampleTime, cycle.hostTime, HostTime::now(), cycle.inputChannels ? cycle.inputs[0][0] : -1.0f});
        frames = cycle.frames;
    }
    std::mutex mutex;
    std::vector<Cycle> cycles;
    std::uint32_t frames = 0;
};

std::shared_ptr<AudioSession> sessionOnNullDevice(NullAudioDevice::Options options)
{
    auto session = std::make_shared<AudioSession>();
    session->setDeviceOpener([options](AudioBackend, const AudioDeviceSettings& settings, std::string& error) {
        auto device = std::make_shared<NullAudioDevice>(options);
        return device->open(settings, error) ? device : nullptr;
    });
    return session;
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
        auto session = sessionOnNullDevice({folder / "capture.wav", {}});
        std::string error;
        ASSERT_TRUE(session->setPreferredSampleRate(c.rate, error));
        session->setPreferredIOBufferFrames(256);
        AudioEngine engine(session.get());
        auto positions = beatPositions(c.bpm, c.rate, static_cast<std::int64_t>(c.rate * 10));
        auto source = std::make_shared<ImpulseSource>(c.rate, positions);
        auto unit = AudioUnitNode::make(source);
        engine.attach(unit);
        engine.connect(unit, engine.mainMixerNode(), unit->outputFormat());
        ASSERT_TRUE(engine.start(error)) << error;
        EXPECT_EQ(session->sampleRate(), c.rate);
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        engine.stop();
        EXPECT_EQ(source->gaps(), 0);
        EXPECT_EQ(source->firstSampleTime(), 0.0);
        EXPECT_NE(source->renderThread(), std::this_thread::get_id());
        session->setActive(false, error);

        auto file = AudioFile::open(folder / "capture.wav", error);
        ASSERT_TRUE(file) << error;
        EXPECT_EQ(file->processingFormat().sampleRate(), c.rate);
        ASSERT_GE(file->length(), static_cast<std::int64_t>(c.rate));
        EXPECT_EQ(file->length() % 256, 0);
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
    NullAudioDevice device(NullAudioDevice::Options{});
    std::string error;
    ASSERT_TRUE(device.open({44100, 441, 0, 2}, error)) << error;
    RecordingClient client;
    ASSERT_TRUE(device.start(client, error));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    device.stop();
    std::lock_guard lock(client.mutex);
    ASSERT_GE(client.cycles.size(), 20u);
    const std::uint64_t first = client.cycles[0].hostTime;
    for (std::size_t k = 0; k < client.cycles.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(client.cycles[k].sampleTime, 441.0 * k);
        // 441 frames at 44100 Hz are exactly 10 ms: no rounding to drift.
        EXPECT_EQ(client.cycles[k].hostTime - first, 10000000u * k);
        EXPECT_GE(client.cycles[k].calledAt, client.cycles[k].hostTime);
    }
}

// A client that overruns its cycle once, as a stalled render would.
class StallingClient : public RecordingClient {
public:
    void renderCycle(const AudioDeviceCycle& cycle) override
    {
        RecordingClient::renderCycle(cycle);
        if (cycle.sampleTime == 3 * 480.0)
            std::this_thread::sleep_for(std::chrono::milliseconds(45));
    }
};

TEST(NullAudioDevice, ALateCycleKeepsSampleTimeContiguousAndTheDeadlineGrid)
{
    NullAudioDevice device(NullAudioDevice::Options{});
    std::string error;
    ASSERT_TRUE(device.open({48000, 480, 0, 2}, error)) << error;
    StallingClient client;
    ASSERT_TRUE(device.start(client, error));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    device.stop();
    std::lock_guard lock(client.mutex);
    ASSERT_GE(client.cycles.size(), 12u);
    const std::uint64_t first = client.cycles[0].hostTime;
    for (std::size_t k = 0; k < client.cycles.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(client.cycles[k].sampleTime, 480.0 * k);
        EXPECT_EQ(client.cycles[k].hostTime - first, 10000000u * k);
    }
    // The cycles missed during the stall were rendered at once, not skipped.
    EXPECT_GE(client.cycles[5].calledAt - client.cycles[5].hostTime, 20000000u);
}

TEST(NullAudioDevice, InputPlaysTheFileThenSilence)
{
    TemporaryFolder folder;
    std::string error;
    auto writer = AudioFileWriter::create(folder / "in.wav", AudioFileWriter::Container::wav, 48000, 1, error);
    std::vector<float> samples(1024, 0.5f);
    const float* channels[] = {samples.data()};
    ASSERT_TRUE(writer->write(channels, 1, 1024, error));
    ASSERT_TRUE(writer->finish(error));

    struct Case {
        std::filesystem::path input;
        float firstCycle;
        bool logged;
    };
    for (const Case& c : {Case{folder / "in.wav", 0.5f, false}, Case{folder / "missing.wav", 0.0f, true}}) {
        SCOPED_TRACE(c.input);
        ConsoleCapture capture;
        NullAudioDevice device({{}, c.input});
        ASSERT_TRUE(device.open({48000, 512, 1, 2}, error));
        RecordingClient client;
        ASSERT_TRUE(device.start(client, error));
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        device.stop();
        std::lock_guard lock(client.mutex);
        ASSERT_GE(client.cycles.size(), 3u);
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
        EXPECT_FALSE(device.start(client, error));
    }
}

TEST(NullAudioDevice, InputNodeTapHearsTheDeviceInput)
{
    TemporaryFolder folder;
    std::string error;
    auto writer = AudioFileWriter::create(folder / "mic.wav", AudioFileWriter::Container::wav, 48000, 1, error);
    std::vector<float> samples(48000, 0.0f);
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
    std::vector<float> heard;
    std::vector<double> times;
    ASSERT_TRUE(engine.inputNode()->installTap(0, 1024, std::nullopt, [&](PCMBuffer& buffer, const AudioTime& when) {
        std::lock_guard lock(mutex);
        times.push_back(when.sampleTime);
        heard.insert(heard.end(), buffer.floatChannelData()[0], buffer.floatChannelData()[0] + buffer.frameLength());
    }));
    engine.mainMixerNode();
    ASSERT_TRUE(engine.start(error)) << error;
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
    engine.stop();
    std::lock_guard lock(mutex);
    ASSERT_GE(heard.size(), 32768u);
    EXPECT_EQ(onsets(heard.data(), static_cast<std::int64_t>(heard.size())), (std::vector<std::int64_t>{1000, 30000}));
    for (std::size_t i = 0; i < times.size(); ++i)
        EXPECT_EQ(times[i], 1024.0 * i);
}

} // namespace
} // namespace tactivo::platform
