#pragma once

#include <cstddef>
#include <cstdint>
#include <atomic>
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

    // The audio side adds a fixed number of loudness events per input buffer
    // (16 per 512 frames at 48 kHz: 1500 a second); received notes are held
    // to that rate, counted in whole seconds of their time stamps, so a flood
    // of messages cannot grow the inspector's store without bound. No player
    // comes near it.
    static constexpr std::uint32_t maximumEventsPerSecond = 1500;

    // One complete MIDI message that arrived at `timeStamp` (host time; 0 when
    // the source gave none: now). Only note-ons with a velocity, on
    // `listenerChannel` (0-15, or -1 for every channel), become events.
    void handleMIDIInput(const std::uint8_t* bytes, std::size_t count, std::uint64_t timeStamp,
                         int listenerChannel) const;

private:
    // True when one more event fits the second its time stamp falls in. Only
    // the receiving thread calls it.
    bool admit(std::uint64_t timeStamp) const;

    std::shared_ptr<SubdivisionManager> manager_;
    std::int64_t latency_;
    mutable std::atomic<std::uint64_t> secondStart_{0};
    mutable std::atomic<std::uint32_t> inSecond_{0};
};

} // namespace tactivo
