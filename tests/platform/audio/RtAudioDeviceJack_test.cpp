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

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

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

    bool complete() const
    {
        return clientOpen && clientClose && portRegister && portName && portBuffer && setProcess && activate &&
               deactivate && connect && ports && free && sampleRate;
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
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::vector<std::string> arguments = {"jackd", "--no-realtime",
                                              "-n",    name_,
                                              "-d",    "dummy",
                                              "-r",    std::to_string(static_cast<int>(serverRate)),
                                              "-p",    "256"};
        std::vector<char*> argv;
        for (auto& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        int status = ::posix_spawnp(&pid_, "jackd", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (status != 0) {
            pid_ = -1;
            failure_ = std::string("jackd could not be run: ") + std::strerror(status) + " (package jackd2)";
        }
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

// The test's own JACK client: one input port recorded into a buffer made
// beforehand.
struct Recorder {
    Jack& jack;
    jack_client_t* client = nullptr;
    jack_port_t* port = nullptr;
    std::vector<float> samples = std::vector<float>(static_cast<std::size_t>(serverRate * 4));
    std::atomic<std::size_t> recorded{0};
    std::atomic<bool> recording{false};

    static int process(jack_nframes_t frames, void* context)
    {
        auto* self = static_cast<Recorder*>(context);
        auto* input = static_cast<const float*>(self->jack.portBuffer(self->port, frames));
        if (!self->recording.load())
            return 0;
        std::size_t at = self->recorded.load();
        std::size_t count = std::min<std::size_t>(frames, self->samples.size() - at);
        std::copy(input, input + count, self->samples.begin() + static_cast<std::ptrdiff_t>(at));
        self->recorded.store(at + count);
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
    auto source = std::make_shared<ImpulseSource>(serverRate, positions);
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
    auto clicks = onsets(recorder.samples.data(), static_cast<std::int64_t>(recorded));
    // One click every half second, each exactly a beat after the one before.
    ASSERT_GE(clicks.size(), 3u);
    for (std::size_t i = 1; i < clicks.size(); ++i)
        EXPECT_EQ(clicks[i] - clicks[i - 1], 24000) << i;
    // The impulse arrives whole: no resampling or gain on the way.
    EXPECT_EQ(recorder.samples[static_cast<std::size_t>(clicks[0])], 1.0f);
}

} // namespace
} // namespace tactivo::platform
