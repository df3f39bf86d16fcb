#include "core/host/MetronomeAudioEngine.h"

#include "platform/audio/AudioEngine.h"
#include "platform/audio/AudioFile.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/RtAudioDevice.h"
#include "platform/foundation/ConsoleCapture.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainRunner.h"
#include "tests/core/engine/EngineTestHarness.h"
#include "tests/core/host/MetronomeAudioEngineFixture.h"
#include "tests/support/EnvironmentVariable.h"
#include "tests/support/JackServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

namespace tactivo {
namespace {

using testing::AudioFixture;

using testing::EnvironmentVariable;

TEST(MetronomeAudioEngineJack, LosingTheJackServerWhilePlayingGoesOnOnTheNullDeviceWithOneLine)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "JACK's cross-process synchronisation is invisible to ThreadSanitizer";
#endif
    constexpr double rate = 48000.0;
    AudioFixture fixture(rate);
    testing::JackLibrary jack;
    ASSERT_TRUE(jack.complete()) << "libjack.so.0 cannot be loaded";
    testing::JackServer server(fixture.folder / "jackd.log", rate, 256);
    EnvironmentVariable serverName("JACK_DEFAULT_SERVER", server.name());
    EnvironmentVariable noAutostart("JACK_NO_START_SERVER", "1");
    EnvironmentVariable backend("TACTIVO_AUDIO", "jack");
    // What the null device plays once it takes over.
    const auto capture = fixture.folder / "fallback.wav";
    EnvironmentVariable captured("TACTIVO_AUDIO_CAPTURE", capture.string());
    std::string failure = server.awaitClients(jack, testing::JackServer::startLimit());
    ASSERT_TRUE(failure.empty()) << failure;

    fixture.session.setDeviceOpener(nullptr);
    fixture.load(testing::metronomeWith(120.0f, {testing::soundingLayer("Clave")}));
    // On a loaded machine an open may take longer than the server answer
    // limit: the start then plays on the null device, and the server counts
    // as not answering until that open returns.
    const auto openedBy = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (;;) {
        while (!platform::RtAudioDevice::serverAnswers(platform::AudioBackend::jack) &&
               std::chrono::steady_clock::now() < openedBy)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        fixture.manager->setupMetronome();
        fixture.manager->setIsPlaying(true);
        fixture.engine().start(MetronomeInputType::none, false, 0, 0);
        if (fixture.session.deviceName().rfind("jack", 0) == 0 || std::chrono::steady_clock::now() > openedBy)
            break;
        fixture.engine().stop();
        fixture.manager->setIsPlaying(false);
    }
    ASSERT_EQ(fixture.session.deviceName().rfind("jack", 0), 0u) << fixture.session.deviceName();
    ASSERT_TRUE(fixture.engine().isRunning());

    // A second of beats on JACK's clock first, for the null device's clock,
    // which starts at zero, to go on from.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    platform::ConsoleCapture console;
    server.kill(SIGKILL);
    const auto fellBackBy = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (fixture.session.deviceName() != "Null audio device" && std::chrono::steady_clock::now() < fellBackBy) {
        platform::DispatchQueue::mainRunner()->runDue();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(fixture.session.deviceName(), "Null audio device");
    EXPECT_TRUE(fixture.engine().isRunning());
    auto device = fixture.session.activeDevice();
    ASSERT_TRUE(device);
    EXPECT_TRUE(device->isRunning());
    const auto lines = console.lines();
    const auto said = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("playing on the null device") != std::string::npos;
    });
    EXPECT_EQ(said, 1);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("No audio device could be opened (jack: ", 0) == 0;
    }));

    // The beat goes on there: the null device keeps its own time, so a
    // second of waiting is a second of clicks however busy the machine is.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    fixture.engine().stop();
    std::string error;
    auto file = platform::AudioFile::open(capture, error);
    ASSERT_TRUE(file) << error;
    auto channels = testing::readAll(*file);
    ASSERT_FALSE(channels.empty());
    auto clicks = testing::onsetsOf(channels[0]);
    // What the null device wrote, for a failure to say whether it played silence or little at all,
    // and what the engine said from the loss on: a run has ended on a device playing only silence.
    float peak = 0.0f;
    for (float sample : channels[0])
        peak = std::max(peak, std::abs(sample));
    std::string engineLog;
    for (const std::string& line : console.lines())
        engineLog += line + "\n";
    ASSERT_GE(clicks.size(), 2u) << channels[0].size() << " frames captured, peak " << peak
                                 << "; the engine said from the loss on:\n"
                                 << engineLog;
    // The next beat comes within a beat, not once the null device's clock
    // reaches JACK's.
    EXPECT_LT(clicks[0], 24000);
    for (std::size_t i = 1; i < clicks.size(); ++i)
        EXPECT_EQ(clicks[i] - clicks[i - 1], 24000) << "click " << i;
}

} // namespace
} // namespace tactivo
