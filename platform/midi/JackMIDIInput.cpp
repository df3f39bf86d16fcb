#include "platform/midi/JackMIDIInput.h"

#include "platform/foundation/HostTime.h"
#include "platform/midi/JackLibrary.h"
#include "platform/midi/MIDIMessageAssembler.h"

namespace tactivo::platform {

namespace {

bool passedOn(const std::uint8_t* bytes, std::size_t count)
{
    return count > 0 && bytes[0] != 0xF0 && bytes[0] != 0xF1 && bytes[0] != 0xF8 && bytes[0] != 0xFE;
}

class JackInputConnection final : public MIDIInputConnection {
public:
    JackInputConnection(JackLibrary& jack, MIDIEndpoint source, MIDIBackend::InputHandler handler)
        : jack(jack), source(std::move(source)), handler(std::move(handler))
    { }
    ~JackInputConnection() override
    {
        if (!client)
            return;
        // No process call runs once deactivate returns.
        if (active)
            jack.deactivate(client);
        jack.clientClose(client);
    }

    static int process(jack_nframes_t frames, void* context)
    {
        auto* self = static_cast<JackInputConnection*>(context);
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
};

} // namespace

std::unique_ptr<MIDIInputConnection> connectJackMIDIInput(const MIDIEndpoint& source, const std::string& clientName,
                                                          MIDIBackend::InputHandler handler, std::string& error)
{
    JackLibrary& jack = JackLibrary::shared();
    if (!jack.hasInputCalls()) {
        error = "libjack cannot be loaded";
        return nullptr;
    }
    auto connection = std::make_unique<JackInputConnection>(jack, source, std::move(handler));
    jack_status_t status{};
    connection->client = jack.clientOpen(clientName.c_str(), JackNoStartServer, &status);
    if (!connection->client) {
        error = "the JACK server cannot be reached";
        return nullptr;
    }
    connection->port =
        jack.portRegister(connection->client, clientName.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    if (!connection->port) {
        error = "no JACK port can be made";
        return nullptr;
    }
    if (jack.setProcess(connection->client, &JackInputConnection::process, connection.get()) != 0 ||
        jack.activate(connection->client) != 0) {
        error = "the JACK client cannot be started";
        return nullptr;
    }
    connection->active = true;
    if (jack.connect(connection->client, source.identifier.c_str(), jack.portName(connection->port)) != 0) {
        error = "no such source: " + source.identifier;
        return nullptr;
    }
    return connection;
}

} // namespace tactivo::platform
