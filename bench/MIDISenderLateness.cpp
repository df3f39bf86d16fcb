// How late delayed MIDI messages leave on a real clock: a note every 50 ms,
// each 0.2 s ahead (a metronome's output latency), for 5 seconds. Prints the
// lateness against each message's due time as the sender sends it (null
// backend) and as a JACK client hears it (a dummy jackd of our own, when
// jackd is installed), then the sender's wake-ups while nothing is queued.

#include "core/midi/MIDIBridge.h"
#include "core/midi/MIDIBridgeExternal.h"
#include "platform/foundation/ConsoleCapture.h"
#include "platform/foundation/HostTime.h"
#include "platform/midi/CaptureMIDIBackend.h"
#include "platform/midi/RtMidiBackend.h"
#include "tests/support/JackServerProcess.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using tactivo::MIDIBridge;
using tactivo::platform::HostTime;

// 100 notes 0.05 s apart make 5 seconds, each sent 0.2 s ahead of its due time.
constexpr int notes = 100;
constexpr double spacing = 0.05;
constexpr double latency = 0.2;

// Pushes the notes in real time; returns each one's due time in order.
std::vector<std::uint64_t> playNotes(MIDIBridge& bridge)
{
    std::vector<std::uint64_t> due;
    const std::uint64_t start = HostTime::now();
    for (int k = 0; k < notes; ++k) {
        // Note k is scheduled at start + 0.05 k; the wait turns host time straight into a
        // steady_clock time point, so it relies on both counting nanoseconds from the same origin.
        const std::uint64_t at = start + HostTime::fromSeconds(spacing * k);
        std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(at)));
        // The due time is taken after waking, not from the schedule, so oversleeping here is not
        // counted as lateness; the 0.2 s added matches the latency passed to the send.
        due.push_back(HostTime::now() + HostTime::fromSeconds(latency));
        // Notes cycle through 60 to 71.
        bridge.externalSynth().sendNoteOn(static_cast<std::uint8_t>(60 + k % 12), 0, 100, latency);
    }
    return due;
}

// Pairs the k-th due time with the k-th arrival up to the shorter list, so one lost message shifts
// every later pair.
void printLateness(const char* what, const std::vector<std::uint64_t>& due, const std::vector<std::uint64_t>& at)
{
    std::vector<double> late;
    for (std::size_t k = 0; k < std::min(due.size(), at.size()); ++k)
        late.push_back((static_cast<double>(at[k]) - static_cast<double>(due[k])) / 1e6);
    if (late.empty()) {
        std::printf("%s: nothing arrived\n", what);
        return;
    }
    std::sort(late.begin(), late.end());
    // With 100 values the median is index 50 and p99 is index 99, the same value as the max.
    std::printf("%s: %zu of %zu notes, lateness ms: min %.3f, median %.3f, p99 %.3f, max %.3f\n", what, late.size(),
                due.size(), late.front(), late[late.size() / 2], late[late.size() * 99 / 100], late.back());
}

// Adds up the voluntary context switches of every thread of this process from its Linux status
// files.
long voluntarySwitches()
{
    long total = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                total += std::stol(line.substr(line.find(':') + 1));
    }
    return total;
}

void nullBackend()
{
    auto backend = std::make_shared<tactivo::platform::CaptureMIDIBackend>();
    MIDIBridge bridge(backend, 0ms);
    bridge.connectMIDISources();
    const auto due = playNotes(bridge);
    std::vector<std::uint64_t> sent;
    // Waits up to 10 s for all 100 messages; each hostTime is the moment the sender sent it.
    for (const auto& message : backend->waitForSent(notes, 10s))
        sent.push_back(message.hostTime);
    printLateness("sent (null backend)", due, sent);

    const long before = voluntarySwitches();
    std::this_thread::sleep_for(2s);
    std::printf("wake-ups of the whole process while idle: %.1f a second\n",
                static_cast<double>(voluntarySwitches() - before - 1) / 2.0);
}

// The JACK callback is the only writer of heard; count is atomic so the main thread can read how
// many slots hold arrivals.
struct Listener {
    tactivo::testing::JackLibrary& jack;
    jack_client_t* client = nullptr;
    jack_port_t* port = nullptr;
    // 200 slots, twice the notes sent; note-ons past that are dropped.
    std::vector<std::uint64_t> heard = std::vector<std::uint64_t>(notes * 2);
    std::atomic<std::size_t> count{0};

    static int process(jack_nframes_t frames, void* context)
    {
        auto* self = static_cast<Listener*>(context);
        void* buffer = self->jack.portBuffer(self->port, frames);
        // One stamp per cycle: every event in a 256-frame buffer gets the same time, so resolution
        // is about 5.3 ms and each event's frame offset is ignored.
        const std::uint64_t now = HostTime::now();
        for (std::uint32_t i = 0, n = self->jack.eventCount(buffer); i < n; ++i) {
            jack_midi_event_t event;
            const std::size_t at = self->count.load();
            // Only note-on status bytes (high nibble 0x90) are kept.
            if (self->jack.eventGet(&event, buffer, i) == 0 && (event.buffer[0] & 0xF0) == 0x90 &&
                at < self->heard.size()) {
                self->heard[at] = now;
                self->count.store(at + 1);
            }
        }
        return 0;
    }
};

void jackBackend()
{
    tactivo::testing::JackLibrary jack;
    if (!jack.complete()) {
        std::printf("heard over JACK: skipped (libjack.so.0 not loadable)\n");
        return;
    }
    // A folder per process id holds the server log and is removed on every exit path.
    const auto folder = std::filesystem::temp_directory_path() / ("midi-lateness-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // Points every client, RtMidi's included, at this server and stops any from starting another.
    tactivo::testing::JackServerProcess server(folder / "jackd.log", 48000, 256);
    ::setenv("JACK_DEFAULT_SERVER", server.name().c_str(), 1);
    ::setenv("JACK_NO_START_SERVER", "1", 1);
    Listener listener{jack};
    // Up to 100 tries 100 ms apart, about 10 s, ending early once the server reports a failure.
    for (int attempt = 0; attempt < 100 && !listener.client && server.failure().empty(); ++attempt) {
        jack_status_t status{};
        listener.client = jack.clientOpen("listener", static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                                          &status, server.name().c_str());
        if (!listener.client)
            std::this_thread::sleep_for(100ms);
    }
    if (!listener.client) {
        std::printf("heard over JACK: skipped (%s)\n", server.failure().c_str());
        std::filesystem::remove_all(folder);
        return;
    }
    listener.port = jack.portRegister(listener.client, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    jack.setProcess(listener.client, &Listener::process, &listener);
    jack.activate(listener.client);
    std::string error;
    std::shared_ptr<tactivo::platform::MIDIBackend> backend =
        tactivo::platform::RtMidiBackend::open(tactivo::platform::RtMidiBackend::Api::jack, error);
    if (backend) {
        MIDIBridge bridge(backend, 0ms);
        bridge.connectMIDISources();
        // Connects the first output port matching the bridge's client to the listener's input;
        // without a match nothing is heard and the report says nothing arrived.
        if (const char** sources =
                jack.ports(listener.client, "^Tactivo[^:]*:Tactivo$", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput)) {
            jack.connect(listener.client, sources[0], jack.portName(listener.port));
            jack.free(sources);
        }
        const auto due = playNotes(bridge);
        // Waits up to 500 × 10 ms = 5 s for every due note to be heard.
        for (int wait = 0; wait < 500 && listener.count.load() < due.size(); ++wait)
            std::this_thread::sleep_for(10ms);
        // Deactivating first stops the callback writing while heard is copied.
        jack.deactivate(listener.client);
        std::vector<std::uint64_t> heard(listener.heard.begin(),
                                         listener.heard.begin() + static_cast<long>(listener.count.load()));
        printLateness("heard over JACK (dummy server, 256 frames at 48 kHz)", due, heard);
    } else {
        std::printf("heard over JACK: skipped (%s)\n", error.c_str());
    }
    jack.clientClose(listener.client);
    std::filesystem::remove_all(folder);
}

} // namespace

int main()
{
    // Console output of both runs is captured; the null backend runs before JACK.
    tactivo::platform::ConsoleCapture quiet;
    nullBackend();
    jackBackend();
    return 0;
}
