#include "platform/midi/JackMIDIInput.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <dlfcn.h>

#include "platform/foundation/HostTime.h"
#include "platform/midi/MIDIMessageAssembler.h"

namespace tactivo::platform {

namespace {

// libjack's calls, from the library RtMidi already loaded: nothing links it
// directly.
struct JackCalls {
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
    decltype(&jack_midi_get_event_count) eventCount =
        find<decltype(jack_midi_get_event_count)>("jack_midi_get_event_count");
    decltype(&jack_midi_event_get) eventGet = find<decltype(jack_midi_event_get)>("jack_midi_event_get");

    bool complete() const
    {
        return clientOpen && clientClose && portRegister && portName && portBuffer && setProcess && activate &&
               deactivate && connect && eventCount && eventGet;
    }

    static JackCalls& shared()
    {
        static JackCalls calls;
        return calls;
    }
};

bool passedOn(const std::uint8_t* bytes, std::size_t count)
{
    return count > 0 && bytes[0] != 0xF0 && bytes[0] != 0xF1 && bytes[0] != 0xF8 && bytes[0] != 0xFE;
}

class JackInputConnection final : public MIDIInputConnection {
public:
    JackInputConnection(JackCalls& jack, MIDIEndpoint source, MIDIBackend::InputHandler handler)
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

    JackCalls& jack;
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
    JackCalls& jack = JackCalls::shared();
    if (!jack.complete()) {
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
