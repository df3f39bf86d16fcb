#include "platform/midi/RtMidiBackend.h"

#include <gtest/gtest.h>

#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <dlfcn.h>
#include <mutex>
#include <optional>
#include <thread>

#include "tests/support/EnvironmentVariable.h"
#include "tests/support/JackServer.h"
#include "tests/support/TemporaryFolder.h"

namespace tactivo::platform {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Jack = testing::JackLibrary;

using testing::EnvironmentVariable;

// A JACK client with one MIDI output that writes one piece a cycle once
// started and connected, then counts the cycles after its last.
struct Sender {
    explicit Sender(Jack& jack, std::vector<Bytes> pieces) : jack(jack), pieces(std::move(pieces)) { }
    ~Sender()
    {
        if (client) {
            jack.deactivate(client);
            jack.clientClose(client);
        }
    }

    static int process(jack_nframes_t frames, void* context)
    {
        auto* self = static_cast<Sender*>(context);
        void* buffer = self->jack.portBuffer(self->port, frames);
        self->jack.clearBuffer(buffer);
        // A connection takes effect at a later cycle than the call that made
        // it: write only in cycles whose graph carries it to the listener.
        if (!self->started.load() || self->jack.portConnected(self->port) == 0)
            return 0;
        const std::size_t next = self->written.load();
        if (next < self->pieces.size()) {
            const Bytes& piece = self->pieces[next];
            if (self->jack.eventWrite(buffer, 0, piece.data(), piece.size()) == 0)
                self->written.store(next + 1);
        } else {
            self->cyclesAfter.fetch_add(1);
        }
        return 0;
    }

    // A cycle the server could not finish in time: what it carried may be lost.
    static int xrun(void* context)
    {
        static_cast<Sender*>(context)->xruns.fetch_add(1);
        return 0;
    }

    Jack& jack;
    std::vector<Bytes> pieces;
    jack_client_t* client = nullptr;
    jack_port_t* port = nullptr;
    std::atomic<bool> started{false};
    std::atomic<std::size_t> written{0};
    std::atomic<int> cyclesAfter{0};
    std::atomic<int> xruns{0};
};

// Starts the sender as a client of `server` once the server takes clients.
::testing::AssertionResult startSender(Jack& jack, testing::JackServer& server, Sender& sender)
{
    const std::string failure = server.awaitClients(jack, testing::JackServer::startLimit());
    if (!failure.empty())
        return ::testing::AssertionFailure() << failure;
    jack_status_t status{};
    sender.client = jack.clientOpen(testing::uniqueClientName("sender").c_str(),
                                    static_cast<jack_options_t>(JackNoStartServer | JackServerName), &status,
                                    server.name().c_str());
    if (!sender.client)
        return ::testing::AssertionFailure() << "the sender cannot open its client: status " << status;
    sender.port = jack.portRegister(sender.client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (!sender.port)
        return ::testing::AssertionFailure() << "the sender cannot register its port";
    jack.setProcess(sender.client, &Sender::process, &sender);
    jack.setXrun(sender.client, &Sender::xrun, &sender);
    if (jack.activate(sender.client) != 0)
        return ::testing::AssertionFailure() << "the sender cannot be activated";
    return ::testing::AssertionSuccess();
}

// One unterminated SysEx used to silence a JACK source for good: every later
// event was taken for its continuation.
TEST(MIDIInputJack, AnOpenSysExDoesNotSilenceTheSource)
{
    Jack jack;
    ASSERT_TRUE(jack.complete()) << "libjack.so.0 cannot be loaded: " << ::dlerror();
    testing::TemporaryFolder folder("midi-input-jack");
    testing::JackServer server(folder.path() / "jackd.log", 48000, 256);
    EnvironmentVariable serverName("JACK_DEFAULT_SERVER", server.name());
    EnvironmentVariable noAutostart("JACK_NO_START_SERVER", "1");

    Sender sender(jack, {{0x90, 0x3C, 0x64}, {0xF0, 0x7E, 0x01, 0x02}, {0x90, 0x3E, 0x64}, {0xF8}, {0x80, 0x3E, 0x00}});
    ASSERT_TRUE(startSender(jack, server, sender));

    std::string error;
    auto backend = RtMidiBackend::open(RtMidiBackend::Api::jack, error);
    ASSERT_TRUE(backend) << error;
    std::optional<MIDIEndpoint> source;
    for (const MIDIDevice& device : backend->devices())
        for (const MIDIEndpoint& endpoint : device.sources)
            if (endpoint.identifier == testing::uniqueClientName("sender") + ":out")
                source = endpoint;
    ASSERT_TRUE(source) << "the sender's port is not listed";

    std::mutex mutex;
    std::vector<Bytes> heard;
    auto connection = backend->connectInput(
        *source,
        [&](const MIDIEndpoint& from, const std::vector<MIDICommand>& commands) {
            std::lock_guard lock(mutex);
            for (const MIDICommand& command : commands)
                heard.push_back(command.bytes);
            EXPECT_EQ(from.identifier, testing::uniqueClientName("sender") + ":out");
        },
        error);
    ASSERT_TRUE(connection) << error;

    // Connected: the pieces go out one a cycle. The listener has had every
    // cycle that carried them once the sender has run a few more. A busy
    // machine can make the server drop a cycle (it reports an xrun): then the
    // pieces go again, a few times at most.
    for (int attempt = 0;; ++attempt) {
        {
            std::lock_guard lock(mutex);
            heard.clear();
        }
        const int xrunsBefore = sender.xruns.load();
        sender.written.store(0);
        sender.cyclesAfter.store(0);
        sender.started.store(true);
        const auto waitUntil = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (sender.cyclesAfter.load() < 8 && std::chrono::steady_clock::now() < waitUntil)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        sender.started.store(false);
        ASSERT_EQ(sender.written.load(), sender.pieces.size());
        ASSERT_GE(sender.cyclesAfter.load(), 8) << "the JACK server stopped running cycles";
        if (sender.xruns.load() == xrunsBefore || attempt == 4)
            break;
    }
    connection.reset();

    // The SysEx and the clock are not passed on; the notes after them are.
    std::lock_guard lock(mutex);
    EXPECT_EQ(heard, (std::vector<Bytes>{{0x90, 0x3C, 0x64}, {0x90, 0x3E, 0x64}, {0x80, 0x3E, 0x00}}));
}

// A stopped server answers nothing, and the program makes these calls on its
// main thread: each returns within its bound, and the backend then stops
// asking the server.
TEST(MIDIInputJack, AStoppedServerIsNotWaitedOn)
{
    Jack jack;
    ASSERT_TRUE(jack.complete()) << "libjack.so.0 cannot be loaded: " << ::dlerror();
    testing::TemporaryFolder folder("midi-input-jack-stopped");
    testing::JackServer server(folder.path() / "jackd.log", 48000, 256);
    EnvironmentVariable serverName("JACK_DEFAULT_SERVER", server.name());
    EnvironmentVariable noAutostart("JACK_NO_START_SERVER", "1");
    Sender sender(jack, {});
    ASSERT_TRUE(startSender(jack, server, sender));

    std::string error;
    auto backend = RtMidiBackend::open(RtMidiBackend::Api::jack, error);
    ASSERT_TRUE(backend) << error;
    const MIDIEndpoint source = RtMidiBackend::endpointFromPortName(testing::uniqueClientName("sender") + ":out");
    const MIDIBackend::InputHandler ignore = [](const MIDIEndpoint&, const std::vector<MIDICommand>&) {};
    auto connection = backend->connectInput(source, ignore, error);
    ASSERT_TRUE(connection) << error;

    server.freeze();
    struct Seen {
        std::vector<MIDIDevice> devices;
        std::unique_ptr<MIDIInputConnection> connection;
        std::string connectError;
        std::unique_ptr<MIDIVirtualSource> virtualSource;
        std::string virtualError;
        std::unique_ptr<RtMidiBackend> reopened;
        std::string reopenError;
    };
    auto seen = std::make_shared<Seen>();
    std::promise<void> finished;
    std::future<void> done = finished.get_future();
    std::thread([&, seen] {
        connection.reset();
        // JACK lists ports from shared memory, without the server: a new
        // client is what waits on it.
        seen->connection = backend->connectInput(source, ignore, seen->connectError);
        seen->devices = backend->devices();
        seen->virtualSource = backend->createVirtualSource("Tactivo Out", seen->virtualError);
        backend.reset();
        seen->reopened = RtMidiBackend::open(RtMidiBackend::Api::jack, seen->reopenError);
        finished.set_value();
    }).detach();
    // The limit only tells a hang from a slow machine.
    if (done.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
        std::fprintf(stderr, "a MIDI call waited on the stopped server\n");
        std::_Exit(1);
    }
    EXPECT_FALSE(seen->connection);
    EXPECT_EQ(seen->connectError, "The JACK server did not answer");
    EXPECT_TRUE(seen->devices.empty());
    EXPECT_FALSE(seen->virtualSource);
    EXPECT_EQ(seen->virtualError, "The JACK server did not answer");
    EXPECT_FALSE(seen->reopened);
    EXPECT_EQ(seen->reopenError, "The JACK server did not answer");
    // Gone, the server lets the calls left waiting on it end; libjack cannot
    // close a client of a server that was killed, so the sender stays open.
    server.kill(SIGKILL);
    sender.client = nullptr;
}

} // namespace
} // namespace tactivo::platform
