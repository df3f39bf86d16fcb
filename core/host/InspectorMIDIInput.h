#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tactivo {

class SubdivisionManager;

// Turns received note-ons into inspector events on the clicks' sample
// timeline: a note is placed by its host-clock distance from the first output
// buffer of the run and drawn half a beat long. The MIDI input handler calls
// it on its receiving thread with each complete message.
class InspectorMIDIInput {
public:
    // `midiInputLatency`: the user's compensation in samples, taken off every position.
    InspectorMIDIInput(std::shared_ptr<SubdivisionManager> subdivisionManager, std::int64_t midiInputLatency);

    std::int64_t midiInputLatency() const { return latency_; }

    // One complete MIDI message that arrived at `timeStamp` (host time; 0 when
    // the source gave none: now). Only note-ons with a velocity, on
    // `listenerChannel` (0-15, or -1 for every channel), become events.
    void handleMIDIInput(const std::uint8_t* bytes, std::size_t count, std::uint64_t timeStamp,
                         int listenerChannel) const;

private:
    std::shared_ptr<SubdivisionManager> manager_;
    std::int64_t latency_;
};

} // namespace tactivo
