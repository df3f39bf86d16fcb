#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tactivo {

// The render thread's tables for one subdivision key: the sample clicks and
// MIDI note groups scheduled and not yet finished, and the gain of the latest
// click start. Fixed capacity, made once; what does not fit is dropped and
// counted.
//
// The capacities are the stated limits of one layer: 512 clicks waiting or
// sounding (a beat's clicks and those of the last seconds still ringing: 64
// clicks a beat at 300 bpm with two-second sounds fit), 128 note groups
// waiting or holding notes, 16 notes sounding together on one step.
struct ClickTrack {
    static constexpr std::size_t clickCapacity = 512;
    static constexpr std::size_t groupCapacity = 128;
    static constexpr std::size_t notesPerGroup = 16;

    struct Click {
        std::int64_t step = 0;
        double position = 0.0;
    };
    struct Note {
        std::uint8_t noteNumber = 0;
        std::uint8_t velocity = 0;
        // Steps; a longer note than this range holds never ends in a session anyway.
        std::int32_t lengthInSubdivisions = 0;
        // Its note-on went out and its note-off has not.
        bool sounding = false;
    };
    struct NoteGroup {
        double position = 0.0;
        double length = 0.0;
        bool noteOnSent = false;
        std::uint32_t noteCount = 0;
        std::array<Note, notesPerGroup> notes{};
    };

    std::uint32_t key = 0;
    bool inUse = false;
    bool hasStartFrames = false; // a startFrames entry exists for the key
    bool hasMIDIFrames = false;  // a midiFrames entry exists for the key
    bool hasCalculatedVolume = false;
    float calculatedVolume = 0.0f;

    std::size_t clickCount = 0;
    std::array<Click, clickCapacity> clicks{};
    std::size_t groupCount = 0;
    std::array<NoteGroup, groupCapacity> groups{};

    void empty()
    {
        clickCount = 0;
        groupCount = 0;
    }
};

} // namespace tactivo
