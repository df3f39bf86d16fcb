#pragma once

#include <cstdint>

#include "platform/foundation/PropertyList.h"

namespace tactivo {

// One note of a layer's MIDI step data. Set once, read-only afterwards.
class MIDINote {
public:
    constexpr MIDINote(std::uint8_t noteNumber, std::uint8_t channel, std::uint8_t velocity,
                       std::int64_t lengthInSubdivisions)
        : noteNumber_(noteNumber), channel_(channel), velocity_(velocity), lengthInSubdivisions_(lengthInSubdivisions)
    { }

    constexpr std::uint8_t noteNumber() const { return noteNumber_; }
    constexpr std::uint8_t channel() const { return channel_; }
    constexpr std::uint8_t velocity() const { return velocity_; }
    // Length in clicks (steps) of the owning layer.
    constexpr std::int64_t lengthInSubdivisions() const { return lengthInSubdivisions_; }

    // Keyed form: "noteNumber", "channel", "velocity", "lengthInSubdivisions".
    platform::PropertyList encode() const;
    // Every key required; the three MIDI values must lie in 0-255.
    // Throws platform::PropertyListError.
    static MIDINote decode(const platform::PropertyList& value);

    friend constexpr bool operator==(const MIDINote&, const MIDINote&) = default;

private:
    std::uint8_t noteNumber_;
    std::uint8_t channel_;
    std::uint8_t velocity_;
    std::int64_t lengthInSubdivisions_;
};

} // namespace tactivo
