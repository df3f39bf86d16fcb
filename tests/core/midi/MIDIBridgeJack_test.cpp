#include "core/midi/MIDIBridge.h"

#include <gtest/gtest.h>

#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "core/engine/SubdivisionManager.h"
#include "core/midi/MIDIBridgeExternal.h"
#include "platform/foundation/ConsoleCapture.h"
#include "platform/foundation/HostTime.h"
#include "platform/midi/MIDIDeviceManager.h"
#include "platform/midi/RtMidiBackend.h"
#include "tests/support/JackServer.h"
#include "tests/support/TemporaryFolder.h"

namespace tactivo {
namespace {

constexpr double serverRate = 48000;
constexpr std::uint32_t period = 256;

using Jack = testing::JackLibrary;
using testing::JackServer;

// The test's JACK client: one MIDI input; note-ons kept with their frame time.
struct Listener {
    explicit Listener(Jack& jack) : jack(jack) { }

    Jack& jack;
    jack_client_t* client = nullptr;
    jack_port_t* port = nullptr;
    // Host time of the cycle that brought each message. Read by the test
    // only after the client is deactivated.
    std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> events;

    static int process(jack_nframes_t frames, void* context)
    {
        auto* self = static_cast<Listener*>(context);
        void* buffer = self->jack.portBuffer(self->port, frames);
        const std::uint32_t count = self->jack.eventCount(buffer);
        const std::uint64_t now = platform::HostTime::now();
        for (std::uint32_t i = 0; i < count; ++i) {
            jack_midi_event_t event;
            if (self->jack.eventGet(&event, buffer, i) != 0)
                continue;
            if (self->events.size() < self->events.capacity())
                self->events.emplace_back(now, std::vector<std::uint8_t>(event.buffer, event.buffer + event.size));
        }
        return 0;
    }

    ~Listener()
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

TEST(MIDIBridgeJack, AJackClientHearsTheMetronomeOnTheTactivoPort)
{
    Jack jack;
    ASSERT_TRUE(jack.complete()) << "libjack.so.0 cannot be loaded: " << ::dlerror();
    testing::TemporaryFolder folder("midi-jack");
    JackServer server(folder.path() / "jackd.log", serverRate, period);
    EnvironmentVariable serverName("JACK_DEFAULT_SERVER", server.name());
    EnvironmentVariable noAutostart("JACK_NO_START_SERVER", "1");

    Listener listener{jack};
    listener.events.reserve(4096);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!listener.client) {
        const std::string failure = server.failure();
        ASSERT_TRUE(failure.empty()) << failure;
        jack_status_t status{};
        listener.client = jack.clientOpen("listener", static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                                          &status, server.name().c_str());
        if (!listener.client) {
            ASSERT_LT(std::chrono::steady_clock::now(), until) << "the JACK server did not accept a client";
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    listener.port = jack.portRegister(listener.client, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    ASSERT_TRUE(listener.port);
    jack.setProcess(listener.client, &Listener::process, &listener);
    ASSERT_EQ(jack.activate(listener.client), 0);

    platform::ConsoleCapture console;
    std::string error;
    std::shared_ptr<platform::MIDIBackend> backend =
        platform::RtMidiBackend::open(platform::RtMidiBackend::Api::jack, error);
    ASSERT_TRUE(backend) << error;
    MIDIBridge bridge(backend, std::chrono::milliseconds(0));
    bridge.connectMIDISources();
    ASSERT_TRUE(bridge.externalSynth().hasEndpoint());

    const char** sources =
        jack.ports(listener.client, "^Tactivo[^:]*:Tactivo$", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
    ASSERT_TRUE(sources && sources[0]) << "no \"Tactivo\" port";
    ASSERT_EQ(jack.connect(listener.client, sources[0], jack.portName(listener.port)), 0);
    jack.free(sources);

    // 120 bpm, one MIDI note a beat on channel 3.
    SubdivisionManager manager(SubdivisionManager::EventDrainMode::manual, serverRate);
    Metronome metronome = Metronome::defaultMetronome();
    metronome.setTempo(120.0f);
    Subdivision midi;
    midi.midiProperties.useMIDI = true;
    midi.midiProperties.useInternalSynth = false;
    midi.midiProperties.midiChannel = 3;
    midi.midiProperties.midiNotes[0] = {MIDINote(76, 3, 100, 1)};
    metronome.subdivisions = {midi};
    manager.currentMetronome = metronome;
    manager.setMIDIOutputs(bridge.midiOutputs());
    // Every MIDI delay carries twice this: 0.2 s the notes must wait for.
    manager.setOutputLatency(0.1);
    manager.setupMetronome();
    manager.setIsPlaying(true);

    // A render loop paced like a device at the server's rate.
    std::vector<float> left(period), right(period);
    float* buffers[] = {left.data(), right.data()};
    const std::uint64_t start = platform::HostTime::now();
    for (std::uint64_t cycle = 0; cycle * period < static_cast<std::uint64_t>(serverRate * 2.1); ++cycle) {
        const std::uint64_t due = start + platform::HostTime::fromSeconds(cycle * period / serverRate);
        timespec at{static_cast<time_t>(due / 1'000'000'000), static_cast<long>(due % 1'000'000'000)};
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
        manager.engine().render(static_cast<double>(cycle * period), due, period, buffers, 2);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    jack.deactivate(listener.client);

    std::vector<std::uint64_t> noteOns;
    for (const auto& [frame, bytes] : listener.events)
        if (bytes.size() == 3 && bytes[0] == 0x93 && bytes[2] > 0) {
            EXPECT_EQ(bytes[1], 76);
            noteOns.push_back(frame);
        }
    ASSERT_GE(noteOns.size(), 4u) << listener.events.size() << " events";
    // Each a beat (0.5 s) after the render loop's start plus the 0.2 s of
    // latency. Heard in the listener's cycle after the one the port sent it
    // in: two periods when the server keeps time; a non-realtime dummy
    // server beside a parallel test run falls a few periods further behind.
    const double periodSeconds = period / serverRate;
    for (std::size_t k = 0; k < noteOns.size(); ++k) {
        const double late = platform::HostTime::toSeconds(noteOns[k] - start) - 0.5 * static_cast<double>(k) - 0.2;
        EXPECT_GE(late, 0.0) << "note " << k;
        EXPECT_LE(late, 8 * periodSeconds) << "note " << k << " late by " << late << " s";
    }

    bridge.allNotesOff();
}

} // namespace
} // namespace tactivo
