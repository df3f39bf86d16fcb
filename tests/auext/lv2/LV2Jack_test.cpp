// A real host: jalv runs the bundle against a dummy-backend JACK server of
// the test's own; its ports show, a client of the test records what it
// plays, and it unloads the plug-in cleanly when it quits.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstring>
#include <dlfcn.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/auext/lv2/LV2TestSupport.h"
#include "tests/support/JackServer.h"

extern char** environ;

namespace {

using tactivo::testing::JackLibrary;
using tactivo::testing::JackServer;

const auto* folders = ::testing::AddGlobalTestEnvironment(new tactivo::testing::PluginFolders);

struct Recorder {
    JackLibrary* jack = nullptr;
    jack_port_t* port = nullptr;
    std::atomic<long> frames{0};
    std::atomic<long> loud{0};
    std::atomic<long> broken{0};

    static int process(jack_nframes_t count, void* context)
    {
        auto* self = static_cast<Recorder*>(context);
        const auto* samples = static_cast<const float*>(self->jack->portBuffer(self->port, count));
        for (jack_nframes_t i = 0; i < count; ++i) {
            if (!std::isfinite(samples[i]))
                self->broken.fetch_add(1, std::memory_order_relaxed);
            else if (samples[i] != 0.0f)
                self->loud.fetch_add(1, std::memory_order_relaxed);
        }
        self->frames.fetch_add(count, std::memory_order_relaxed);
        return 0;
    }
};

std::vector<std::string> portsOf(JackLibrary& jack, jack_client_t* client, const std::string& prefix)
{
    std::vector<std::string> names;
    if (const char** ports = jack.ports(client, (prefix + ":.*").c_str(), nullptr, 0)) {
        for (const char** port = ports; *port; ++port)
            names.push_back(*port);
        jack.free(ports);
    }
    return names;
}

// The file of the loaded library that defines a symbol; empty without one.
[[maybe_unused]] std::string libraryDefining(const char* symbol)
{
    Dl_info info{};
    void* address = ::dlsym(RTLD_DEFAULT, symbol);
    return address && ::dladdr(address, &info) && info.dli_fname ? info.dli_fname : "";
}

// A host still running when the test leaves early goes before its server,
// so what it says of the lost server does not stand for the failure.
struct HostProcess {
    pid_t pid = -1;
    int status = 0;
    // Reaps the host if it has quit.
    bool quit()
    {
        if (pid <= 0 || ::waitpid(pid, &status, WNOHANG) != pid)
            return false;
        pid = -1;
        return true;
    }
    ~HostProcess()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

// This process's environment for the host. A module built with AddressSanitizer
// loads into the uninstrumented host only with the sanitizer's runtimes
// preloaded, those this test runs with; the host's own leaks are not ours.
std::vector<std::string> hostEnvironment()
{
    std::vector<std::string> variables;
    for (char** variable = environ; *variable; ++variable) {
        if (std::strncmp(*variable, "LD_PRELOAD=", 11) != 0 && std::strncmp(*variable, "ASAN_OPTIONS=", 13) != 0)
            variables.emplace_back(*variable);
    }
#if defined(__SANITIZE_ADDRESS__)
    std::string preload = libraryDefining("__asan_init");
    if (const std::string undefined = libraryDefining("__ubsan_handle_add_overflow"); !undefined.empty())
        preload += " " + undefined;
    variables.push_back("LD_PRELOAD=" + preload);
    variables.push_back("ASAN_OPTIONS=halt_on_error=1:detect_leaks=0");
#endif
    return variables;
}

TEST(LV2Jack, JalvLoadsTheBundleShowsItsPortsAndPlaysIntoJack)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a host built without ThreadSanitizer cannot load a module built with it";
#endif
#if defined(__SANITIZE_ADDRESS__)
    ASSERT_NE(libraryDefining("__asan_init"), "") << "the sanitizer runtime is linked statically";
#endif
    JackLibrary jack;
    ASSERT_TRUE(jack.complete()) << "libjack.so.0 (package libjack-jackd2-0)";
    JackServer server(tactivo::testing::PluginFolders::folder() / "jackd.log", 48000.0, 256);
    ASSERT_EQ(server.awaitClients(jack, JackServer::startLimit()), "");

    // jalv on the test's server; its standard input stays open (at its end
    // the console host would quit by itself).
    int input[2];
    ASSERT_EQ(::pipe(input), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_addclose(&actions, input[1]);
    ::setenv("JACK_DEFAULT_SERVER", server.name().c_str(), 1);
    std::vector<std::string> variables = hostEnvironment();
    std::vector<char*> environment;
    for (auto& variable : variables)
        environment.push_back(variable.data());
    environment.push_back(nullptr);
    // JACK's clients of one name collide across the machine's servers, so
    // this run's have names of their own.
    const std::string host = "tactivo-jalv-" + std::to_string(::getpid());
    const std::string recorderName = "tactivo-recorder-" + std::to_string(::getpid());
    const char* arguments[] = {"jalv", "-x", "-n", host.c_str(), "urn:tactivo:TactivoAU", nullptr};
    HostProcess running;
    pid_t& jalv = running.pid;
    ASSERT_EQ(posix_spawnp(&jalv, "jalv", &actions, nullptr, const_cast<char* const*>(arguments), environment.data()),
              0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);

    jack_status_t status{};
    jack_client_t* client =
        jack.clientOpen(recorderName.c_str(), static_cast<jack_options_t>(JackNoStartServer | JackServerName), &status,
                        server.name().c_str());
    ASSERT_TRUE(client);
    std::vector<std::string> ports;
    const auto limit = JackServer::startLimit();
    bool exited = false;
    while (ports.size() < 3 && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ports = portsOf(jack, client, host);
        // A host that could not load the plug-in has quit.
        if ((exited = running.quit()))
            break;
    }
    ASSERT_FALSE(exited) << "jalv quit with status " << running.status;
    EXPECT_EQ(ports, (std::vector<std::string>{host + ":out_left", host + ":out_right", host + ":midi_out"}));

    Recorder recorder;
    recorder.jack = &jack;
    recorder.port = jack.portRegister(client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    ASSERT_TRUE(recorder.port);
    jack.setProcess(client, &Recorder::process, &recorder);
    ASSERT_EQ(jack.activate(client), 0);
    // jalv registers its ports before it activates its client, and the server
    // connects no port of an inactive client: ask until it takes this one.
    int connected = -1;
    while ((connected = jack.connect(client, (host + ":out_left").c_str(), jack.portName(recorder.port))) != 0 &&
           std::chrono::steady_clock::now() < limit) {
        ASSERT_FALSE(running.quit()) << "jalv quit with status " << running.status;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(connected, 0) << "jalv's output cannot be connected";
    while (recorder.frames.load() < 2 * 48000 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    jack.deactivate(client);
    jack.clientClose(client);

    // Until its UI starts it, the metronome is silent, and never broken.
    EXPECT_GE(recorder.frames.load(), 2 * 48000);
    EXPECT_EQ(recorder.loud.load(), 0);
    EXPECT_EQ(recorder.broken.load(), 0);

    ::kill(jalv, SIGINT);
    ::close(input[1]);
    int exitStatus = 0;
    ASSERT_EQ(::waitpid(jalv, &exitStatus, 0), jalv);
    jalv = -1;
    EXPECT_TRUE(WIFEXITED(exitStatus)) << "jalv ended by signal "
                                       << (WIFSIGNALED(exitStatus) ? WTERMSIG(exitStatus) : 0);
    // A sanitizer's report in the plug-in ends the host with a failure status.
    EXPECT_EQ(WIFEXITED(exitStatus) ? WEXITSTATUS(exitStatus) : -1, 0);
}

} // namespace
