#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/midi/MIDIBackend.h"

class RtMidiIn;

namespace tactivo::platform {

// The MIDI system through RtMidi: the ALSA sequencer or JACK. Each input
// connection and each virtual source is a client of its own; the port list
// comes from one listing client. JACK input is our own (JackMIDIInput.h).
class RtMidiBackend final : public MIDIBackend {
public:
    enum class Api { alsa, jack };

    // Null with error set when the system cannot be reached.
    static std::unique_ptr<RtMidiBackend> open(Api api, std::string& error);
    ~RtMidiBackend() override;

    std::string apiName() const override;
    std::vector<MIDIDevice> devices() override;
    std::unique_ptr<MIDIInputConnection> connectInput(const MIDIEndpoint& source, InputHandler handler,
                                                      std::string& error) override;
    std::unique_ptr<MIDIVirtualSource> createVirtualSource(const std::string& name, std::string& error) override;
    bool send(MIDIVirtualSource& source, const std::uint8_t* bytes, std::size_t count, std::string& error) override;

    // "client:port 20:0" (ALSA) or "client:port" (JACK) as an endpoint.
    static MIDIEndpoint endpointFromPortName(const std::string& portName);

private:
    RtMidiBackend(Api api, std::unique_ptr<RtMidiIn> lister);

    Api api_;
    std::mutex listerMutex_;
    std::unique_ptr<RtMidiIn> lister_;
};

} // namespace tactivo::platform
