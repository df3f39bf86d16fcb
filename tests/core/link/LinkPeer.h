#pragma once
// Link on a real network, kept off every real one: the program runs itself
// again inside a private network namespace where only loopback exists, and
// a second process in that namespace plays the other peer. Used by the Link
// session tests and the Link benchmark.

#include <fcntl.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/engine/SubdivisionManager.h"
#include "core/link/ABLLink.h"
#include "core/link/ABLLinkManager.h"
#include "platform/audio/AudioFormat.h"
#include "platform/audio/NullAudioDevice.h"
#include "platform/audio/PCMBuffer.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/HostTime.h"

namespace tactivo::testing {

inline constexpr const char* privateNetworkVariable = "TACTIVO_LINK_PRIVATE_NETWORK";

// True in a process started by runInPrivateNetwork (and its children).
inline bool insidePrivateNetwork()
{
    return std::getenv(privateNetworkVariable) != nullptr;
}

// Moves this process into a new network namespace and brings loopback up.
// Empty on success, else the reason.
inline std::string enterPrivateNetwork()
{
    if (::unshare(CLONE_NEWNET) != 0)
        return std::string("unshare(CLONE_NEWNET) failed: ") + std::strerror(errno) +
               " (the Link tests need CAP_SYS_ADMIN, as root in CI)";
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::string("no socket to configure loopback: ") + std::strerror(errno);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    std::string error;
    if (::ioctl(fd, SIOCGIFFLAGS, &request) != 0) {
        error = std::string("cannot read the flags of lo: ") + std::strerror(errno);
    } else {
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
        if (::ioctl(fd, SIOCSIFFLAGS, &request) != 0)
            error = std::string("cannot bring lo up: ") + std::strerror(errno);
    }
    ::close(fd);
    return error;
}

// Runs this program again with `arguments` inside a private network
// namespace and waits for it. Empty when it exited with 0, else what went
// wrong (the namespace could not be made, or the run failed).
inline std::string runInPrivateNetwork(const std::vector<std::string>& arguments)
{
    int reasonPipe[2];
    if (::pipe2(reasonPipe, O_CLOEXEC) != 0)
        return "pipe failed";
    const pid_t child = ::fork();
    if (child < 0)
        return "fork failed";
    if (child == 0) {
        ::close(reasonPipe[0]);
        const std::string reason = enterPrivateNetwork();
        if (!reason.empty()) {
            (void)!::write(reasonPipe[1], reason.data(), reason.size());
            ::_exit(97);
        }
        ::setenv(privateNetworkVariable, "1", 1);
        std::vector<char*> argv;
        std::string self = "/proc/self/exe";
        argv.push_back(self.data());
        std::vector<std::string> copies = arguments;
        for (auto& argument : copies)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        ::execv("/proc/self/exe", argv.data());
        const std::string failed = std::string("exec failed: ") + std::strerror(errno);
        (void)!::write(reasonPipe[1], failed.data(), failed.size());
        ::_exit(98);
    }
    ::close(reasonPipe[1]);
    std::string reason;
    char buffer[256];
    for (ssize_t n; (n = ::read(reasonPipe[0], buffer, sizeof buffer)) > 0;)
        reason.append(buffer, static_cast<std::size_t>(n));
    ::close(reasonPipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!reason.empty())
        return "no private network namespace: " + reason;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return {};
    if (WIFSIGNALED(status))
        return "the run in the private network namespace died of signal " + std::to_string(WTERMSIG(status));
    return "the run in the private network namespace failed with status " + std::to_string(WEXITSTATUS(status));
}

// Runs the main queue until `done` or the timeout; true when done.
template <typename Condition> bool pumpMainUntil(Condition done, double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (true) {
        platform::DispatchQueue::mainRunner()->runDue();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// A null-device engine playing a click on every beat (one beat a bar, so
// every click is a downbeat) and noting the host time of each click's first
// sample.
class ClickingEngine : public platform::AudioDeviceClient {
public:
    static constexpr double sampleRate = 48000.0;

    explicit ClickingEngine(LinkTimelineSource* link, float bpm = 120.0f)
        : manager(SubdivisionManager::EventDrainMode::thread, sampleRate)
    {
        auto click = platform::PCMBuffer::make(platform::AudioFormat::standard(sampleRate, 2), 480);
        click->setFrameLength(480);
        for (std::uint32_t c = 0; c < 2; ++c)
            std::fill(click->floatChannelData()[c], click->floatChannelData()[c] + 480, 0.5f);
        manager.setSoundLocators(
            [](const std::string& name, bool) { return std::optional<std::filesystem::path>("/sounds/" + name); },
            [](const std::string&, bool) { return std::optional<std::filesystem::path>(); });
        manager.setSoundDecoder([click](const std::filesystem::path&, bool, auto completion) { completion(click); });
        Metronome metronome = Metronome::defaultMetronome();
        metronome.setTempo(bpm);
        metronome.setTimeSignatureNumerators({1});
        metronome.setTimeSignatureDenominators({4});
        Subdivision beat = metronome.subdivisions.at(0);
        beat.sampleName = {"Clave"};
        beat.numerator = 1;
        beat.denominator = 1;
        metronome.subdivisions = {beat};
        manager.currentMetronome.set(metronome);
        manager.loadSound(beat, beat.sampleName, false);
        platform::DispatchQueue::mainRunner()->runDue();
        manager.setLinkSession(link);
    }

    ~ClickingEngine() override { stop(); }

    std::string start()
    {
        manager.setupMetronome();
        manager.setIsPlaying(true);
        std::string error;
        if (!device.open({sampleRate, 256, 0, 2}, error))
            return error;
        if (!device.start(*this, error))
            return error;
        return {};
    }

    void stop()
    {
        if (device.isRunning())
            device.stop();
        device.close();
    }

    void renderCycle(const platform::AudioDeviceCycle& cycle) override
    {
        manager.engine().render(cycle.sampleTime, cycle.hostTime, cycle.frames, cycle.outputs, cycle.outputChannels);
        const float* out = cycle.outputs[0];
        for (std::uint32_t i = 0; i < cycle.frames; ++i) {
            const bool sounding = out[i] != 0.0f;
            if (sounding && !sounding_) {
                const std::size_t at = count_.load(std::memory_order_relaxed);
                if (at < onsets_.size()) {
                    onsets_[at] = cycle.hostTime + static_cast<std::uint64_t>(std::llround(i * 1e9 / sampleRate));
                    count_.store(at + 1, std::memory_order_release);
                }
            }
            sounding_ = sounding;
        }
    }

    // Host times of the clicks so far.
    std::vector<std::uint64_t> onsets() const
    {
        const std::size_t count = count_.load(std::memory_order_acquire);
        return {onsets_.begin(), onsets_.begin() + static_cast<std::ptrdiff_t>(count)};
    }

    SubdivisionManager manager;
    platform::NullAudioDevice device{platform::NullAudioDevice::Options{}};

private:
    std::array<std::uint64_t, 1 << 14> onsets_{};
    std::atomic<std::size_t> count_{0};
    bool sounding_ = false;
};

// One peer: a Link manager set up as the bridges set it up, with Link turned
// on (settings in memory), and what its start/stop callback heard.
class LinkParty {
public:
    LinkParty()
    {
        ABLLinkManagerHost host = ABLLinkManagerHost::system();
        host.makeLink = [](double bpm) { return ABLLinkNewWithSettings(bpm, nullptr); };
        host.sampleRate = [] { return ClickingEngine::sampleRate; };
        host.outputLatency = [] { return 0.0; };
        manager = std::make_unique<ABLLinkManager>(host);
        manager->setup(100.0, 4.0);
        ABLLinkSetStartStopCallback(manager->linkRef(), &LinkParty::onStartStop, this);
        manager->add(ABLLinkManagerListenerType::tempo([this](double bpm, double) { tempoHeard.push_back(bpm); }));
        ABLLinkSetEnabled(manager->linkRef(), true);
    }

    ~LinkParty()
    {
        engine.reset();
        manager.reset();
    }

    void setStartStopSync(bool on) { ABLLinkSetStartStopSyncEnabled(manager->linkRef(), on); }

    std::string startEngine()
    {
        engine = std::make_unique<ClickingEngine>(manager.get());
        return engine->start();
    }

    std::unique_ptr<ABLLinkManager> manager;
    std::unique_ptr<ClickingEngine> engine;
    std::vector<bool> transportHeard; // main thread
    std::vector<double> tempoHeard;   // the session tempos its listener heard; main thread

private:
    static void onStartStop(bool isPlaying, void* context)
    {
        static_cast<LinkParty*>(context)->transportHeard.push_back(isPlaying);
    }
};

// The other peer, run as a child process of the same program: it reads one
// command a line and answers one line.
//   connect            -> "connected" or "timeout"
//   sync 0|1           -> "ok"
//   tempo <bpm>        -> the host time just before the tempo was proposed
//   bpm                -> the session tempo
//   start | stop       -> "ok" (a transport request, as the bridges make it)
//   playing            -> "1" or "0"
//   heard              -> the transport changes its callback heard, e.g. "10"
//   tempos             -> the session tempos its tempo listener heard, blank-separated
//   link 0|1           -> "ok" (Link turned off or on, as the user's switch)
//   engine             -> "ok" or the device's error
//   onsets             -> the click host times so far, blank-separated
//   quit
class PeerProcess {
public:
    // `arguments` select the peer's entry in this program.
    explicit PeerProcess(const std::vector<std::string>& arguments)
    {
        int toPeer[2], fromPeer[2];
        if (::pipe(toPeer) != 0 || ::pipe(fromPeer) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(toPeer[0], 3);
            ::dup2(fromPeer[1], 4);
            for (int fd : {toPeer[0], toPeer[1], fromPeer[0], fromPeer[1]})
                if (fd > 4)
                    ::close(fd);
            std::vector<std::string> copies = arguments;
            std::vector<char*> argv;
            std::string self = "/proc/self/exe";
            argv.push_back(self.data());
            for (auto& argument : copies)
                argv.push_back(argument.data());
            argv.push_back(nullptr);
            ::setenv("TACTIVO_LINK_PEER", "1", 1);
            ::execv("/proc/self/exe", argv.data());
            ::_exit(99);
        }
        ::close(toPeer[0]);
        ::close(fromPeer[1]);
        out_ = toPeer[1];
        in_ = fromPeer[0];
    }

    ~PeerProcess()
    {
        if (pid_ > 0) {
            send("quit");
            ::close(out_);
            int status = 0;
            for (int i = 0; i < 500 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (::waitpid(pid_, &status, WNOHANG) == 0) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
            }
            ::close(in_);
        }
    }

    bool running() const { return pid_ > 0; }

    void send(const std::string& line)
    {
        const std::string text = line + "\n";
        (void)!::write(out_, text.data(), text.size());
    }

    // The next line from the peer; empty after `seconds` without one. The
    // main queue keeps running meanwhile.
    std::string receive(double seconds = 20.0)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (true) {
            const auto newline = buffer_.find('\n');
            if (newline != std::string::npos) {
                std::string line = buffer_.substr(0, newline);
                buffer_.erase(0, newline + 1);
                return line;
            }
            if (std::chrono::steady_clock::now() >= deadline)
                return {};
            platform::DispatchQueue::mainRunner()->runDue();
            pollfd poll{in_, POLLIN, 0};
            if (::poll(&poll, 1, 2) > 0) {
                char chunk[4096];
                const ssize_t n = ::read(in_, chunk, sizeof chunk);
                if (n <= 0)
                    return {};
                buffer_.append(chunk, static_cast<std::size_t>(n));
            }
        }
    }

    std::string ask(const std::string& line, double seconds = 20.0)
    {
        send(line);
        return receive(seconds);
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    int in_ = -1;
    std::string buffer_;
};

// The peer's side of PeerProcess: serves commands on fds 3 and 4 until
// "quit" or the pipe closes. Returns the exit status.
inline int servePeer()
{
    if (!insidePrivateNetwork())
        return 3; // never turn Link on outside the private namespace
    LinkParty party;
    std::string buffer;
    auto reply = [](const std::string& line) {
        const std::string text = line + "\n";
        (void)!::write(4, text.data(), text.size());
    };
    while (true) {
        platform::DispatchQueue::mainRunner()->runDue();
        const auto newline = buffer.find('\n');
        if (newline == std::string::npos) {
            pollfd poll{3, POLLIN, 0};
            if (::poll(&poll, 1, 2) > 0) {
                char chunk[256];
                const ssize_t n = ::read(3, chunk, sizeof chunk);
                if (n <= 0)
                    return 0;
                buffer.append(chunk, static_cast<std::size_t>(n));
            }
            continue;
        }
        std::istringstream command(buffer.substr(0, newline));
        buffer.erase(0, newline + 1);
        std::string word;
        command >> word;
        if (word == "quit") {
            return 0;
        } else if (word == "connect") {
            reply(pumpMainUntil([&] { return party.manager->isConnected(); }, 15.0) ? "connected" : "timeout");
        } else if (word == "sync") {
            int on = 0;
            command >> on;
            party.setStartStopSync(on != 0);
            reply("ok");
        } else if (word == "tempo") {
            double bpm = 0.0;
            command >> bpm;
            const std::uint64_t at = platform::HostTime::now();
            if (party.engine)
                party.engine->manager.setTempo(static_cast<float>(bpm));
            else
                party.manager->proposeTempo(bpm);
            reply(std::to_string(at));
        } else if (word == "bpm") {
            std::ostringstream text;
            text.precision(17);
            text << party.manager->bpm();
            reply(text.str());
        } else if (word == "start" || word == "stop") {
            const bool start = word == "start";
            if (start)
                party.manager->requestTransportStart();
            else
                party.manager->requestTransportStop();
            // The request reaches the session on Link's thread: answer once
            // this side reports it, however long that takes on a busy machine.
            reply(pumpMainUntil([&] { return party.manager->isPlaying() == start; }, 10.0) ? "ok" : "timeout");
        } else if (word == "playing") {
            reply(party.manager->isPlaying() ? "1" : "0");
        } else if (word == "heard") {
            std::string heard;
            for (bool playing : party.transportHeard)
                heard += playing ? '1' : '0';
            reply(heard.empty() ? "-" : heard);
        } else if (word == "tempos") {
            std::ostringstream text;
            text.precision(17);
            for (double bpm : party.tempoHeard)
                text << bpm << ' ';
            reply(party.tempoHeard.empty() ? "-" : text.str());
        } else if (word == "link") {
            int on = 0;
            command >> on;
            ABLLinkSetEnabled(party.manager->linkRef(), on != 0);
            reply("ok");
        } else if (word == "engine") {
            const std::string error = party.startEngine();
            reply(error.empty() ? "ok" : error);
        } else if (word == "onsets") {
            std::string text;
            if (party.engine)
                for (std::uint64_t onset : party.engine->onsets())
                    text += std::to_string(onset) + " ";
            reply(text.empty() ? "-" : text);
        } else {
            reply("unknown");
        }
    }
}

inline std::vector<std::uint64_t> parseOnsets(const std::string& line)
{
    std::vector<std::uint64_t> onsets;
    std::istringstream words(line);
    std::uint64_t onset = 0;
    while (words >> onset)
        onsets.push_back(onset);
    return onsets;
}

// For each click of `a` after `from`, the offset to the nearest click of `b`
// (nanoseconds, signed).
inline std::vector<double> clickOffsets(const std::vector<std::uint64_t>& a, const std::vector<std::uint64_t>& b,
                                        std::uint64_t from)
{
    std::vector<double> offsets;
    for (std::uint64_t onset : a) {
        if (onset < from || b.empty())
            continue;
        auto nearest = std::min_element(b.begin(), b.end(), [onset](std::uint64_t x, std::uint64_t y) {
            return std::llabs(static_cast<long long>(x - onset)) < std::llabs(static_cast<long long>(y - onset));
        });
        offsets.push_back(static_cast<double>(static_cast<long long>(*nearest - onset)));
    }
    return offsets;
}

} // namespace tactivo::testing
