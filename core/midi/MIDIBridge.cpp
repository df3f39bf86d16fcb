/*
 * Ties a device manager of its own to two synthesizers and one input listener. Each input and
 * notification callback holds a weak pointer to a shared Alive record; it locks the record's mutex
 * and forwards to the bridge only while the record still points at it. The destructor clears that
 * pointer before stopping the poll and dropping the external synthesizer. Notifications of added
 * devices or endpoints connect their sources. Subdivisions send a program change to the chosen
 * synthesizer, a stop silences both, and midiOutputs hands the render side shared owners of the
 * synthesizers and the device manager.
 */
#include "core/midi/MIDIBridge.h"

#include "core/midi/MIDIBridgeExternal.h"
#include "core/midi/MIDIBridgeInternal.h"
#include "core/model/Subdivision.h"
#include "platform/foundation/Console.h"
#include "platform/midi/MIDIDeviceManager.h"

namespace tactivo {

namespace {

// The notification's name, then its endpoint's description when it carries one, else its device's
// name; with neither, the name alone.
std::string describe(const platform::Notification& notification)
{
    std::string text = notification.name;
    if (const auto* endpoint = notification.value<platform::MIDIEndpoint>(platform::MIDINotification::endpointKey))
        text += " " + endpoint->description;
    else if (const auto* device = notification.value<platform::MIDIDevice>(platform::MIDINotification::deviceKey))
        text += " " + device->name;
    return text;
}

} // namespace

// Observers outlive nothing: a notification that arrives while the bridge
// goes finds it gone.
struct MIDIBridge::Alive {
    // Held while a callback forwards, so the destructor's reset waits for a forward already in
    // progress to end.
    std::mutex mutex;
    // Set at the end of construction and cleared in the destructor; callbacks forward only while
    // it is non-null.
    MIDIBridge* bridge = nullptr;
};

// Still makes a device manager of its own, over the shared manager's backend, with the default
// poll interval and clock.
MIDIBridge::MIDIBridge() : MIDIBridge(platform::MIDIDeviceManager::shared().backend())
{ }

MIDIBridge::MIDIBridge(std::shared_ptr<platform::MIDIBackend> backend, std::chrono::milliseconds pollInterval,
                       std::shared_ptr<platform::SenderClock> clock)
    : internalSynth_(std::make_shared<MIDIBridgeInternal>()),
      deviceManager_(std::make_shared<platform::MIDIDeviceManager>(std::move(backend), clock)),
      pollInterval_(pollInterval), alive_(std::make_shared<Alive>())
{
    // Made in the body because externalSynth_ is declared before deviceManager_ and needs it
    // built; the clock is moved here after the device manager took its copy.
    externalSynth_ = std::make_shared<MIDIBridgeExternal>(*deviceManager_, std::move(clock));
    // From here on, callbacks reach this object.
    alive_->bridge = this;
}

MIDIBridge::~MIDIBridge()
{
    // No new notification is delivered once the observers are gone; one already forwarding is
    // waited out by the lock below.
    for (const auto& token : observers_)
        platform::NotificationCenter::defaultCenter().removeObserver(token);
    {
        std::lock_guard lock(alive_->mutex);
        alive_->bridge = nullptr;
    }
    // Stopped only after callbacks can no longer reach this object.
    deviceManager_->stopPolling();
    // The sender thread sends through the device manager: it goes first.
    externalSynth_.reset();
}

MIDIBridge::EventListenerCallback MIDIBridge::eventListenerCallback() const
{
    std::lock_guard lock(listenerMutex_);
    // A copy of the stored callback, or an empty function when none is set.
    return eventListenerCallback_ ? *eventListenerCallback_ : EventListenerCallback();
}

void MIDIBridge::setEventListenerCallback(EventListenerCallback callback)
{
    std::lock_guard lock(listenerMutex_);
    // An empty function is stored as null so handleMIDICommands skips it. The shared_ptr lets the
    // input thread copy the pointer under the lock and call it outside.
    eventListenerCallback_ = callback ? std::make_shared<EventListenerCallback>(std::move(callback)) : nullptr;
}

void MIDIBridge::connectMIDISources()
{
    // A device with any connection is skipped whole; the sources of the others go to
    // connectSource, which still skips our source and any endpoint already connected.
    const std::vector<platform::MIDIDevice> connected = deviceManager_->connectedDevices();
    for (const platform::MIDIDevice& device : deviceManager_->availableDevices()) {
        bool already = false;
        for (const platform::MIDIDevice& other : connected)
            already = already || other.identifier == device.identifier;
        if (already)
            continue;
        for (const platform::MIDIEndpoint& source : device.sources)
            connectSource(source);
    }
    // Re-registering replaces the earlier observers, so repeated calls never stack them.
    registerForMIDINotifications();
    externalSynth_->createVirtualSource();
    // The port list as it is now (our own source included) is the baseline;
    // later changes are posted.
    deviceManager_->pollOnce();
    // A zero or negative interval starts no polling.
    if (pollInterval_.count() > 0)
        deviceManager_->startPolling(pollInterval_);
}

void MIDIBridge::connectSource(const platform::MIDIEndpoint& endpoint)
{
    // Our own output is never heard back; a source heard twice doubles every note.
    if (endpoint.name == MIDIBridgeExternal::virtualSourceName || deviceManager_->isConnected(endpoint.identifier))
        return;
    // The callback holds only a weak pointer: it never keeps the record alive, and forwards
    // nothing once the bridge has cleared it.
    std::weak_ptr<Alive> weak = alive_;
    std::string error;
    bool connected = deviceManager_->connectInput(
        endpoint,
        [weak](const platform::MIDIEndpoint&, const std::vector<platform::MIDICommand>& commands) {
            if (auto alive = weak.lock()) {
                std::lock_guard lock(alive->mutex);
                if (alive->bridge)
                    alive->bridge->handleMIDICommands(commands);
            }
        },
        error);
    if (connected)
        platform::Console::printLine("Connected to " + endpoint.description);
    else
        platform::Console::printLine("Error connecting: " + error);
}

void MIDIBridge::registerForMIDINotifications()
{
    auto& center = platform::NotificationCenter::defaultCenter();
    for (const auto& token : observers_)
        center.removeObserver(token);
    // Removing the old tokens first keeps one observer per name, however often this runs.
    observers_.clear();
    std::weak_ptr<Alive> weak = alive_;
    auto observer = [weak](const platform::Notification& notification) {
        if (auto alive = weak.lock()) {
            std::lock_guard lock(alive->mutex);
            if (alive->bridge)
                alive->bridge->midiNotification(notification);
        }
    };
    // One shared observer for the four names; each token is kept so the destructor can remove it.
    for (const char* name :
         {platform::MIDINotification::deviceWasAdded, platform::MIDINotification::deviceWasRemoved,
          platform::MIDINotification::virtualEndpointWasAdded, platform::MIDINotification::virtualEndpointWasRemoved})
        observers_.push_back(center.addObserver(name, platform::Delivery::synchronous, observer));
}

void MIDIBridge::handleMIDICommands(const std::vector<platform::MIDICommand>& commands)
{
    for (const platform::MIDICommand& command : commands) {
        std::shared_ptr<EventListenerCallback> callback;
        {
            // Re-read for each command, so a listener replaced mid-batch takes over from the next
            // command; it is called with the lock released, so it may set a new listener without
            // deadlock.
            std::lock_guard lock(listenerMutex_);
            callback = eventListenerCallback_;
        }
        if (callback)
            (*callback)(command);
    }
}

void MIDIBridge::midiNotification(const platform::Notification& notification)
{
    platform::Console::printLine("MIDI notification: " + describe(notification));
    // Removals are only logged.
    if (notification.name != platform::MIDINotification::deviceWasAdded &&
        notification.name != platform::MIDINotification::virtualEndpointWasAdded)
        return;
    // A notification with no endpoint, such as one carrying only a device, connects nothing.
    if (const auto* endpoint = notification.value<platform::MIDIEndpoint>(platform::MIDINotification::endpointKey))
        connectSource(*endpoint);
}

void MIDIBridge::loadSubdivision(const Subdivision& subdivision)
{
    const auto& midi = subdivision.midiProperties;
    // No MIDI, or program -1, returns before anything is printed or sent.
    if (!midi.useMIDI || midi.programNumber == -1)
        return;
    // Both synthesizers implement MIDISynthInterface; the flag picks the one that gets the change.
    MIDISynthInterface* synth = midi.useInternalSynth ? static_cast<MIDISynthInterface*>(internalSynth_.get())
                                                      : static_cast<MIDISynthInterface*>(externalSynth_.get());
    platform::Console::printLine(std::string("Using synth: ") +
                                 (midi.useInternalSynth ? "MIDIBridgeInternal" : "MIDIBridgeExternal") +
                                 " program: " + platform::formatNumber(midi.programNumber));
    // Beyond these a program or channel byte would be read as a status byte.
    if (midi.programNumber < 0 || midi.programNumber > 127) {
        platform::Console::printLine("Program " + platform::formatNumber(midi.programNumber) +
                                     " is outside 0-127; no program change sent");
        return;
    }
    // For example, channel 16 prints and returns without sending.
    if (midi.midiChannel > 15) {
        platform::Console::printLine("Channel " + platform::formatNumber(static_cast<std::int64_t>(midi.midiChannel)) +
                                     " is outside 0-15; no program change sent");
        return;
    }
    // The range checks above keep the narrowing cast exact.
    synth->sendProgramChange(static_cast<std::uint8_t>(midi.programNumber), midi.midiChannel);
}

void MIDIBridge::allNotesOff()
{
    internalSynth_->allNotesOff();
    // Queued note-ons must not sound after the stop.
    externalSynth_->discardPendingMessages();
    // Controller 123 (All Notes Off) on channel 0, sent at once rather than through the ring;
    // channel 0 always gets it, so the loop starts at 1.
    externalSynth_->sendBytes({0xB0, 0x7B, 0x00});
    // Every other channel that played since the last time: their notes would hang.
    const std::uint16_t channels = externalSynth_->takeChannelsWithNotes();
    for (std::uint8_t channel = 1; channel < 16; ++channel)
        if (channels & (1u << channel))
            externalSynth_->sendBytes({static_cast<std::uint8_t>(0xB0 | channel), 0x7B, 0x00});
}

EngineMIDIOutputs MIDIBridge::midiOutputs()
{
    EngineMIDIOutputs outputs;
    outputs.hasBridge = true;
    // Until the internal synthesizer is set up, the render side gets null for it.
    outputs.internalSynth = internalSynth_->isSetup() ? internalSynth_.get() : nullptr;
    outputs.externalSynth = externalSynth_.get();
    // Members go in reverse order: the external synthesizer's sender before
    // the device manager it sends through.
    struct Synths {
        std::shared_ptr<platform::MIDIDeviceManager> deviceManager;
        std::shared_ptr<MIDIBridgeInternal> internalSynth;
        std::shared_ptr<MIDIBridgeExternal> externalSynth;
    };
    // Copies the three shared pointers, so the bridge may go first; the last holder destroys the
    // external synthesizer, then the internal one, then the device manager.
    outputs.keepAlive = std::make_shared<const Synths>(Synths{deviceManager_, internalSynth_, externalSynth_});
    return outputs;
}

} // namespace tactivo
