#include "platform/audio/RtAudioDevice.h"

#include "platform/audio/AudioEngine.h"
#include "platform/audio/AudioMixerNode.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/AudioUnitNode.h"
#include "platform/foundation/ConsoleCapture.h"
#include "tests/platform/audio/ImpulseSource.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <sstream>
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

constexpr double serverRate = 48000;

// libjack's client calls, looked up in the library the system's JACK
// server speaks with (RtAudio already loads it).
struct Jack {
    void* library = ::dlopen("libjack.so.0", RTLD_NOW | RTLD_LOCAL);
    template <typename Function> Function* find(const char* name)
    {
        return library ? reinterpret_cast<Function*>(::dlsym(library, name)) : nullptr;
    }
    decltype(&jack_client_open) clientOpen = find<decltype(jack_client_open)>("jack_client_open");
    decltype(&jack_client_close) clientClose = find<decltype(jack_client_close)>("jack_client_close");
    decltype(&jack_port_register) portRegister = find<decltype(jack_port_register)>("jack_port_register");
    decltype(&jack_port_name) portName = find<decltype(jack_port_name)>("jack_port_name");
    decltype(&jack_port_get_buffer) portBuffer = find<decltype(jack_port_get_buffer)>("jack_port_get_buffer");
    decltype(&jack_set_process_callback) setProcess =
        find<decltype(jack_set_process_callback)>("jack_set_process_callback");
    decltype(&jack_activate) activate = find<decltype(jack_activate)>("jack_activate");
    decltype(&jack_deactivate) deactivate = find<decltype(jack_deactivate)>("jack_deactivate");
    decltype(&jack_connect) connect = find<decltype(jack_connect)>("jack_connect");
    decltype(&jack_get_ports) ports = find<decltype(jack_get_ports)>("jack_get_ports");
    decltype(&jack_free) free = find<decltype(jack_free)>("jack_free");
    decltype(&jack_get_sample_rate) sampleRate = find<decltype(jack_get_sample_rate)>("jack_get_sample_rate");
    decltype(&jack_last_frame_time) lastFrameTime = find<decltype(jack_last_frame_time)>("jack_last_frame_time");

    bool complete() const
    {
        return clientOpen && clientClose && portRegister && portName && portBuffer && setProcess && activate &&
               deactivate && connect && ports && free && sampleRate && lastFrameTime;
    }
};

// A dummy-backend JACK server under a name of its own, so the test never
// meets a server of the machine's user.
class JackServer {
public:
    JackServer(const std::filesystem::path& log) : log_(log)
    {
        name_ = "tactivo-test-" + std::to_string(::getpid()) + "-" +
                std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 100000);
        std::vector<std::string> arguments = {"jackd", "--no-realtime",
                                              "-n",    name_,
                                              "-d",    "dummy",
                                              "-r",    std::to_string(static_cast<int>(serverRate)),
                                              "-p",    "256"};
        std::vector<char*> argv;
        for (auto& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        int logFile = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        int ready[2];
        if (logFile < 0 || ::pipe2(ready, O_CLOEXEC) != 0) {
            failure_ = std::string("jackd's log cannot be made: ") + std::strerror(errno);
            if (logFile >= 0)
                ::close(logFile);
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            // The server goes with the test, also when a sanitizer ends it
            // without running destructors.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            ::dup2(logFile, 1);
            ::dup2(logFile, 2);
            ::execvp("jackd", argv.data());
            int error = errno;
            [[maybe_unused]] auto written = ::write(ready[1], &error, sizeof error);
            ::_exit(127);
        }
        ::close(logFile);
        ::close(ready[1]);
        int execError = 0;
        if (pid_ > 0 && ::read(ready[0], &execError, sizeof execError) == sizeof execError) {
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
            failure_ = std::string("jackd could not be run: ") + std::strerror(execError) + " (package jackd2)";
        } else if (pid_ < 0) {
            failure_ = std::string("jackd could not be run: ") + std::strerror(errno);
        }
        ::close(ready[0]);
    }
    ~JackServer()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& name() const { return name_; }
    // The reason the server is not there, with what it wrote.
    std::string failure()
    {
        if (!failure_.empty())
            return failure_;
        int status = 0;
        if (pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            std::ifstream file(log_);
            std::stringstream text;
            text << file.rdbuf();
            return "jackd exited: " + text.str();
        }
        return {};
    }

private:
    std::filesystem::path log_;
    std::string name_;
    pid_t pid_ = -1;
    std::string failure_;
};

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

    static int process(jack_nframes_t frames, void* context)
    {
        auto* self = static_cast<Recorder*>(context);
        auto* input = static_cast<const float*>(self->jack.portBuffer(self->port, frames));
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

struct EnvironmentVariable {
    EnvironmentVariable(const char* name, const std::string& value) : name(name)
    {
        if (const char* old = std::getenv(name))
            saved = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~EnvironmentVariable()
    {
        if (saved)
            ::setenv(name, saved->c_str(), 1);
        else
            ::unsetenv(name);
    }
    const char* name;
    std::optional<std::string> saved;
};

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
    TemporaryFolder folder;
    JackServer server(folder / "jackd.log");
    EnvironmentVariable serverName("JACK_DEFAULT_SERVER", server.name());
    EnvironmentVariable noAutostart("JACK_NO_START_SERVER", "1");
    EnvironmentVariable backend("TACTIVO_AUDIO", "jack");

    Recorder recorder{jack};
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!recorder.client) {
        std::string failure = server.failure();
        ASSERT_TRUE(failure.empty()) << failure;
        jack_status_t status{};
        recorder.client = jack.clientOpen("recorder", static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                                          &status, server.name().c_str());
        if (!recorder.client) {
            ASSERT_LT(std::chrono::steady_clock::now(), until)
                << "the JACK server " << server.name() << " did not accept a client (status " << status << ")";
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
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
    recorder.recording.store(true);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    recorder.recording.store(false);
    engine.stop();
    session.setActive(false, error);

    EXPECT_EQ(source->gaps(), 0);
    std::size_t recorded = recorder.recorded.load();
    ASSERT_GE(recorded, static_cast<std::size_t>(serverRate * 1.5));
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
    // Two seconds hold four beats; cycles the recorder missed may take some.
    EXPECT_GE(heard.size(), 2u);
    EXPECT_TRUE(std::is_sorted(heard.begin(), heard.end()) &&
                std::adjacent_find(heard.begin(), heard.end()) == heard.end());
}

} // namespace
} // namespace tactivo::platform
