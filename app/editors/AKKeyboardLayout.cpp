/*
 * Keyboard arithmetic on plain numbers. Octave width uses integer division on whole points, and
 * the closing key takes the width that is left. The point-to-note hit test splits a point into
 * octave and slot, and playableNote confines results to the MIDI range. Toggling flips a note's
 * membership in the set of keys that are on.
 */
#include "app/editors/AKKeyboardLayout.h"

#include <cmath>

namespace tactivo::keyboardLayout {

OctaveSize octaveSize(double width, double height, int octaveCount)
{
    const int wholeWidth = static_cast<int>(width);
    const int n = laidOutOctaves(octaveCount);
    // Example: width 1024 with 2 octaves gives 1024/2 - 1024/28 = 512 - 36 = 476, and with 1
    // octave it gives 1024 - 146 = 878.
    return OctaveSize{wholeWidth / n - wholeWidth / (7 * n * n), static_cast<int>(height)};
}

double closingKeyWidth(double width, const OctaveSize& octave, int octaveCount)
{
    const int n = laidOutOctaves(octaveCount);
    // Continues the seven-per-octave key spacing: width 1024 with octave 476 and n 2 gives 1024 -
    // 68 × 13 - 1 = 139, which is more than the 72 left after 952.
    return static_cast<int>(width) - (octave.width / 7.0) * (7 * n - 1) - 1;
}

std::optional<std::uint8_t> playableNote(int number)
{
    if (number < 0 || number > 127)
        return std::nullopt;
    return static_cast<std::uint8_t>(number);
}

namespace {

// The integer part toward zero, a negative index counting as 0, and never
// past the table (rounding at an octave's right edge).
int slotIndex(double position, double slotWidth, int slotCount)
{
    const double index = std::trunc(position / slotWidth);
    // The negated test also sends a NaN index to slot 0.
    if (!(index > 0))
        return 0;
    return index >= slotCount ? slotCount - 1 : static_cast<int>(index);
}

} // namespace

std::optional<std::uint8_t> noteAt(double x, double y, const Geometry& geometry)
{
    // Written negated so that NaN coordinates fail it as well.
    if (!(x >= 0 && y >= 0 && x < geometry.width && y < geometry.height))
        return std::nullopt;
    const double octaveWidth = geometry.octave.width;
    if (octaveWidth <= 0)
        return std::nullopt;
    // A point left of xOffset gives a small negative shift: x 0.5 gives -0.5, so octave 0 and slot
    // 0, the C.
    const double shifted = x - geometry.xOffset;
    const int octaveIndex = static_cast<int>(std::trunc(shifted / octaveWidth));
    const double inOctave = shifted - octaveWidth * octaveIndex;
    int semitone = 0;
    // Strictly below the black row's line gives a white key; a y exactly on the line still reads
    // the top row.
    if (y > geometry.octave.height * geometry.topKeyHeightRatio)
        semitone = whiteKeyNotes[static_cast<std::size_t>(slotIndex(inOctave, octaveWidth / 7, 7))];
    else
        semitone = topKeyNotes[static_cast<std::size_t>(slotIndex(inOctave, octaveWidth / 28, 28))];
    // Example: first octave 4, octave index 1 and semitone 4 give 5 × 12 + 4 + 24 = 88.
    return playableNote(noteNumber(geometry.firstOctave, octaveIndex, semitone));
}

Toggle toggle(KeySet& keys, std::uint8_t note)
{
    // erase reports how many elements were removed, so one lookup both tests and clears the key.
    if (keys.erase(note) > 0)
        return Toggle::switchedOff;
    keys.insert(note);
    return Toggle::switchedOn;
}

} // namespace tactivo::keyboardLayout
