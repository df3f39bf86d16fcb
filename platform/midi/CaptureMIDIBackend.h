#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/midi/MIDIBackend.h"

namespace tactivo::platform {

// A MIDI system without hardware: devices are what the owner adds, input is
// what it injects, and what is sent is kept (and, with a capture file, logged
// one message a line: host time in ns, the virtual source's name, the bytes
// in hex). Thread-safe.
class CaptureMIDIBackend final : public MIDIBackend {
public:
    struct SentMessage {
        std::uint64_t hostTime = 0;
        std::string source;
        std::vector<std::uint8_t> bytes;
    };

    // captureFile: empty keeps the messages in memory only.
    explicit CaptureMIDIBackend(std::filesystem::path captureFile = {});
    ~CaptureMIDIBackend() override;

    std::string apiName() const override { return "null"; }
    std::vector<MIDIDevice> devices() override;
    std::unique_ptr<MIDIInputConnection> connectInput(const MIDIEndpoint& source, InputHandler handler,
                                                      std::string& error) override;
    std::unique_ptr<MIDIVirtualSource> createVirtualSource(const std::string& name, std::string& error) override;
    bool send(MIDIVirtualSource& source, const std::uint8_t* bytes, std::size_t count, std::string& error) override;

    // ---- The test's side ----

    void addDevice(MIDIDevice device);
    // Its connections end with it: they deliver nothing more, even once a
    // device of that name is added again.
    void removeDevice(const std::string& identifier);
    // The next connection to this endpoint fails with error.
    void failConnection(const std::string& endpointIdentifier, std::string error);
    void failSending(std::optional<std::string> error);
    // Delivers commands to every open connection of the endpoint; false when none.
    bool inject(const std::string& endpointIdentifier, const std::vector<MIDICommand>& commands);
    std::size_t connectionCount(const std::string& endpointIdentifier) const;

    std::vector<SentMessage> sent() const;
    // Waits until at least count messages were sent or the timeout passed.
    std::vector<SentMessage> waitForSent(std::size_t count, std::chrono::milliseconds timeout) const;

private:
    class Connection;
    class VirtualSource;
    friend class Connection;
    friend class VirtualSource;

    void forget(Connection* connection);
    void forgetSource(const std::string& name);

    mutable std::mutex mutex_;
    mutable std::condition_variable sentChanged_;
    std::vector<MIDIDevice> devices_;
    std::vector<MIDIDevice> virtualDevices_;
    std::map<std::string, std::string> connectionFailures_;
    std::optional<std::string> sendFailure_;
    std::vector<Connection*> connections_;
    std::vector<SentMessage> sent_;
    std::FILE* capture_ = nullptr;
    std::uint64_t virtualCount_ = 0;
};

} // namespace tactivo::platform
