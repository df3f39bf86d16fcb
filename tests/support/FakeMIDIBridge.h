#pragma once

#include "core/midi/MIDIBridge.h"
#include "platform/midi/CaptureMIDIBackend.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace tactivo::testing {

// A real MIDI bridge over a MIDI system without hardware, with one keyboard
// connected. feed() delivers commands to the bridge's listener on the calling
// thread, as the MIDI library's input thread does; any thread may call it.
class FakeMIDIBridge {
public:
    FakeMIDIBridge()
        : backend_(std::make_shared<platform::CaptureMIDIBackend>()),
          bridge_(std::make_shared<MIDIBridge>(backend_, std::chrono::milliseconds(0)))
    {
        backend_->addDevice(platform::MIDIDevice{
            "Keyboard", "Keyboard", {platform::MIDIEndpoint{"Keyboard:Out", "Out", "Keyboard Out", "Keyboard"}}});
        bridge_->connectMIDISources();
    }

    const std::shared_ptr<MIDIBridge>& bridge() const { return bridge_; }
    platform::CaptureMIDIBackend& backend() { return *backend_; }

    // False when the keyboard is not connected.
    bool feed(const std::vector<platform::MIDICommand>& commands) { return backend_->inject("Keyboard:Out", commands); }

    // channel: 0-15.
    static platform::MIDICommand noteOn(std::uint8_t channel, std::uint8_t note, std::uint8_t velocity)
    {
        return platform::MIDICommand{0, {static_cast<std::uint8_t>(0x90 | (channel & 0x0F)), note, velocity}};
    }

private:
    std::shared_ptr<platform::CaptureMIDIBackend> backend_;
    std::shared_ptr<MIDIBridge> bridge_;
};

} // namespace tactivo::testing
