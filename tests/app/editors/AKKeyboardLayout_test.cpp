/*
 * Tests the keyboard's pure layout functions: dividing a frame into octaves on whole points,
 * sizing the closing key, numbering notes, hit-testing points against the white and black rows,
 * and toggling keys in a key set. The cases pin down truncation of fractional frames, how
 * out-of-range octave counts are treated, and the 0–127 note range, which rules out keys above
 * 127.
 */
#include "app/editors/AKKeyboardLayout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace tactivo {
namespace {

namespace layout = keyboardLayout;

TEST(AKKeyboardLayout, OctaveSizeDividesOnWholePoints)
{
    struct Case {
        double width, height;
        int octaves;
        layout::OctaveSize expected;
    };
    // Height as well as width is truncated, so 200.7 gives 200; an empty frame yields an empty
    // octave.
    const Case cases[] = {
        {700, 200, 2, {325, 200}},     // 350 - 25
        {700, 200, 1, {600, 200}},     // 700 - 100
        {700.9, 200.7, 2, {325, 200}}, // the frame truncated first
        {1400, 84, 4, {338, 84}},      // 350 - 12 (1400 div 112)
        {700, 200, 0, {600, 200}},     // an unset count lays out one
        {700, 200, -1, {600, 200}},    // an unavailable one too
        {0, 0, 2, {0, 0}},
    };
    for (const Case& c : cases) {
        // One assertion serves every case, so the trace labels a failure with that case's inputs.
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + ", " + std::to_string(c.octaves));
        EXPECT_EQ(layout::octaveSize(c.width, c.height, c.octaves), c.expected);
    }
}

TEST(AKKeyboardLayout, ClosingKeyTakesWhatIsLeftPastTheRightEdge)
{
    // 700 - (325 / 7) x 13 - 1: it starts at 650 and reaches past 700.
    EXPECT_NEAR(layout::closingKeyWidth(700, {325, 200}, 2), 95.43, 0.005);
}

TEST(AKKeyboardLayout, NoteNumbersStartAtTheFirstOctavePlusTwentyFour)
{
    // Octave 4 gives 4 × 12 + 24 = 72 and octave 3 gives 60; raising the second argument by two
    // adds 24, giving 96.
    EXPECT_EQ(layout::noteNumber(4, 0, 0), 72);
    EXPECT_EQ(layout::noteNumber(4, 2, 0), 96);
    EXPECT_EQ(layout::noteNumber(3, 0, 0), 60);
    // Only 0 through 127 are playable; either side of that range gives no note.
    EXPECT_EQ(layout::playableNote(127), std::optional<std::uint8_t>(127));
    EXPECT_EQ(layout::playableNote(128), std::nullopt);
    EXPECT_EQ(layout::playableNote(-1), std::nullopt);
}

TEST(AKKeyboardLayout, BlackKeysAreTheSharps)
{
    std::string sharps;
    for (int semitone = 0; semitone < 12; ++semitone)
        sharps += layout::isSharp(semitone) ? '#' : '.';
    // Counting from C, semitones 1, 3, 6, 8 and 10 are the black keys, the sharps of C, D, F, G
    // and A.
    EXPECT_EQ(sharps, ".#.#..#.#.#.");
}

// 700 by 200, two octaves from octave 4: white keys every 46.43, black-row
// slots 11.61 wide, the black row down to y = 110.
layout::Geometry twoOctaves()
{
    // The 0.55 fraction of the 200-point height puts the black row's lower edge at 110; 325 is the
    // octave size from the first layout case.
    return layout::Geometry{700, 200, {325, 200}, 1.0, 0.55, 4};
}

TEST(AKKeyboardLayout, HitTests)
{
    // The black row's lower edge recomputed from the geometry: 200 × 0.55 = 110.
    const double line = 200 * 0.55;
    struct Case {
        const char* where;
        double x, y;
        std::optional<int> note;
    };
    // A black-row slot is a quarter of a white key (325 / 28), so each white key spans four slots.
    // Slots 3 and 4 straddle the C–D boundary and both give C sharp (73), while slot 1 lies over C
    // alone and gives the white key, 72. The closing key at 650 is C two octaves up, 72 + 24 = 96.
    const Case cases[] = {
        {"white row, third white key", 1 + 46.43 * 2 + 10, 150, 76},
        {"white row, first key", 10, 150, 72},
        {"black row, slot 3 (C sharp)", 1 + 11.61 * 3 + 5, 50, 73},
        {"black row, slot 4 (C sharp)", 1 + 11.61 * 4 + 5, 50, 73},
        {"black row over a white slot gives the white key below", 1 + 11.61 * 1 + 5, 50, 72},
        {"black row, slot 27 (B)", 1 + 11.61 * 27 + 5, 50, 83},
        {"exactly on the line counts as the black row", 1 + 11.61 * 3 + 5, line, 73},
        {"just below the line is the white key", 1 + 11.61 * 3 + 5, line + 0.01, 72},
        {"left of the keys' offset: a negative index counts as 0", 0.5, 150, 72},
        {"left of the offset in the black row", 0.5, 50, 72},
        {"second octave", 1 + 325 + 46.43 * 4 + 10, 150, 91},
        {"closing key", 660, 150, 96},
        {"closing key's black row gives the undrawn sharp above it", 1 + 650 + 11.61 * 3 + 5, 50, 97},
        {"right edge is outside", 700, 150, std::nullopt},
        {"left of the view", -0.1, 150, std::nullopt},
        {"below the view", 100, 200, std::nullopt},
        {"above the view", 100, -0.1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        const auto note = layout::noteAt(c.x, c.y, twoOctaves());
        // noteAt returns an optional byte; converting it to an optional int lets it compare with
        // the case's expected value.
        EXPECT_EQ(note ? std::optional<int>(*note) : std::nullopt, c.note);
    }
}

TEST(AKKeyboardLayout, KeysAbove127GiveNoNote)
{
    // Four octaves from octave 5: the last octave runs from 120; its G is 127.
    const layout::Geometry geometry{1400, 84, layout::octaveSize(1400, 84, 4), 1.0, 0.55, 5};
    // The last of four octaves starts at the one-point offset plus three octave widths: 1 + 3 ×
    // 338 = 1015.
    const double lastOctave = 1 + 3 * 338;
    // About 48.29 points per white key.
    const double whiteKey = 338.0 / 7;
    // Three octaves above octave 5: 5 × 12 + 24 + 36 = 120.
    EXPECT_EQ(layout::noteAt(lastOctave + 10, 70, geometry), std::optional<std::uint8_t>(120));
    // The fifth white key, G, is 120 + 7 = 127, the highest playable note.
    EXPECT_EQ(layout::noteAt(lastOctave + 4 * whiteKey + 10, 70, geometry), std::optional<std::uint8_t>(127));
    // A would be 120 + 9 = 129, past 127.
    EXPECT_EQ(layout::noteAt(lastOctave + 5 * whiteKey + 10, 70, geometry), std::nullopt);
    // G sharp (128) in the black row, and the closing key (132).
    EXPECT_EQ(layout::noteAt(lastOctave + 19 * 338.0 / 28 + 3, 20, geometry), std::nullopt);
    // The four octaves end at 1 + 4 × 338 = 1353, so 1399 lands on the closing key.
    EXPECT_EQ(layout::noteAt(1399, 70, geometry), std::nullopt);
}

TEST(AKKeyboardLayout, NothingIsHitWhileTheOctaveHasNoWidth)
{
    layout::Geometry unlaid = twoOctaves();
    // A value-initialised octave has zero width, so nothing is hit even though the 700 by 200
    // frame is unchanged.
    unlaid.octave = {};
    EXPECT_EQ(layout::noteAt(100, 150, unlaid), std::nullopt);
}

TEST(AKKeyboardLayout, ToggleSwitchesOnThenOff)
{
    layout::KeySet keys{60};
    // toggle edits the set in place and reports which way the key went: adding an absent key is
    // switchedOn, removing a present one switchedOff.
    EXPECT_EQ(layout::toggle(keys, 64), layout::Toggle::switchedOn);
    EXPECT_EQ(keys, (layout::KeySet{60, 64}));
    EXPECT_EQ(layout::toggle(keys, 60), layout::Toggle::switchedOff);
    EXPECT_EQ(keys, layout::KeySet{64});
}

} // namespace
} // namespace tactivo
