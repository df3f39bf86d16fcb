#include "platform/audio/RtAudioDevice.h"

#include "platform/audio/AudioEngine.h"
#include "platform/audio/AudioMixerNode.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/AudioUnitNode.h"
#include "platform/foundation/ConsoleCapture.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/platform/audio/ImpulseSource.h"
#include "tests/support/EnvironmentVariable.h"
#include "tests/support/JackServer.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tactivo::platform {
namespace {

using testing::beatPositions;
using testing::ImpulseSource;
using testing::onsets;
using testing::TemporaryFolder;
using Jack = testing::JackLibrary;
using testing::JackServer;

constexpr double serverRate = 48000;

constexpr std::size_t maximumCycles = 4096;

// The test's own JACK client: one input port recorded cycle by cycle, each
// cycle with the server's frame time, into storage made beforehand. A
// dummy server without real-time scheduling skips cycles under load, and a
// client late for its cycle misses it while the others run: the recording
// is placed by frame time, never by counting what arrived.
struct Recorder {
    Jack& jack;
    jack_client_t* client = nullptr;
    jack_port_t* port = nullptr;
    std::vector<float> samples = std::vector<float>(static_cast<std::size_t>(serverRate * 4));
    std::vector<jack_nframes_t> cycleFrameTimes = std::vector<jack_nframes_t>(maximumCycles);
    std::vector<std::size_t> cycleStarts = std::vector<std::size_t>(maximumCycles);
    std::atomic<std::size_t> cycles{0};
    std::atomic<std::size_t> recorded{0};
    std::atomic<bool> recording{false};
    std::atomic<std::size_t> calls{0};

    static int process(jack_nframes_t frames, void* context)
    {
        auto* self = static_cast<Recorder*>(context);
        auto* input = static_cast<const float*>(self->jack.portBuffer(self->port, frames));
        self->calls.fetch_add(1);
        if (!self->recording.load())
            return 0;
        std::size_t at = self->recorded.load();
        std::size_t cycle = self->cycles.load();
        std::size_t count = std::min<std::size_t>(frames, self->samples.size() - at);
        if (cycle == maximumCycles || count == 0)
            return 0;
        self->cycleFrameTimes[cycle] = self->jack.lastFrameTime(self->client);
        self->cycleStarts[cycle] = at;
        std::copy(input, input + count, self->samples.begin() + static_cast<std::ptrdiff_t>(at));
        self->recorded.store(at + count);
        self->cycles.store(cycle + 1);
        return 0;
    }

    ~Recorder()
    {
        if (client) {
            jack.deactivate(client);
            jack.clientClose(client);
        }
    }
};

// The clicks, with the server's frame time of each cycle the program renders
// (read through the recorder's client: the frame timer is the server's).
class TimedImpulseSource : public ImpulseSource {
public:
    TimedImpulseSource(Recorder& recorder, std::vector<std::int64_t> positions)
        : ImpulseSource(serverRate, std::move(positions)), recorder_(recorder)
    { }
    void render(double sampleTime, std::uint64_t hostTime, std::uint32_t frames, float* const* buffers,
                std::uint32_t bufferCount) override
    {
        ImpulseSource::render(sampleTime, hostTime, frames, buffers, bufferCount);
        std::size_t cycle = cycles_.load();
        if (cycle == maximumCycles)
            return;
        frameTimes_[cycle] = recorder_.jack.lastFrameTime(recorder_.client);
        sampleTimes_[cycle] = static_cast<std::int64_t>(sampleTime);
        cycles_.store(cycle + 1);
    }
    // The program's sample time at a server frame, from the cycle that
    // began at that frame time; absent when the program had no such cycle.
    std::optional<std::int64_t> sampleTimeAt(jack_nframes_t cycleFrameTime, std::int64_t offset) const
    {
        for (std::size_t i = 0, count = cycles_.load(); i < count; ++i)
            if (frameTimes_[i] == cycleFrameTime)
                return sampleTimes_[i] + offset;
        return std::nullopt;
    }

private:
    Recorder& recorder_;
    std::vector<jack_nframes_t> frameTimes_ = std::vector<jack_nframes_t>(maximumCycles);
    std::vector<std::int64_t> sampleTimes_ = std::vector<std::int64_t>(maximumCycles);
    std::atomic<std::size_t> cycles_{0};
};

using testing::EnvironmentVariable;

// A JACK server of the test's own, which the program's sessions find through
// the environment.
struct OwnJackServer {
    TemporaryFolder folder;
    JackServer server{folder / "jackd.log", serverRate, 256};
    EnvironmentVariable serverName{"JACK_DEFAULT_SERVER", server.name()};
    EnvironmentVariable noAutostart{"JACK_NO_START_SERVER", "1"};
    EnvironmentVariable backend{"TACTIVO_AUDIO", "jack"};
};

// Starts an impulse source through the engine's mixer on the session's
// device and waits for the server to run its cycles.
::testing::AssertionResult playsOn(AudioEngine& engine)
{
    auto source = std::make_shared<ImpulseSource>(serverRate, std::vector<std::int64_t>{});
    auto unit = AudioUnitNode::make(source);
    engine.attach(unit);
    engine.connect(unit, engine.mainMixerNode(), unit->outputFormat());
    std::string error;
    if (!engine.start(error))
        return ::testing::AssertionFailure() << error;
    const auto playingBy = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (source->calls() < 10 && std::chrono::steady_clock::now() < playingBy)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (source->calls() < 10)
        return ::testing::AssertionFailure() << "the server never ran the program's cycles";
    return ::testing::AssertionSuccess();
}

TEST(RtAudioDeviceJack, PlaysClicksThatAJackClientRecords)
{
#if defined(__SANITIZE_THREAD__)
    // JACK's clients and server hand buffers over through shared memory and
    // futexes ThreadSanitizer cannot see: it reports races and foreign
    // unlocks inside JACK. The graph and devices run under it on the null device.
    GTEST_SKIP() << "JACK's cross-process synchronisation is invisible to ThreadSanitizer";
#endif
    Jack jack;
    ASSERT_TRUE(jack.complete()) << "libjack.so.0 cannot be loaded: " << ::dlerror();
    OwnJackServer own;
    JackServer& server = own.server;

    Recorder recorder{jack};
    const std::string failure = server.awaitClients(jack, testing::JackServer::startLimit());
    ASSERT_TRUE(failure.empty()) << failure;
    jack_status_t status{};
    recorder.client = jack.clientOpen(testing::uniqueClientName("recorder").c_str(),
                                      static_cast<jack_options_t>(JackNoStartServer | JackServerName), &status,
                                      server.name().c_str());
    ASSERT_TRUE(recorder.client) << "status " << status;
    ASSERT_EQ(jack.sampleRate(recorder.client), serverRate);
    recorder.port = jack.portRegister(recorder.client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    ASSERT_TRUE(recorder.port);
    jack.setProcess(recorder.client, &Recorder::process, &recorder);
    ASSERT_EQ(jack.activate(recorder.client), 0);

    // The session asks for 44100; the server runs at 48000 and wins.
    ConsoleCapture capture;
    AudioSession session;
    std::string error;
    ASSERT_TRUE(session.setPreferredSampleRate(44100, error));
    ASSERT_TRUE(session.setActive(true, error)) << error;
    EXPECT_TRUE(capture.lines().empty()) << capture.lines()[0];
    ASSERT_EQ(session.deviceName().rfind("jack", 0), 0u) << session.deviceName();
    ASSERT_EQ(session.sampleRate(), serverRate);
    EXPECT_GT(session.outputLatency(), 0.0);

    AudioEngine engine(&session);
    auto positions = beatPositions(120, serverRate, static_cast<std::int64_t>(serverRate * 30));
    auto source = std::make_shared<TimedImpulseSource>(recorder, positions);
    auto unit = AudioUnitNode::make(source);
    engine.attach(unit);
    engine.connect(unit, engine.mainMixerNode(), unit->outputFormat());
    ASSERT_TRUE(engine.start(error)) << error;

    const char** outputs = jack.ports(recorder.client, "^Tactivo.*:outport 0$", nullptr, JackPortIsOutput);
    ASSERT_TRUE(outputs && outputs[0]) << "no output port of the program";
    ASSERT_EQ(jack.connect(recorder.client, outputs[0], jack.portName(recorder.port)), 0);
    jack.free(outputs);
    // A new connection, and the order it puts the two clients in, hold
    // from a cycle that begins after it was made: the cycle running now may
    // read the port before the program wrote it (seen as a first click
    // missing when both clients' first cycles met the connection).
    const auto connectedBy = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (std::size_t seen = recorder.calls.load();
         recorder.calls.load() < seen + 2 && std::chrono::steady_clock::now() < connectedBy;)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    recorder.recording.store(true);
    // Three seconds of the server's frames (six beats), however long a busy
    // machine takes to run them.
    const auto recordedBy = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (recorder.recorded.load() < static_cast<std::size_t>(serverRate * 3) &&
           std::chrono::steady_clock::now() < recordedBy)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    recorder.recording.store(false);
    engine.stop();
    session.setActive(false, error);

    EXPECT_EQ(source->gaps(), 0);
    std::size_t recorded = recorder.recorded.load();
    ASSERT_GE(recorded, static_cast<std::size_t>(serverRate * 3));
    // Each recorded click maps back, through the cycle the program rendered
    // at that frame time, to exactly a beat position of the program: no
    // shift, no resampling, nothing lost or doubled inside a cycle.
    std::vector<std::int64_t> heard;
    for (std::size_t cycle = 0, count = recorder.cycles.load(); cycle < count; ++cycle) {
        std::size_t start = recorder.cycleStarts[cycle];
        std::size_t end = cycle + 1 < count ? recorder.cycleStarts[cycle + 1] : recorded;
        for (std::size_t i = start; i < end; ++i) {
            if (recorder.samples[i] == 0.0f)
                continue;
            auto offset = static_cast<std::int64_t>(i - start);
            auto at = source->sampleTimeAt(recorder.cycleFrameTimes[cycle], offset);
            ASSERT_TRUE(at) << "a sound in a cycle the program did not render, frame time "
                            << recorder.cycleFrameTimes[cycle];
            EXPECT_TRUE(std::binary_search(positions.begin(), positions.end(), *at)) << "sample time " << *at;
            // The impulse arrives whole: no resampling or gain on the way.
            EXPECT_EQ(recorder.samples[i], 1.0f) << "sample time " << *at;
            heard.push_back(*at);
        }
    }
    // Every beat of a cycle both clients ran is heard, none twice or
    // shifted; cycles either missed under load are left out.
    std::vector<std::int64_t> expected;
    for (std::size_t cycle = 0, count = recorder.cycles.load(); cycle < count; ++cycle) {
        const std::size_t length =
            (cycle + 1 < count ? recorder.cycleStarts[cycle + 1] : recorded) - recorder.cycleStarts[cycle];
        const auto first = source->sampleTimeAt(recorder.cycleFrameTimes[cycle], 0);
        if (!first)
            continue;
        for (std::int64_t position : positions)
            if (position >= *first && position < *first + static_cast<std::int64_t>(length))
                expected.push_back(position);
    }
    EXPECT_EQ(heard, expected);
    EXPECT_FALSE(heard.empty());
    EXPECT_TRUE(std::is_sorted(heard.begin(), heard.end()) &&
                std::adjacent_find(heard.begin(), heard.end()) == heard.end());
}

// The route changes the session posts, from whatever thread posts them.
class RouteChanges {
public:
    RouteChanges()
        : token_(NotificationCenter::defaultCenter().addObserver(
              AudioSession::routeChangeNotification, Delivery::synchronous, [this](const Notification& notification) {
                  auto reason = notification.value<AudioSession::RouteChangeReason>(AudioSession::routeChangeReasonKey);
                  std::lock_guard lock(mutex_);
                  reasons_.push_back(reason ? static_cast<int>(*reason) : 0);
              }))
    { }
    ~RouteChanges() { NotificationCenter::defaultCenter().removeObserver(token_); }
    std::vector<int> reasons()
    {
        std::lock_guard lock(mutex_);
        return reasons_;
    }

private:
    std::mutex mutex_;
    std::vector<int> reasons_;
    ObserverToken token_;
};

TEST(RtAudioDeviceJack, AStoppedServerIsNotWaitedOnAndTheNullDevicePlays)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "JACK's cross-process synchronisation is invisible to ThreadSanitizer";
#endif
    Jack jack;
    ASSERT_TRUE(jack.complete()) << "libjack.so.0 cannot be loaded: " << ::dlerror();
    OwnJackServer own;
    JackServer& server = own.server;
    std::string failure = server.awaitClients(jack, testing::JackServer::startLimit());
    ASSERT_TRUE(failure.empty()) << failure;
    server.freeze();

    // The session is opened the way the program opens it at start and after
    // a lost device. The limit only tells a hang from a slow machine.
    AudioSession session;
    std::string error;
    std::promise<bool> opened;
    std::future<bool> opening = opened.get_future();
    std::thread([&] { opened.set_value(session.setActive(true, error)); }).detach();
    if (opening.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
        std::fprintf(stderr, "opening a device waited on the stopped server\n");
        std::_Exit(1);
    }
    ASSERT_TRUE(opening.get()) << error;
    EXPECT_EQ(session.deviceName(), "Null audio device");
    EXPECT_TRUE(session.setActive(false, error)) << error;
}

// Opens the session on the test's JACK server. On a loaded machine an open
// may take longer than the server answer limit: the session then plays on
// the null device, the open left running counts the server as not answering
// until it returns, and the session is opened again.
::testing::AssertionResult activateOnJack(AudioSession& session)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (;;) {
        std::string error;
        while (!RtAudioDevice::serverAnswers(AudioBackend::jack) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!session.setActive(true, error))
            return ::testing::AssertionFailure() << error;
        if (session.deviceName().rfind("jack", 0) == 0)
            return ::testing::AssertionSuccess();
        session.setActive(false, error);
        if (std::chrono::steady_clock::now() > until)
            return ::testing::AssertionFailure() << "the JACK server was never opened";
    }
}

TEST(RtAudioDeviceJack, AServerThatGoesAwayIsReportedAsALostDevice)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "JACK's cross-process synchronisation is invisible to ThreadSanitizer";
#endif
    // A server ended politely tells its clients; one killed outright does not;
    // a frozen one (SIGSTOP) neither ends nor runs another cycle.
    for (int signal : {SIGTERM, SIGKILL, SIGSTOP}) {
        SCOPED_TRACE(::strsignal(signal));
        Jack jack;
        ASSERT_TRUE(jack.complete()) << "libjack.so.0 cannot be loaded: " << ::dlerror();
        OwnJackServer own;
        JackServer& server = own.server;
        std::string failure = server.awaitClients(jack, testing::JackServer::startLimit());
        ASSERT_TRUE(failure.empty()) << failure;

        AudioSession session;
        std::string error;
        ASSERT_TRUE(activateOnJack(session));
        RouteChanges changes;
        AudioEngine engine(&session);
        ASSERT_TRUE(playsOn(engine));

        const std::size_t openBefore = RtAudioDevice::lostStreamsStillOpen();
        if (signal == SIGSTOP)
            server.freeze();
        else
            server.kill(signal);
        const auto reportedBy = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (changes.reasons().empty() && std::chrono::steady_clock::now() < reportedBy)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(changes.reasons(),
                  std::vector<int>{static_cast<int>(AudioSession::RouteChangeReason::oldDeviceUnavailable)});

        // What the lost device leaves behind closes without a word or a wait on
        // the server: a stream's own stop waits for a cycle that never comes.
        // The limit only tells a hang from a slow machine.
        std::promise<bool> closed;
        std::future<bool> closing = closed.get_future();
        std::thread([&] {
            engine.stop();
            closed.set_value(session.setActive(false, error));
        }).detach();
        if (closing.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
            std::fprintf(stderr, "stopping the lost device waited on the server (%s)\n", ::strsignal(signal));
            std::_Exit(1);
        }
        EXPECT_TRUE(closing.get()) << error;
        EXPECT_FALSE(session.isActive());

        // The frozen server's stream was let go open; once the server is gone
        // for good, RtAudio closes it.
        if (signal == SIGSTOP) {
            EXPECT_EQ(RtAudioDevice::lostStreamsStillOpen(), openBefore + 1);
            server.kill(SIGKILL);
            const auto closedBy = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (RtAudioDevice::lostStreamsStillOpen() > openBefore && std::chrono::steady_clock::now() < closedBy)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            EXPECT_EQ(RtAudioDevice::lostStreamsStillOpen(), openBefore);
        }
    }
}

TEST(RtAudioDeviceJack, AStreamLeftIdleWhenItsServerStopsIsClosedWithoutWaitingOnIt)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "JACK's cross-process synchronisation is invisible to ThreadSanitizer";
#endif
    Jack jack;
    ASSERT_TRUE(jack.complete()) << "libjack.so.0 cannot be loaded: " << ::dlerror();
    OwnJackServer own;
    JackServer& server = own.server;
    std::string failure = server.awaitClients(jack, testing::JackServer::startLimit());
    ASSERT_TRUE(failure.empty()) << failure;

    // Open and not started, as the program leaves it after its launch; no
    // watchdog runs to see the server stop.
    AudioSession session;
    std::string error;
    ASSERT_TRUE(activateOnJack(session));
    server.freeze();

    // A start closes it and opens what there is. The close waited on the
    // stopped server for good; it waits the answer limit now, and the open
    // after it asks that server nothing. The limit only tells a hang from a
    // slow machine.
    std::promise<bool> reopened;
    std::future<bool> reopening = reopened.get_future();
    std::thread([&] {
        reopened.set_value(session.setActive(false, error) && session.setActive(true, error));
    }).detach();
    if (reopening.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
        std::fprintf(stderr, "closing an idle stream waited on the stopped server\n");
        std::_Exit(1);
    }
    ASSERT_TRUE(reopening.get()) << error;
    EXPECT_FALSE(RtAudioDevice::serverAnswers(AudioBackend::jack));
    EXPECT_EQ(session.deviceName(), "Null audio device");
    EXPECT_EQ(session.silentFallbackReasons(), "jack: The jack server did not answer");

    // A server that goes away answers the close still out: the next open
    // asks again.
    server.kill(SIGKILL);
    const auto answeredBy = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!RtAudioDevice::serverAnswers(AudioBackend::jack) && std::chrono::steady_clock::now() < answeredBy)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(RtAudioDevice::serverAnswers(AudioBackend::jack));
    EXPECT_TRUE(session.setActive(false, error)) << error;
}

TEST(RtAudioDeviceJack, AStoppedServerIsAskedNothingMoreUntilItAnswersAgain)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "JACK's cross-process synchronisation is invisible to ThreadSanitizer";
#endif
    Jack jack;
    ASSERT_TRUE(jack.complete()) << "libjack.so.0 cannot be loaded: " << ::dlerror();
    OwnJackServer own;
    JackServer& server = own.server;
    std::string failure = server.awaitClients(jack, testing::JackServer::startLimit());
    ASSERT_TRUE(failure.empty()) << failure;

    AudioSession session;
    std::string error;
    ASSERT_TRUE(activateOnJack(session));
    RouteChanges changes;
    AudioEngine engine(&session);
    ASSERT_TRUE(playsOn(engine));

    const std::size_t openBefore = RtAudioDevice::lostStreamsStillOpen();
    server.freeze();
    const auto reportedBy = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (changes.reasons().empty() && std::chrono::steady_clock::now() < reportedBy)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(changes.reasons().empty()) << "the stall was never reported";
    // Counted as not answering before the loss is told, so the open it leads
    // to asks nothing.
    EXPECT_FALSE(RtAudioDevice::serverAnswers(AudioBackend::jack));

    // What the main thread does on the loss and at each start while the
    // server stays stopped: let the lost device go and open what there is.
    // Letting go waited 3 s and each open another 3 s: now the lost stream is
    // let go still open and the open fails for want of an answer, asking
    // nothing.
    for (int start = 1; start <= 3; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        engine.stop();
        ASSERT_TRUE(session.setActive(false, error)) << error;
        ASSERT_TRUE(session.setActive(true, error)) << error;
        EXPECT_EQ(session.deviceName(), "Null audio device");
        EXPECT_EQ(session.silentFallbackReasons(), "jack: The jack server did not answer");
    }
    // The lost stream was let go still open, as a frozen server's is.
    EXPECT_EQ(RtAudioDevice::lostStreamsStillOpen(), openBefore + 1);

    // Once the server runs again it answers the question put to it, and the
    // next open plays on it.
    server.resume();
    const auto answeredBy = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!RtAudioDevice::serverAnswers(AudioBackend::jack) && std::chrono::steady_clock::now() < answeredBy)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(RtAudioDevice::serverAnswers(AudioBackend::jack));
    ASSERT_TRUE(session.setActive(false, error)) << error;
    EXPECT_TRUE(activateOnJack(session));
    EXPECT_EQ(session.silentFallbackReasons(), std::nullopt);
    EXPECT_TRUE(session.setActive(false, error)) << error;
}

} // namespace
} // namespace tactivo::platform
