#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string_view>

namespace tactivo::keyboardLayout {

// The piano keyboard's arithmetic, apart from any widget: the octave
// geometry, the note under a point and the toggling of keys.

// The keys that are on.
using KeySet = std::set<std::uint8_t>;

// Added to every note number.
inline constexpr int baseMIDINote = 24;
// Semitone of each white key of an octave.
inline constexpr std::array<int, 7> whiteKeyNotes{0, 2, 4, 5, 7, 9, 11};
// Semitone of each of the 28 equal slots of an octave's black-key row: a
// black key spans two slots, the slots between belong to the white keys below.
inline constexpr std::array<int, 28> topKeyNotes{0, 0, 0, 1, 1, 2, 2, 3, 3, 4,  4,  4,  5,  5,
                                                 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 11};
inline constexpr std::array<std::string_view, 12> notesWithSharps{"C",  "C#", "D",  "D#", "E",  "F",
                                                                  "F#", "G",  "G#", "A",  "A#", "B"};

// A black key: its name holds a sharp.
constexpr bool isSharp(int semitone)
{
    return semitone >= 0 && semitone < 12 &&
           notesWithSharps[static_cast<std::size_t>(semitone)].find('#') != std::string_view::npos;
}

// An octave count below 1 (an unset setting reads 0, an unavailable one -1)
// lays out one octave.
constexpr int laidOutOctaves(int octaveCount)
{
    return octaveCount < 1 ? 1 : octaveCount;
}

struct OctaveSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const OctaveSize&, const OctaveSize&) = default;
};

// One octave of a keyboard of the given size: W div n - W div (7 n n) wide,
// on whole points, so the closing key gets what is left.
OctaveSize octaveSize(double width, double height, int octaveCount);

// The C above the last octave: from n x octave width to beyond the right edge.
double closingKeyWidth(double width, const OctaveSize& octave, int octaveCount);

// (firstOctave + octaveIndex) x 12 + semitone + 24, unbounded.
constexpr int noteNumber(int firstOctave, int octaveIndex, int semitone)
{
    return (firstOctave + octaveIndex) * 12 + semitone + baseMIDINote;
}

// A MIDI note, or none for a number outside 0 to 127.
std::optional<std::uint8_t> playableNote(int number);

// What the hit test reads of a keyboard.
struct Geometry {
    double width = 0;
    double height = 0;
    OctaveSize octave;
    double xOffset = 1.0;
    double topKeyHeightRatio = 0.55;
    int firstOctave = 4;
};

// The note under a point: the black-key row up to and including its line
// gives the slot's semitone (a white slot the white key below), the rest the
// white key; indices truncate toward zero and a negative one counts as 0.
// None outside the bounds, while the octave width is 0, and for a number
// outside 0 to 127.
std::optional<std::uint8_t> noteAt(double x, double y, const Geometry& geometry);

enum class Toggle { switchedOn, switchedOff };

// A key that is on goes off, any other goes on.
Toggle toggle(KeySet& keys, std::uint8_t note);

} // namespace tactivo::keyboardLayout
