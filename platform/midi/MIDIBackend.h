#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tactivo::platform {

// A source of MIDI data: a port another program or a device publishes.
struct MIDIEndpoint {
    std::string identifier;  // stable while the port exists (the backend's port name)
    std::string name;        // the port's own name
    std::string description; // the full name as the system lists it
    std::string deviceIdentifier;

    friend bool operator==(const MIDIEndpoint&, const MIDIEndpoint&) = default;
};

// A client of the MIDI system (a device or a program) with its sources.
// Entities are not modelled apart: every source belongs to the device.
struct MIDIDevice {
    std::string identifier;
    std::string name;
    std::vector<MIDIEndpoint> sources;

    friend bool operator==(const MIDIDevice&, const MIDIDevice&) = default;
};

// One complete MIDI message with the host time (ns, CLOCK_MONOTONIC) it
// arrived or is to leave at.
struct MIDICommand {
    std::uint64_t timeStamp = 0;
    std::vector<std::uint8_t> bytes;

    friend bool operator==(const MIDICommand&, const MIDICommand&) = default;
};

// A port this process publishes; others read what is sent through it.
class MIDIVirtualSource {
public:
    virtual ~MIDIVirtualSource() = default;
    virtual std::string name() const = 0;
};

// An open input from one source; input stops when it is destroyed.
class MIDIInputConnection {
public:
    virtual ~MIDIInputConnection() = default;
};

// The operations the engine needs of a MIDI system. Listing, connecting and
// publishing run on the main thread; send() on one thread at a time (callers
// serialise); input handlers run on the backend's own thread.
class MIDIBackend {
public:
    using InputHandler = std::function<void(const MIDIEndpoint& source, const std::vector<MIDICommand>& commands)>;

    virtual ~MIDIBackend() = default;

    // "alsa", "jack", "null".
    virtual std::string apiName() const = 0;
    virtual std::vector<MIDIDevice> devices() = 0;
    // Null with error set when the source cannot be opened.
    virtual std::unique_ptr<MIDIInputConnection> connectInput(const MIDIEndpoint& source, InputHandler handler,
                                                              std::string& error) = 0;
    virtual std::unique_ptr<MIDIVirtualSource> createVirtualSource(const std::string& name, std::string& error) = 0;
    // One or more complete messages; false with error set when not sent.
    virtual bool send(MIDIVirtualSource& source, const std::uint8_t* bytes, std::size_t count, std::string& error) = 0;
};

// The backend chosen by TACTIVO_MIDI ("alsa", "jack", "null"; default alsa
// where the sequencer exists, null otherwise). A backend that cannot open
// falls back to null with one line on standard error.
std::shared_ptr<MIDIBackend> makeMIDIBackend(const std::string& api = {});

} // namespace tactivo::platform
