/*
 * Implements the hardware-free MIDI backend under one mutex: devices and incoming input come from
 * the test side, and each send is recorded and, with a capture file, logged. Connections and
 * virtual sources are handed out as owned objects that keep a reference to the backend and
 * unregister themselves in their destructors, so the backend must outlive all of them. Connections
 * are tracked as raw pointers that inject, connectionCount and removeDevice scan, and waitForSent
 * sleeps on a condition variable that send notifies.
 */
#include "platform/midi/CaptureMIDIBackend.h"

#include <algorithm>

#include "platform/foundation/HostTime.h"

namespace tactivo::platform {

// Carries the source and handler for inject; its destructor takes the backend's mutex through
// forget.
class CaptureMIDIBackend::Connection final : public MIDIInputConnection {
public:
    Connection(CaptureMIDIBackend& owner, MIDIEndpoint source, InputHandler handler)
        : owner(owner), source(std::move(source)), handler(std::move(handler))
    { }
    ~Connection() override { owner.forget(this); }

    CaptureMIDIBackend& owner;
    MIDIEndpoint source;
    InputHandler handler;
};

// The identifier ties it to its entry in virtualDevices_; its name is what send records as the
// message's source.
class CaptureMIDIBackend::VirtualSource final : public MIDIVirtualSource {
public:
    VirtualSource(CaptureMIDIBackend& owner, std::string name, std::string identifier)
        : owner(owner), name_(std::move(name)), identifier(std::move(identifier))
    { }
    ~VirtualSource() override { owner.forgetSource(identifier); }
    std::string name() const override { return name_; }

    CaptureMIDIBackend& owner;
    std::string name_;
    std::string identifier;
};

CaptureMIDIBackend::CaptureMIDIBackend(std::filesystem::path captureFile)
{
    // The e in "we" opens with close-on-exec in glibc; a file that cannot be opened leaves
    // capture_ null and messages stay in memory only.
    if (!captureFile.empty())
        capture_ = std::fopen(captureFile.c_str(), "we");
}

CaptureMIDIBackend::~CaptureMIDIBackend()
{
    if (capture_)
        std::fclose(capture_);
}

std::vector<MIDIDevice> CaptureMIDIBackend::devices()
{
    std::lock_guard lock(mutex_);
    // Added devices come first, then virtual ones in creation order, copied under the lock.
    std::vector<MIDIDevice> all = devices_;
    all.insert(all.end(), virtualDevices_.begin(), virtualDevices_.end());
    return all;
}

std::unique_ptr<MIDIInputConnection> CaptureMIDIBackend::connectInput(const MIDIEndpoint& source, InputHandler handler,
                                                                      std::string& error)
{
    std::lock_guard lock(mutex_);
    auto failure = connectionFailures_.find(source.identifier);
    if (failure != connectionFailures_.end()) {
        error = failure->second;
        // A planned failure is used once, so the next attempt at the same endpoint succeeds.
        connectionFailures_.erase(failure);
        return nullptr;
    }
    auto connection = std::make_unique<Connection>(*this, source, std::move(handler));
    // The backend keeps only a raw pointer; the caller owns the connection, and its destructor
    // removes the pointer.
    connections_.push_back(connection.get());
    return connection;
}

std::unique_ptr<MIDIVirtualSource> CaptureMIDIBackend::createVirtualSource(const std::string& name, std::string&)
{
    std::lock_guard lock(mutex_);
    // The counter only grows, so equal names still get distinct identifiers, e.g. two sources
    // named Out become "Out (virtual 1)" and "Out (virtual 2)"; error is never set.
    std::string identifier = name + " (virtual " + std::to_string(++virtualCount_) + ")";
    MIDIEndpoint endpoint{identifier, name, name, identifier};
    virtualDevices_.push_back(MIDIDevice{identifier, name, {endpoint}});
    return std::make_unique<VirtualSource>(*this, name, identifier);
}

bool CaptureMIDIBackend::send(MIDIVirtualSource& source, const std::uint8_t* bytes, std::size_t count,
                              std::string& error)
{
    std::lock_guard lock(mutex_);
    // While a send failure is set, every send fails with it and nothing is recorded; failSending
    // with nullopt lifts it.
    if (sendFailure_) {
        error = *sendFailure_;
        return false;
    }
    // The host time is taken under the lock, so recorded times rise in recording order.
    SentMessage message{HostTime::now(), source.name(), std::vector<std::uint8_t>(bytes, bytes + count)};
    if (capture_) {
        // E.g. bytes 0x90 0x3C 0x7F from source Out at host time 1000 give the line "1000 Out 90
        // 3C 7F".
        std::fprintf(capture_, "%llu %s", static_cast<unsigned long long>(message.hostTime), message.source.c_str());
        for (std::uint8_t byte : message.bytes)
            std::fprintf(capture_, " %02X", byte);
        std::fputc('\n', capture_);
        // Flushed per message so the file holds every message sent so far.
        std::fflush(capture_);
    }
    sent_.push_back(std::move(message));
    // Wakes every waitForSent caller to recheck the count.
    sentChanged_.notify_all();
    return true;
}

void CaptureMIDIBackend::addDevice(MIDIDevice device)
{
    std::lock_guard lock(mutex_);
    devices_.push_back(std::move(device));
}

void CaptureMIDIBackend::removeDevice(const std::string& identifier)
{
    std::lock_guard lock(mutex_);
    // Drops the device and then every connection whose source belongs to it; those Connection
    // objects still live with their owners, and their later forget finds nothing to erase.
    std::erase_if(devices_, [&](const MIDIDevice& device) { return device.identifier == identifier; });
    // As with a real port: its connections end with it, and one made after
    // it comes back is a new one.
    std::erase_if(connections_,
                  [&](Connection* connection) { return connection->source.deviceIdentifier == identifier; });
}

void CaptureMIDIBackend::failConnection(const std::string& endpointIdentifier, std::string error)
{
    std::lock_guard lock(mutex_);
    connectionFailures_[endpointIdentifier] = std::move(error);
}

void CaptureMIDIBackend::failSending(std::optional<std::string> error)
{
    std::lock_guard lock(mutex_);
    sendFailure_ = std::move(error);
}

bool CaptureMIDIBackend::inject(const std::string& endpointIdentifier, const std::vector<MIDICommand>& commands)
{
    // Matching connections are copied under the lock and their handlers run after it is released,
    // so a handler may call back into the backend, e.g. to send, without deadlock.
    std::vector<std::pair<MIDIEndpoint, InputHandler>> targets;
    {
        std::lock_guard lock(mutex_);
        for (Connection* connection : connections_)
            if (connection->source.identifier == endpointIdentifier)
                targets.emplace_back(connection->source, connection->handler);
    }
    for (auto& [source, handler] : targets)
        handler(source, commands);
    return !targets.empty();
}

std::size_t CaptureMIDIBackend::connectionCount(const std::string& endpointIdentifier) const
{
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(connections_.begin(), connections_.end(), [&](Connection* c) {
        return c->source.identifier == endpointIdentifier;
    }));
}

std::vector<CaptureMIDIBackend::SentMessage> CaptureMIDIBackend::sent() const
{
    std::lock_guard lock(mutex_);
    return sent_;
}

std::vector<CaptureMIDIBackend::SentMessage> CaptureMIDIBackend::waitForSent(std::size_t count,
                                                                             std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    // Returns whatever was sent when the wait ends, which after a timeout may be fewer than count;
    // count 0 returns at once.
    sentChanged_.wait_for(lock, timeout, [&] { return sent_.size() >= count; });
    return sent_;
}

void CaptureMIDIBackend::forget(Connection* connection)
{
    std::lock_guard lock(mutex_);
    // A pointer removeDevice already dropped is simply not found.
    std::erase(connections_, connection);
}

void CaptureMIDIBackend::forgetSource(const std::string& identifier)
{
    std::lock_guard lock(mutex_);
    std::erase_if(virtualDevices_, [&](const MIDIDevice& device) { return device.identifier == identifier; });
}

} // namespace tactivo::platform
