#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace tactivo {

// A received note-on, placed on the output sample timeline.
struct MIDIInputEvent {
    std::uint64_t midiNote = 0;
    std::uint64_t channel = 0;
    std::uint64_t velocity = 0;
    double samplePosition = 0.0;
    double lengthInSamples = 0.0;

    friend bool operator==(const MIDIInputEvent&, const MIDIInputEvent&) = default;
};

} // namespace tactivo

template <> struct std::hash<tactivo::MIDIInputEvent> {
    std::size_t operator()(const tactivo::MIDIInputEvent& event) const noexcept;
};
