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
#include <mutex>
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
#include "platform/midi/SenderClock.h"
#include "tests/support/EnvironmentVariable.h"
#include "tests/support/JackServer.h"
#include "tests/support/TemporaryFolder.h"

namespace tactivo {
namespace {

constexpr double serverRate = 48000;
constexpr std::uint32_t period = 256;

using Jack = testing::JackLibrary;
using testing::JackServer;

// The test's JACK client: one MIDI input; each message kept with the frame
// time of the cycle that brought it, into storage made beforehand.
struct Listener {
    struct Event {
        jack_nframes_t cycleFrame = 0;
        std::vector<std::uint8_t> bytes;
    };

    explicit Listener(Jack& jack) : jack(jack) { events.reserve(4096); }

    Jack& jack;
    jack_client_t* client = nullptr;
    jack_port_t* port = nullptr;
    // Read by the test only after the client is deactivated.
    std::vector<Event> events;
    std::atomic<std::size_t> received{0};
    // Cycles whose graph carries a connection to the port: a connection takes
    // effect some cycles after the call that made it.
    std::atomic<int> connectedCycles{0};

    static int process(jack_nframes_t frames, void* context)
    {
        auto* self = static_cast<Listener*>(context);
        if (self->jack.portConnected(self->port) > 0)
            self->connectedCycles.fetch_add(1);
        void* buffer = self->jack.portBuffer(self->port, frames);
        const std::uint32_t count = self->jack.eventCount(buffer);
        const jack_nframes_t cycleFrame = self->jack.lastFrameTime(self->client);
        for (std::uint32_t i = 0; i < count; ++i) {
            jack_midi_event_t event;
            if (self->jack.eventGet(&event, buffer, i) != 0 || self->events.size() == self->events.capacity())
                continue;
            self->events.push_back({cycleFrame, std::vector<std::uint8_t>(event.buffer, event.buffer + event.size)});
            self->received.store(self->events.size());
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

// The real backend, with each message the bridge sends through it noted:
// the sender's clock at the send.
class NotingBackend final : public platform::MIDIBackend {
public:
    struct Sent {
        std::uint64_t clockTime = 0;
        std::vector<std::uint8_t> bytes;
    };

    NotingBackend(std::shared_ptr<platform::MIDIBackend> backend, platform::SenderClock& clock)
        : backend_(std::move(backend)), clock_(clock)
    { }

    std::string apiName() const override { return backend_->apiName(); }
    std::vector<platform::MIDIDevice> devices() override { return backend_->devices(); }
    std::unique_ptr<platform::MIDIInputConnection> connectInput(const platform::MIDIEndpoint& source,
                                                                InputHandler handler, std::string& error) override
    {
        return backend_->connectInput(source, std::move(handler), error);
    }
    std::unique_ptr<platform::MIDIVirtualSource> createVirtualSource(const std::string& name,
                                                                     std::string& error) override
    {
        return backend_->createVirtualSource(name, error);
    }
    bool send(platform::MIDIVirtualSource& source, const std::uint8_t* bytes, std::size_t count,
              std::string& error) override
    {
        {
            std::lock_guard lock(mutex_);
            sent_.push_back({clock_.now(), {bytes, bytes + count}});
        }
        return backend_->send(source, bytes, count, error);
    }
    std::vector<Sent> sent() const
    {
        std::lock_guard lock(mutex_);
        return sent_;
    }

private:
    std::shared_ptr<platform::MIDIBackend> backend_;
    platform::SenderClock& clock_;
    mutable std::mutex mutex_;
    std::vector<Sent> sent_;
};

using testing::EnvironmentVariable;

TEST(MIDIBridgeJack, AJackClientHearsTheMetronomeOnTheTactivoPort)
{
    Jack jack;
    ASSERT_TRUE(jack.complete()) << "libjack.so.0 cannot be loaded: " << ::dlerror();
    testing::TemporaryFolder folder("midi-jack");
    JackServer server(folder.path() / "jackd.log", serverRate, period);
    EnvironmentVariable serverName("JACK_DEFAULT_SERVER", server.name());
    EnvironmentVariable noAutostart("JACK_NO_START_SERVER", "1");

    Listener listener{jack};
    const std::string failure = server.awaitClients(jack, testing::JackServer::startLimit());
    ASSERT_TRUE(failure.empty()) << failure;
    jack_status_t status{};
    listener.client = jack.clientOpen(testing::uniqueClientName("listener").c_str(),
                                      static_cast<jack_options_t>(JackNoStartServer | JackServerName), &status,
                                      server.name().c_str());
    ASSERT_TRUE(listener.client) << "status " << status;
    listener.port = jack.portRegister(listener.client, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    ASSERT_TRUE(listener.port);
    jack.setProcess(listener.client, &Listener::process, &listener);
    ASSERT_EQ(jack.activate(listener.client), 0);

    platform::ConsoleCapture console;
    std::string error;
    std::shared_ptr<platform::MIDIBackend> rtBackend =
        platform::RtMidiBackend::open(platform::RtMidiBackend::Api::jack, error);
    ASSERT_TRUE(rtBackend) << error;
    // Due times go by a manual clock; the messages go through the real server.
    auto clock = std::make_shared<platform::ManualSenderClock>();
    auto backend = std::make_shared<NotingBackend>(rtBackend, *clock);
    MIDIBridge bridge(backend, std::chrono::milliseconds(0), clock);
    bridge.connectMIDISources();
    ASSERT_TRUE(bridge.externalSynth().hasEndpoint());

    const char** sources =
        jack.ports(listener.client, "^Tactivo[^:]*:Tactivo$", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
    ASSERT_TRUE(sources && sources[0]) << "no \"Tactivo\" port";
    ASSERT_EQ(jack.connect(listener.client, sources[0], jack.portName(listener.port)), 0);
    jack.free(sources);
    // What the bridge sends before the connection is in the graph is dropped.
    const auto connectedBy = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (listener.connectedCycles.load() < 2 && std::chrono::steady_clock::now() < connectedBy)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GE(listener.connectedCycles.load(), 2) << "the connection never reached the server's cycles";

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

    // 2.1 s of device cycles in virtual time: cycle c renders at its start,
    // then the clock moves to the next one and what is due by then is sent.
    std::vector<float> left(period), right(period);
    float* buffers[] = {left.data(), right.data()};
    const std::uint64_t start = clock->now();
    auto cycleStart = [&](std::uint64_t cycle) {
        return start + platform::HostTime::fromSeconds(static_cast<double>(cycle * period) / serverRate);
    };
    const auto cycles = static_cast<std::uint64_t>(serverRate * 2.1 / period);
    for (std::uint64_t cycle = 0; cycle < cycles; ++cycle) {
        manager.engine().render(static_cast<double>(cycle * period), cycleStart(cycle), period, buffers, 2);
        clock->advanceTo(cycleStart(cycle + 1));
    }
    // The latency still to run out, cycle by cycle.
    for (std::uint64_t cycle = cycles; cycle < cycles + static_cast<std::uint64_t>(serverRate * 0.5 / period); ++cycle)
        clock->advanceTo(cycleStart(cycle + 1));
    bridge.allNotesOff();

    // However slowly the server runs beside other work, all of it arrives.
    const auto sent = backend->sent();
    const auto waitUntil = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (listener.received.load() < sent.size() && std::chrono::steady_clock::now() < waitUntil)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    jack.deactivate(listener.client);

    // Each beat's note-on left in the first cycle at or after its due time:
    // the beat (0.5 s apart) plus the 0.2 s of latency.
    const std::uint64_t periodNanoseconds = platform::HostTime::fromSeconds(period / serverRate);
    std::vector<std::vector<std::uint8_t>> sentBytes;
    std::size_t beat = 0;
    for (const auto& message : sent) {
        sentBytes.push_back(message.bytes);
        if (message.bytes.size() != 3 || message.bytes[0] != 0x93 || message.bytes[2] == 0)
            continue;
        EXPECT_EQ(message.bytes[1], 76);
        const std::uint64_t due = start + platform::HostTime::fromSeconds(0.5 * static_cast<double>(beat) + 0.2);
        // 2 ns: the rounding of the delay to whole nanoseconds.
        EXPECT_GE(message.clockTime + 2, due) << "note " << beat;
        EXPECT_LT(message.clockTime, due + periodNanoseconds + 2) << "note " << beat;
        ++beat;
    }
    EXPECT_EQ(beat, 5u) << "beats at 0, 0.5, 1, 1.5 and 2 s";
    EXPECT_EQ(sentBytes.back(), (std::vector<std::uint8_t>{0xB3, 0x7B, 0x00}));

    // JACK delivered the same bytes in the same order, in cycles that never go
    // back. (The frame a message was sent at is JACK's estimate from the wall
    // clock on the sender's thread, which a busy machine pushes ahead of the
    // cycles: it says nothing the server decided.)
    ASSERT_EQ(listener.events.size(), sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(listener.events[i].bytes, sent[i].bytes);
        if (i > 0) {
            EXPECT_GE(static_cast<std::int32_t>(listener.events[i].cycleFrame - listener.events[i - 1].cycleFrame), 0);
        }
    }
}

} // namespace
} // namespace tactivo
