#pragma once

// A JACK server of the caller's own and libjack's client calls, for tests and
// benchmarks that play through a real audio or MIDI system without a sound
// card. Free of any test framework: a test takes JackServer (JackServer.h).

#include "platform/midi/JackLibrary.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tactivo::testing {

using JackLibrary = platform::JackLibrary;

// JACK names a client's socket after the client and the user alone, not the
// server: two tests giving one name to clients of their own servers at the
// same moment collide. The process id keeps each test's names its own.
inline std::string uniqueClientName(const std::string& name)
{
    return name + "-" + std::to_string(::getpid());
}

// A dummy-backend JACK server under a name of its own, so the caller never
// meets a server of the machine's user.
class JackServerProcess {
public:
    // keepLog, asked once the server is gone, tells whether its log is kept
    // and shown; without one it never is.
    JackServerProcess(const std::filesystem::path& log, double rate, std::uint32_t period, bool (*keepLog)() = nullptr)
        : log_(log), keepLog_(keepLog)
    {
        name_ = "tactivo-test-" + std::to_string(::getpid()) + "-" +
                std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 100000);
        // Synchronous: the server waits for every client each cycle, so a client
        // late on a busy machine delays the cycle rather than leaving its
        // output of the cycle before for the others to read again.
        std::vector<std::string> arguments = {"jackd",
                                              "--no-realtime",
                                              "--sync",
                                              "-n",
                                              name_,
                                              "-d",
                                              "dummy",
                                              "-r",
                                              std::to_string(static_cast<int>(rate)),
                                              "-p",
                                              std::to_string(period)};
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
    ~JackServerProcess()
    {
        if (pid_ > 0) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                ending_ = ended(status);
            } else {
                // A frozen server would keep SIGTERM pending for ever.
                ::kill(pid_, frozen_ ? SIGKILL : SIGTERM);
                ::waitpid(pid_, nullptr, 0);
            }
            pid_ = -1;
        }
        // A killed server leaves its name registered; a frozen one is killed too.
        if (killed_ || frozen_) {
            const std::string ending = ending_;
            releaseRegistration();
            ending_ = ending;
        }
        if (keepLog_ && keepLog_())
            keepLog();
    }
    const std::string& name() const { return name_; }
    // The server goes away as a crash or a user would end it.
    void kill(int signal)
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, signal);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        killed_ = true;
        ending_ = "the test ended it with signal " + std::to_string(signal);
    }
    // The server stops running cycles without ending, as a hung one would.
    void freeze()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGSTOP);
        frozen_ = true;
    }
    // A frozen server runs on.
    void resume()
    {
        if (pid_ <= 0 || !frozen_)
            return;
        ::kill(pid_, SIGCONT);
        frozen_ = false;
    }
    // Empty once the server takes a client, else why not by `until`.
    // How long a test waits for the server to take clients: only a guard
    // against a server that never comes up, never a measure of its speed.
    static std::chrono::steady_clock::time_point startLimit()
    {
        return std::chrono::steady_clock::now() + std::chrono::seconds(120);
    }

    std::string awaitClients(JackLibrary& jack, std::chrono::steady_clock::time_point until)
    {
        for (;;) {
            std::string failed = failure();
            if (!failed.empty())
                return failed;
            jack_status_t status{};
            if (jack_client_t* probe = jack.clientOpen(uniqueClientName("probe").c_str(),
                                                       static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                                                       &status, name_.c_str())) {
                jack.clientClose(probe);
                return {};
            }
            if (std::chrono::steady_clock::now() > until)
                return "the JACK server " + name_ + " did not accept a client (status " + std::to_string(status) + ")";
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    // The reason the server is not there, with what it wrote.
    std::string failure()
    {
        if (!failure_.empty())
            return failure_;
        int status = 0;
        if (pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            ending_ = ended(status);
            std::ifstream file(log_);
            std::stringstream text;
            text << file.rdbuf();
            return "jackd " + ending_ + ": " + text.str();
        }
        return {};
    }

private:
    static std::string ended(int status)
    {
        if (WIFSIGNALED(status))
            return "ended by signal " + std::to_string(WTERMSIG(status));
        return "exited with status " + std::to_string(WEXITSTATUS(status));
    }

    // Copies the log beside the test's run (ctest's working folder) and
    // prints how the server ended and the log's last lines.
    void keepLog() const
    {
        std::error_code error;
        const std::filesystem::path kept = std::filesystem::current_path(error) / "jackd-logs" / (name_ + ".log");
        std::filesystem::create_directories(kept.parent_path(), error);
        std::filesystem::copy_file(log_, kept, std::filesystem::copy_options::overwrite_existing, error);
        std::vector<std::string> lines;
        std::ifstream file(log_);
        for (std::string line; std::getline(file, line);)
            lines.push_back(line);
        constexpr std::size_t shown = 100;
        std::cerr << "jackd " << name_ << " (" << (ending_.empty() ? "ran until the test's end" : ending_)
                  << "); its log" << (error ? "" : ", kept as " + kept.string()) << ", "
                  << (lines.size() > shown ? "last " + std::to_string(shown) + " lines" : "whole") << ":\n";
        for (std::size_t i = lines.size() > shown ? lines.size() - shown : 0; i < lines.size(); ++i)
            std::cerr << "  " << lines[i] << "\n";
    }

    // A server that dies with clients keeps its slot in JACK's registry of
    // servers (eight per machine, shared by every test run). One of the same
    // name started and ended cleanly gives the slot back; the semaphores its
    // clients left go too. Only once this process has closed its clients:
    // a client still closing would meet the new server's memory.
    void releaseRegistration()
    {
        pid_t successor = ::fork();
        if (successor == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
            ::dup2(quiet, 1);
            ::dup2(quiet, 2);
            ::execlp("jackd", "jackd", "--no-realtime", "-n", name_.c_str(), "-d", "dummy", nullptr);
            ::_exit(127);
        }
        if (successor > 0) {
            JackLibrary jack;
            pid_ = successor;
            awaitClients(jack, std::chrono::steady_clock::now() + std::chrono::seconds(10));
            if (pid_ > 0) {
                ::kill(pid_, SIGTERM);
                ::waitpid(pid_, nullptr, 0);
                pid_ = -1;
            }
        }
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ignored)) {
            const std::string file = entry.path().filename().string();
            if (file.rfind("jack_sem.", 0) == 0 && file.find("_" + name_ + "_") != std::string::npos)
                std::filesystem::remove(entry.path(), ignored);
        }
    }

    std::filesystem::path log_;
    bool (*keepLog_)();
    std::string name_;
    pid_t pid_ = -1;
    std::string failure_;
    // How the server ended, when it did before the test stopped it.
    std::string ending_;
    bool killed_ = false;
    bool frozen_ = false;
};

} // namespace tactivo::testing
