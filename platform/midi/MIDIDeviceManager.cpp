/*
 * Wraps a MIDIBackend to keep input connections open along with the devices they belong to, to
 * serialise sends, and to turn successive port listings into added and removed notifications.
 * connectInput and dropConnectionsNotIn share connections_ and connectedDevices_ under
 * connectionsMutex_. pollOnce compares each listing with lastDevices_ under pollMutex_ and posts
 * only after releasing it. startPolling runs pollOnce on a thread until stopPolling, which the
 * destructor also calls, so the thread never outlives the manager.
 */
#include "platform/midi/MIDIDeviceManager.h"

#include <algorithm>

#include "platform/foundation/NotificationCenter.h"

namespace tactivo::platform {

namespace {

// Guards the lazily made shared manager; setSharedBackend destroys the previous manager while
// holding it.
std::mutex sharedMutex;
std::unique_ptr<MIDIDeviceManager> sharedManager;

// Returns a pointer into devices, valid only while that vector is unchanged; null when no
// identifier matches, and the first match wins on duplicates.
const MIDIDevice* findDevice(const std::vector<MIDIDevice>& devices, const std::string& identifier)
{
    auto found = std::find_if(devices.begin(), devices.end(),
                              [&](const MIDIDevice& device) { return device.identifier == identifier; });
    return found == devices.end() ? nullptr : &*found;
}

// A null device has no sources, so every source of a vanished device counts as missing.
bool hasSource(const MIDIDevice* device, const std::string& identifier)
{
    return device && std::any_of(device->sources.begin(), device->sources.end(),
                                 [&](const MIDIEndpoint& source) { return source.identifier == identifier; });
}

} // namespace

MIDIDeviceManager::MIDIDeviceManager(std::shared_ptr<MIDIBackend> backend, std::shared_ptr<SenderClock> clock)
    : backend_(std::move(backend)), clock_(std::move(clock))
{ }

MIDIDeviceManager::~MIDIDeviceManager()
{
    stopPolling();
}

MIDIDeviceManager& MIDIDeviceManager::shared()
{
    std::lock_guard lock(sharedMutex);
    // Made with the default host clock.
    if (!sharedManager)
        sharedManager = std::make_unique<MIDIDeviceManager>(makeMIDIBackend());
    return *sharedManager;
}

void MIDIDeviceManager::setSharedBackend(std::shared_ptr<MIDIBackend> backend)
{
    std::lock_guard lock(sharedMutex);
    // The old manager is destroyed here, which stops its poller and closes its connections.
    sharedManager = std::make_unique<MIDIDeviceManager>(std::move(backend));
}

std::vector<MIDIDevice> MIDIDeviceManager::availableDevices()
{
    return backend_->devices();
}

std::vector<MIDIDevice> MIDIDeviceManager::connectedDevices() const
{
    std::lock_guard lock(connectionsMutex_);
    return connectedDevices_;
}

bool MIDIDeviceManager::isConnected(const std::string& endpointIdentifier) const
{
    std::lock_guard lock(connectionsMutex_);
    return std::any_of(connections_.begin(), connections_.end(), [&](const Connection& connection) {
        return connection.source.identifier == endpointIdentifier;
    });
}

bool MIDIDeviceManager::connectInput(const MIDIEndpoint& source, MIDIBackend::InputHandler handler, std::string& error)
{
    // The backend is called outside the lock and fills error itself on failure.
    auto connection = backend_->connectInput(source, std::move(handler), error);
    if (!connection)
        return false;
    std::lock_guard lock(connectionsMutex_);
    connections_.push_back(Connection{source, std::move(connection)});
    // A device is copied from a fresh listing only for the first connected source; a second source
    // of the same device finds it already present. If the device is not listed, the connection is
    // still kept but no device is recorded.
    if (!findDevice(connectedDevices_, source.deviceIdentifier)) {
        for (const MIDIDevice& device : backend_->devices())
            if (device.identifier == source.deviceIdentifier)
                connectedDevices_.push_back(device);
    }
    return true;
}

bool MIDIDeviceManager::send(MIDIVirtualSource& source, const std::vector<MIDICommand>& commands, std::string& error)
{
    std::lock_guard lock(sendMutex_);
    // Stops at the first failing command; commands before it have already been sent.
    for (const MIDICommand& command : commands)
        if (!backend_->send(source, command.bytes.data(), command.bytes.size(), error))
            return false;
    return true;
}

bool MIDIDeviceManager::send(MIDIVirtualSource& source, const std::uint8_t* bytes, std::size_t count,
                             std::string& error)
{
    std::lock_guard lock(sendMutex_);
    return backend_->send(source, bytes, count, error);
}

void MIDIDeviceManager::dropConnectionsNotIn(const std::vector<MIDIDevice>& devices)
{
    std::vector<std::unique_ptr<MIDIInputConnection>> gone;
    {
        std::lock_guard lock(connectionsMutex_);
        for (auto connection = connections_.begin(); connection != connections_.end();) {
            // A connection survives only if its device is still listed and still lists that source
            // identifier.
            if (hasSource(findDevice(devices, connection->source.deviceIdentifier), connection->source.identifier)) {
                ++connection;
                continue;
            }
            gone.push_back(std::move(connection->input));
            connection = connections_.erase(connection);
        }
        // A device with no remaining connection leaves connectedDevices_.
        std::erase_if(connectedDevices_, [&](const MIDIDevice& device) {
            return std::none_of(connections_.begin(), connections_.end(), [&](const Connection& connection) {
                return connection.source.deviceIdentifier == device.identifier;
            });
        });
    }
    // Closed outside the lock: closing may wait for the backend's input thread.
    gone.clear();
}

void MIDIDeviceManager::pollOnce(NotificationCenter* center)
{
    NotificationCenter& target = center ? *center : NotificationCenter::defaultCenter();
    // The listing is taken before pollMutex_ is held, so a slow backend never blocks the lock.
    std::vector<MIDIDevice> now = backend_->devices();
    // The system closes a vanished port's connections; ours would otherwise
    // keep its name and turn the returning port away.
    dropConnectionsNotIn(now);
    std::vector<std::pair<std::string, UserInfo>> posts;
    {
        std::lock_guard lock(pollMutex_);
        // The first poll only records a baseline: devices present at start produce no added
        // notifications.
        if (polledOnce_) {
            // Per device, endpoint removals are queued before the device removal; in the loop
            // below, a device addition precedes its endpoint additions.
            for (const MIDIDevice& device : lastDevices_) {
                const MIDIDevice* still = findDevice(now, device.identifier);
                for (const MIDIEndpoint& source : device.sources)
                    if (!hasSource(still, source.identifier))
                        posts.push_back({MIDINotification::virtualEndpointWasRemoved,
                                         UserInfo{{MIDINotification::endpointKey, source}}});
                if (!still)
                    posts.push_back(
                        {MIDINotification::deviceWasRemoved, UserInfo{{MIDINotification::deviceKey, device}}});
            }
            for (const MIDIDevice& device : now) {
                const MIDIDevice* before = findDevice(lastDevices_, device.identifier);
                if (!before)
                    posts.push_back(
                        {MIDINotification::deviceWasAdded, UserInfo{{MIDINotification::deviceKey, device}}});
                for (const MIDIEndpoint& source : device.sources)
                    if (!hasSource(before, source.identifier))
                        posts.push_back({MIDINotification::virtualEndpointWasAdded,
                                         UserInfo{{MIDINotification::endpointKey, source}}});
            }
        }
        polledOnce_ = true;
        lastDevices_ = std::move(now);
    }
    // Posting happens outside every lock, so observers may call back into the manager.
    for (auto& [name, userInfo] : posts)
        target.post(name, std::move(userInfo));
}

void MIDIDeviceManager::startPolling(std::chrono::milliseconds interval)
{
    std::lock_guard lock(pollerMutex_);
    // A second call while running returns at once and ignores its interval.
    if (poller_.joinable())
        return;
    pollerStop_.store(false);
    pollerSleeper_ = clock_->makeSleeper();
    // For example, 1000 ms becomes 1,000,000,000 ns, which is added to clock_->now() on each pass.
    const std::uint64_t period = static_cast<std::uint64_t>(std::chrono::nanoseconds(interval).count());
    poller_ = std::thread([this, period] {
        while (!pollerStop_.load()) {
            pollOnce();
            // From the end of the poll: a slow listing never makes polls pile up.
            pollerSleeper_->sleepUntil(clock_->now() + period);
        }
    });
}

void MIDIDeviceManager::stopPolling()
{
    std::lock_guard lock(pollerMutex_);
    // The flag is set before wake so that the woken thread exits its loop; join then waits out any
    // poll in progress.
    pollerStop_.store(true);
    if (pollerSleeper_)
        pollerSleeper_->wake();
    if (poller_.joinable())
        poller_.join();
    // Reset only after join, because the thread uses the sleeper until it ends.
    pollerSleeper_.reset();
}

} // namespace tactivo::platform
