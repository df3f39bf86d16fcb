#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/midi/MIDIBackend.h"
#include "platform/midi/SenderClock.h"

namespace tactivo::platform {

class NotificationCenter;

// Names and user-info keys of the device notifications. The backends have no
// hot-plug events: a poll of the port list posts them on changes.
struct MIDINotification {
    static constexpr const char* deviceWasAdded = "MIDIDeviceWasAdded";
    static constexpr const char* deviceWasRemoved = "MIDIDeviceWasRemoved";
    static constexpr const char* virtualEndpointWasAdded = "MIDIVirtualEndpointWasAdded";
    static constexpr const char* virtualEndpointWasRemoved = "MIDIVirtualEndpointWasRemoved";
    // A MIDIEndpoint (the endpoint notifications) or a MIDIDevice (the device ones).
    static constexpr const char* endpointKey = "endpoint";
    static constexpr const char* deviceKey = "device";
};

// Lists devices, keeps input connections open, sends through a virtual
// source, and (the shared one) watches the port list. Main thread, except
// send(), which any non-real-time thread may call.
class MIDIDeviceManager {
public:
    // clock: what the poll interval is measured on.
    explicit MIDIDeviceManager(std::shared_ptr<MIDIBackend> backend,
                               std::shared_ptr<SenderClock> clock = SenderClock::host());
    ~MIDIDeviceManager();
    MIDIDeviceManager(const MIDIDeviceManager&) = delete;
    MIDIDeviceManager& operator=(const MIDIDeviceManager&) = delete;

    // The process's manager over makeMIDIBackend(), made on first use.
    static MIDIDeviceManager& shared();
    // Replaces the shared manager's backend (tests, a setting). Main thread,
    // before any bridge uses it.
    static void setSharedBackend(std::shared_ptr<MIDIBackend> backend);

    const std::shared_ptr<MIDIBackend>& backend() const { return backend_; }

    std::vector<MIDIDevice> availableDevices();
    // Devices with at least one source connected through this manager.
    std::vector<MIDIDevice> connectedDevices() const;
    bool isConnected(const std::string& endpointIdentifier) const;
    // Keeps the connection; false with error set on failure.
    bool connectInput(const MIDIEndpoint& source, MIDIBackend::InputHandler handler, std::string& error);

    bool send(MIDIVirtualSource& source, const std::vector<MIDICommand>& commands, std::string& error);
    bool send(MIDIVirtualSource& source, const std::uint8_t* bytes, std::size_t count, std::string& error);

    // Compares the port list with the last one and posts the notifications of
    // the differences to center (the default centre when null). Connections to
    // sources no longer listed are closed first, so a source that comes back
    // is connected again.
    void pollOnce(NotificationCenter* center = nullptr);
    // Polls on a background thread every interval; idempotent.
    void startPolling(std::chrono::milliseconds interval = std::chrono::milliseconds(1000));
    void stopPolling();

private:
    std::shared_ptr<MIDIBackend> backend_;

    struct Connection {
        MIDIEndpoint source;
        std::unique_ptr<MIDIInputConnection> input;
    };

    void dropConnectionsNotIn(const std::vector<MIDIDevice>& devices);

    mutable std::mutex connectionsMutex_;
    std::vector<Connection> connections_;
    std::vector<MIDIDevice> connectedDevices_;

    std::mutex sendMutex_;

    std::mutex pollMutex_;
    bool polledOnce_ = false;
    std::vector<MIDIDevice> lastDevices_;

    std::shared_ptr<SenderClock> clock_;
    std::mutex pollerMutex_;
    std::unique_ptr<SenderClock::Sleeper> pollerSleeper_;
    std::atomic<bool> pollerStop_{false};
    std::thread poller_;
};

} // namespace tactivo::platform
