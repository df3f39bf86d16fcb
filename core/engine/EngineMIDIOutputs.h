#pragma once

#include <memory>

namespace tactivo {

class MIDISynthInterface;

// Where MIDI subdivisions send their notes: what a MIDI port hands the
// subdivision manager, on its own so the port need not know the manager.
// `hasBridge` false: no MIDI bridge at all (nothing is sent, note groups wait).
struct EngineMIDIOutputs {
    bool hasBridge = false;
    MIDISynthInterface* internalSynth = nullptr; // only when it is set up
    MIDISynthInterface* externalSynth = nullptr;
    // Held by every program that may still send to the synthesizers, so
    // they outlive the render side's last use; without one the synths
    // must outlive the manager.
    std::shared_ptr<const void> keepAlive;
};

} // namespace tactivo
