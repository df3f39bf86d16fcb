#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/midi/MIDIBackend.h"

namespace tactivo::platform {

struct RtMidiLibrary;

// The MIDI system through RtMidi's C interface, its library opened by the
// first open: the ALSA sequencer or JACK. Each input connection and each
// virtual source is a client of its own; the port list comes from one listing
// client. JACK input is our own (JackMIDIInput.h).
// Every call that reaches a JACK server waits for it at most
// jackServerAnswerLimit: a stopped server answers nothing, and the caller is
// often the main thread. Once the server has not answered, the backend asks
// it nothing more, lists no devices and never closes its listing client.
class RtMidiBackend final : public MIDIBackend {
public:
    enum class Api { alsa, jack };

    // Null with error set when the system cannot be reached.
    static std::unique_ptr<RtMidiBackend> open(Api api, std::string& error);
    // Through the RtMidi library of that name.
    static std::unique_ptr<RtMidiBackend> open(Api api, std::string& error, const std::string& library);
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
    struct Lister;

    RtMidiBackend(const RtMidiLibrary& rt, Api api, std::shared_ptr<Lister> lister);
    static std::unique_ptr<RtMidiBackend> openNow(const RtMidiLibrary& rt, Api api, std::string& error);
    // Runs `work` here (ALSA) or bounded (JACK); false when the server did not
    // answer.
    bool reach(std::function<void()> work);

    const RtMidiLibrary* rt_;
    Api api_;
    std::shared_ptr<Lister> lister_;
    std::atomic<bool> unanswered_{false};
};

} // namespace tactivo::platform
