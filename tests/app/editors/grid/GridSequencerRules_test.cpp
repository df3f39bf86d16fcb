/*
 * Checks the grid rule functions without any widgets: whether a subdivision's pattern fits a
 * measure, which layers are regular and whether paging is needed, the header subdivision, the
 * colours derived from a packed colour, and the ordered setting tiles with their widths. Each test
 * builds subdivisions with layer() and compares the functions' results against tables of cases.
 */
#include "app/editors/grid/GridSequencerRules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tactivo {
namespace {

// The defaults give an unsequenced, non-MIDI layer of length 0, so each case names only what it
// changes.
Subdivision layer(std::int64_t numerator, std::int64_t denominator, bool sequenced = false, std::int64_t length = 0,
                  bool midi = false)
{
    Subdivision subdivision;
    subdivision.numerator = numerator;
    subdivision.denominator = denominator;
    subdivision.isSequenced = sequenced;
    subdivision.sequenceLengthInSubdivisions = length;
    subdivision.midiProperties.useMIDI = midi;
    return subdivision;
}

TEST(GridSequencerRulesTest, PatternFitsTheMeasure)
{
    struct Case {
        const char* name;
        Subdivision subdivision;
        float measure;
        bool aligned;
    };
    // In the case names, x is measure × numerator ÷ denominator, divided by the length when the
    // layer is sequenced or MIDI; it fits when x is whole. For example, 4 × 3 ÷ 1 ÷ 6 = 2 fits,
    // while 3.5 × 7 ÷ 7 = 3.5 does not.
    const std::vector<Case> cases{
        {"2 a beat, no sequence: x = 8", layer(2, 1, false, 7), 4.0f, true},
        {"3 a beat over 6 steps: x = 2", layer(3, 1, true, 6), 4.0f, true},
        {"3 a beat over 5 steps: x = 2.4", layer(3, 1, true, 5), 4.0f, false},
        {"1 every 3 beats: x = 1.333", layer(1, 3), 4.0f, false},
        {"unsequenced length ignored", layer(3, 1, false, 5), 4.0f, true},
        {"MIDI uses its length", layer(3, 1, false, 5, true), 4.0f, false},
        {"MIDI over 6 steps", layer(3, 1, false, 6, true), 4.0f, true},
        {"zero-length sequence never fits", layer(2, 1, true, 0), 4.0f, false},
        {"x = 2.5 rounds away from zero, still off", layer(5, 8, true, 1), 4.0f, false},
        {"3/4 measure, 1 every 3 beats", layer(1, 3), 3.0f, true},
        {"5 over 4 beats in 7/8", layer(5, 4, true, 5), 3.5f, false},
        {"7 a beat over 7 steps in 7/8", layer(7, 1, true, 7), 3.5f, false},
        {"7 over 2 beats in 7/8 over 7 steps", layer(7, 2, true, 7), 3.5f, false},
        {"7 over 2 beats in 7/4 over 7 steps: x = 3.5", layer(7, 2, true, 7), 7.0f, false},
        {"7 a beat in 7/4 over 7 steps", layer(7, 1, true, 7), 7.0f, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(grid::isMeasureAligned(c.subdivision, c.measure), c.aligned) << c.name;
}

TEST(GridSequencerRulesTest, PageBarOnlyForRegularLayersThatDoNotFit)
{
    Metronome metronome;
    // Downbeat and every-beat layers are excluded from the regular ones, so with only these two
    // nothing can need paging.
    Subdivision downbeat = layer(1, 3);
    downbeat.isDownbeat = true;
    Subdivision everyBeat = layer(1, 3);
    everyBeat.isEveryBeat = true;
    metronome.subdivisions = {downbeat, everyBeat};
    EXPECT_TRUE(grid::regularSubdivisions(metronome).empty());
    EXPECT_FALSE(grid::needsPaging(metronome));

    metronome.subdivisions.push_back(layer(2, 1));
    metronome.subdivisions.push_back(layer(3, 1, true, 6));
    EXPECT_EQ(grid::regularSubdivisions(metronome).size(), 2u);
    EXPECT_FALSE(grid::needsPaging(metronome));
    // With length 5, x becomes 4 × 3 ÷ 5 = 2.4, which does not fit, and so paging is needed.
    metronome.subdivisions.back().sequenceLengthInSubdivisions = 5;
    EXPECT_TRUE(grid::needsPaging(metronome));
}

TEST(GridSequencerRulesTest, HeaderIsTwoClicksABeatWithoutIdentifier)
{
    const Subdivision header = grid::headerSubdivision();
    EXPECT_EQ(header.subdivisionID, "");
    EXPECT_EQ(header.numerator, 2);
    EXPECT_EQ(header.denominator, 1);
    EXPECT_EQ(header.sequenceLengthInSubdivisions, 1);
}

// Formats r,g,b,a so that a colour mismatch prints readably in the failure message.
std::string text(const QColor& color)
{
    return std::to_string(color.red()) + "," + std::to_string(color.green()) + "," + std::to_string(color.blue()) +
           "," + std::to_string(color.alpha());
}

TEST(GridSequencerRulesTest, TintAndGradientFromThePackedColour)
{
    struct Case {
        std::int64_t packed;
        const char* tint;
        const char* bottom;
        const char* top;
    };
    const std::vector<Case> cases{
        // (0.2, 0.4, 0.6): tint (0.7, 0.9, 1.0) at half alpha, bottom (0.1, 0.3, 0.5).
        {0x336699, "179,230,255,128", "26,77,128,255", "51,102,153,255"},
        // Components under 0.1 fall below 0 and are clamped when drawn.
        {0x0A00FF, "138,128,255,128", "0,0,230,255", "10,0,255,255"},
        // The top byte is ignored.
        {0x7F336699, "179,230,255,128", "26,77,128,255", "51,102,153,255"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text(grid::lightTint(c.packed)), c.tint) << c.packed;
        const auto gradient = grid::rowGradient(c.packed);
        ASSERT_TRUE(gradient.has_value());
        EXPECT_EQ(text(gradient->bottom), c.bottom) << c.packed;
        EXPECT_EQ(text(gradient->top), c.top) << c.packed;
    }
    // With no colour there is a fully transparent tint and no gradient; the plain row colour then
    // depends only on the dark flag.
    EXPECT_EQ(grid::lightTint(std::nullopt).alpha(), 0);
    EXPECT_FALSE(grid::rowGradient(std::nullopt).has_value());
    EXPECT_EQ(text(grid::plainRowColor(false)), "230,232,230,255");
    EXPECT_EQ(text(grid::plainRowColor(true)), "51,51,51,255");
}

TEST(GridSequencerRulesTest, TilesInOrderWithTheirWidths)
{
    struct Case {
        bool sequenced;
        std::int64_t numerator;
        std::vector<std::string> titles;
        std::vector<double> widths;
    };
    // The untitled first tile and Type are 200 wide and all other tiles 100. Sequence length
    // appears only when sequenced; in these cases swing appears for numerators 4 and 0 but not for
    // 3 or 5.
    const std::vector<Case> cases{
        {false, 3, {"", "Muted", "Sequenced", "Type", "More settings"}, {200, 100, 100, 200, 100}},
        {true,
         4,
         {"", "Muted", "Sequenced", "Sequence length", "Swing", "Type", "More settings"},
         {200, 100, 100, 100, 100, 200, 100}},
        {false, 0, {"", "Muted", "Sequenced", "Swing", "Type", "More settings"}, {200, 100, 100, 100, 200, 100}},
        {true,
         5,
         {"", "Muted", "Sequenced", "Sequence length", "Type", "More settings"},
         {200, 100, 100, 100, 200, 100}},
    };
    for (const Case& c : cases) {
        // Every case uses denominator 1 and length 4, so only the sequenced flag and the numerator
        // vary.
        Subdivision subdivision = layer(c.numerator, 1, c.sequenced, 4);
        std::vector<std::string> titles;
        std::vector<double> widths;
        for (const auto& tile : grid::settingTiles(subdivision)) {
            titles.push_back(tile.title);
            widths.push_back(tile.width);
        }
        EXPECT_EQ(titles, c.titles) << c.numerator;
        EXPECT_EQ(widths, c.widths) << c.numerator;
    }
}

} // namespace
} // namespace tactivo
