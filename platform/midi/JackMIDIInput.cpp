#include "platform/midi/JackMIDIInput.h"

#include "platform/foundation/BoundedCall.h"
#include "platform/foundation/HostTime.h"
#include "platform/midi/JackLibrary.h"
#include "platform/midi/MIDIMessageAssembler.h"

#include <atomic>
#include <mutex>

namespace tactivo::platform {

namespace {

std::mutex jackServerCalls;
// Set on the thread of a work that holds jackServerCalls.
thread_local bool insideJackServerCall = false;

bool passedOn(const std::uint8_t* bytes, std::size_t count)
{
    return count > 0 && bytes[0] != 0xF0 && bytes[0] != 0xF1 && bytes[0] != 0xF8 && bytes[0] != 0xFE;
}

// What the process callback uses, shared with the connection: a close that
// waits on a server that does not answer is left running with it.
struct JackInputClient {
    JackInputClient(JackLibrary& jack, MIDIEndpoint source, MIDIBackend::InputHandler handler)
        : jack(jack), source(std::move(source)), handler(std::move(handler))
    { }

    static int process(jack_nframes_t frames, void* context)
    {
        auto* self = static_cast<JackInputClient*>(context);
        // The owner may be gone while an unanswered close still runs.
        if (self->closing.load(std::memory_order_acquire))
            return 0;
        void* buffer = self->jack.portBuffer(self->port, frames);
        const std::uint32_t count = buffer ? self->jack.eventCount(buffer) : 0;
        for (std::uint32_t i = 0; i < count; ++i) {
            jack_midi_event_t event;
            if (self->jack.eventGet(&event, buffer, i) != 0)
                continue;
            self->assembler.feed(event.buffer, event.size, [self](const std::uint8_t* bytes, std::size_t size) {
                if (passedOn(bytes, size))
                    self->handler(self->source, {MIDICommand{HostTime::now(), {bytes, bytes + size}}});
            });
        }
        return 0;
    }

    JackLibrary& jack;
    MIDIEndpoint source;
    MIDIBackend::InputHandler handler;
    MIDIMessageAssembler assembler;
    jack_client_t* client = nullptr;
    jack_port_t* port = nullptr;
    bool active = false;
    std::atomic<bool> closing{false};
};

class JackInputConnection final : public MIDIInputConnection {
public:
    explicit JackInputConnection(std::shared_ptr<JackInputClient> shared) : shared(std::move(shared)) { }
    ~JackInputConnection() override
    {
        if (!shared->client)
            return;
        shared->closing.store(true, std::memory_order_release);
        // No process call runs once deactivate returns; a stopped server
        // never lets it return, and the caller may be the main thread.
        reachJackServer([held = shared] {
            // A server that went away meanwhile fails the deactivate, and
            // libjack crashes closing that client: it is left as it is.
            if (held->active && held->jack.deactivate(held->client) != 0)
                return;
            held->jack.clientClose(held->client);
        });
    }

    std::shared_ptr<JackInputClient> shared;
};

} // namespace

bool reachJackServer(std::function<void()> work)
{
    if (insideJackServerCall) {
        work();
        return true;
    }
    return finishedWithin(jackServerAnswerLimit, [work = std::move(work)] {
        std::lock_guard lock(jackServerCalls);
        insideJackServerCall = true;
        work();
        insideJackServerCall = false;
    });
}

std::unique_ptr<MIDIInputConnection> connectJackMIDIInput(const MIDIEndpoint& source, const std::string& clientName,
                                                          MIDIBackend::InputHandler handler, std::string& error)
{
    JackLibrary& jack = JackLibrary::shared();
    if (!jack.hasInputCalls()) {
        error = "libjack cannot be loaded";
        return nullptr;
    }
    auto connection =
        std::make_unique<JackInputConnection>(std::make_shared<JackInputClient>(jack, source, std::move(handler)));
    JackInputClient& shared = *connection->shared;
    jack_status_t status{};
    shared.client = jack.clientOpen(clientName.c_str(), JackNoStartServer, &status);
    if (!shared.client) {
        error = "the JACK server cannot be reached";
        return nullptr;
    }
    shared.port = jack.portRegister(shared.client, clientName.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    if (!shared.port) {
        error = "no JACK port can be made";
        return nullptr;
    }
    if (jack.setProcess(shared.client, &JackInputClient::process, &shared) != 0 || jack.activate(shared.client) != 0) {
        error = "the JACK client cannot be started";
        return nullptr;
    }
    shared.active = true;
    if (jack.connect(shared.client, source.identifier.c_str(), jack.portName(shared.port)) != 0) {
        error = "no such source: " + source.identifier;
        return nullptr;
    }
    return connection;
}

} // namespace tactivo::platform
