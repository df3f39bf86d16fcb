#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "core/engine/EngineMIDIOutputs.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/midi/MIDIBackend.h"
#include "platform/midi/SenderClock.h"

namespace tactivo {

class MIDIBridgeExternal;
class MIDIBridgeInternal;
class Subdivision;

namespace platform {
class MIDIDeviceManager;
}

// The click engine's MIDI port: plays MIDI subdivisions on the internal or the
// external synthesizer, passes MIDI input from every source but our own to one
// listener, and silences both synthesizers at a stop.
class MIDIBridge {
public:
    using EventListenerCallback = std::function<void(const platform::MIDICommand& command)>;

    // Over the shared device manager's backend.
    MIDIBridge();
    // pollInterval: how often the port list is compared for new sources once
    // connectMIDISources() ran; 0 leaves it to deviceManager().pollOnce().
    // clock: what delayed messages and the polls go by.
    explicit MIDIBridge(std::shared_ptr<platform::MIDIBackend> backend,
                        std::chrono::milliseconds pollInterval = std::chrono::milliseconds(1000),
                        std::shared_ptr<platform::SenderClock> clock = platform::SenderClock::host());
    ~MIDIBridge();
    MIDIBridge(const MIDIBridge&) = delete;
    MIDIBridge& operator=(const MIDIBridge&) = delete;

    // Called on the thread the backend delivers input on.
    EventListenerCallback eventListenerCallback() const;
    void setEventListenerCallback(EventListenerCallback callback);
    // 0-15, or -1 for every channel. Stored for the listeners; not applied here.
    int eventListenerChannel() const { return eventListenerChannel_; }
    void setEventListenerChannel(int channel) { eventListenerChannel_ = channel; }

    // Connects every source not yet connected, watches for new ones and
    // publishes the "Tactivo" source. Safe to call many times.
    void connectMIDISources();
    // Sends the layer's program to the synthesizer it plays on.
    void loadSubdivision(const Subdivision& subdivision);
    // All Notes Off on both synthesizers.
    void allNotesOff();

    MIDIBridgeInternal& internalSynth() { return *internalSynth_; }
    MIDIBridgeExternal& externalSynth() { return *externalSynth_; }
    platform::MIDIDeviceManager& deviceManager() { return *deviceManager_; }

    // What a subdivision manager plays MIDI through; its keepAlive holds both
    // synthesizers until the render side lets go, even past the bridge.
    EngineMIDIOutputs midiOutputs();

private:
    void connectSource(const platform::MIDIEndpoint& endpoint);
    void registerForMIDINotifications();
    void handleMIDICommands(const std::vector<platform::MIDICommand>& commands);
    void midiNotification(const platform::Notification& notification);

    // Shared with the programs that may still send to the synthesizers (the
    // external one sends through the device manager).
    std::shared_ptr<MIDIBridgeInternal> internalSynth_;
    std::shared_ptr<MIDIBridgeExternal> externalSynth_;
    std::shared_ptr<platform::MIDIDeviceManager> deviceManager_;
    std::chrono::milliseconds pollInterval_;

    mutable std::mutex listenerMutex_; // the input thread reads the callback; never the render thread
    std::shared_ptr<EventListenerCallback> eventListenerCallback_;
    int eventListenerChannel_ = -1;

    struct Alive;
    std::shared_ptr<Alive> alive_;
    std::vector<platform::ObserverToken> observers_;
};

} // namespace tactivo
