/*
 * Checks layoutSequencer. It turns display settings, a subdivision, the meter, a page index, a
 * width, a height and an optional SequencerHighlight into measure, beat and step cells carrying
 * rects, labels, indices, fills, opacities and open edges. Small helpers build a meter from
 * segment lists, a sequenced subdivision with a step ratio and length, and settings with a fixed
 * measure width. Other helpers reduce a cell list to its widths or labels. The cases cover widths,
 * offsets and swing, paging with repeats and cut cells, row stacking, colours, degenerate meters,
 * sub-pixel beats, and capping the layout to what the width shows.
 */
#include "app/screens/sequencer/SequencerLayout.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <vector>

namespace tactivo {
namespace {

// Builds a meter with one numerator and one denominator per segment of the measure, such as {4, 3}
// over {4, 8}.
Metronome meter(std::vector<std::int64_t> numerators, std::vector<std::int64_t> denominators)
{
    Metronome metronome;
    metronome.setTimeSignatureNumerators(std::move(numerators));
    metronome.setTimeSignatureDenominators(std::move(denominators));
    return metronome;
}

// A subdivision with numerator/denominator steps per beat and a sequence of `length` steps, marked
// as sequenced.
Subdivision steps(std::int64_t numerator, std::int64_t denominator, std::int64_t length)
{
    Subdivision subdivision;
    subdivision.numerator = numerator;
    subdivision.denominator = denominator;
    subdivision.sequenceLengthInSubdivisions = length;
    subdivision.isSequenced = true;
    return subdivision;
}

// Settings whose measure is a fixed `width` wide, so the step width is derived from the measure.
SequencerDisplaySettings measureMode(double width)
{
    SequencerDisplaySettings settings;
    settings.widthMode = SequencerDisplaySettings::WidthMode::measureWidth(width);
    return settings;
}

std::vector<double> widths(const std::vector<SequencerCell>& cells)
{
    std::vector<double> list;
    for (const SequencerCell& cell : cells)
        list.push_back(cell.rect.width());
    return list;
}

std::vector<QString> labels(const std::vector<SequencerCell>& cells)
{
    std::vector<QString> list;
    for (const SequencerCell& cell : cells)
        list.push_back(cell.label);
    return list;
}

// The expectations show that with default settings a 1:1 step in 4/4 is 60 wide and a beat is 120.
// So eighths are 60, a 4/4 measure is 480, and a 7/8 eighth is 30, making a measure 210 wide. With
// a measure of 300, sixteenths are 300/16 = 18.75. Seven quarter steps take 420, which spans two
// 7/8 measures.
TEST(SequencerLayoutTest, MeasureCountAndWidthsFollowTheSubdivision)
{
    Subdivision offsetTwo = steps(2, 1, 8);
    // An offset of 2 on eighths in 4/4 puts a 240-wide spacer before the first step, two beats of
    // 120. The shifted sequence then spills into a second measure.
    offsetTwo.offsetIncrement = 2;
    offsetTwo.offsetNumerator = 0;
    SequencerDisplaySettings three;
    three.measuresToDisplay = 3;
    struct Case {
        const char* name;
        SequencerDisplaySettings settings;
        Subdivision subdivision;
        Metronome metronome;
        std::int64_t measures;
        double stepWidth;
        double measureWidth;
        double beatWidth;
        double spacer;
    };
    const std::vector<Case> cases{
        {"eighths in 4/4", {}, steps(2, 1, 8), meter({4}, {4}), 1, 60, 480, 120, 0},
        {"offset by two beats", {}, offsetTwo, meter({4}, {4}), 2, 60, 480, 120, 240},
        {"three measures asked for", three, steps(2, 1, 8), meter({4}, {4}), 3, 60, 480, 120, 0},
        {"quarters in 7/8", {}, steps(1, 1, 7), meter({7}, {8}), 2, 60, 210, 30, 0},
        {"measure width 300", measureMode(300), steps(4, 1, 16), meter({4}, {4}), 1, 18.75, 300, 75, 0},
    };
    for (const Case& c : cases) {
        // Page 0, 5000 wide and 200 tall, which is wide enough that the width does not cap the
        // measures in these cases.
        const SequencerLayout layout = layoutSequencer(c.settings, c.subdivision, c.metronome, 0, 5000, 200);
        EXPECT_EQ(layout.measureCount, c.measures) << c.name;
        EXPECT_DOUBLE_EQ(layout.stepWidth, c.stepWidth) << c.name;
        ASSERT_FALSE(layout.measures.empty()) << c.name;
        EXPECT_DOUBLE_EQ(layout.measures[0].rect.width(), c.measureWidth) << c.name;
        ASSERT_FALSE(layout.beats.empty()) << c.name;
        EXPECT_DOUBLE_EQ(layout.beats[0].rect.width(), c.beatWidth) << c.name;
        EXPECT_DOUBLE_EQ(layout.offsetSpacerWidth, c.spacer) << c.name;
        if (!layout.steps.empty()) {
            // The first step starts right after the offset spacer, or at 0 when there is none.
            EXPECT_DOUBLE_EQ(layout.steps[0].rect.left(), c.spacer) << c.name;
        }
    }
}

TEST(SequencerLayoutTest, BeatLabelsRestartPerSegmentAndLightEveryMeasure)
{
    SequencerDisplaySettings two;
    two.measuresToDisplay = 2;
    // Each measure has a 4/4 segment and a 3/8 segment, so beat labels restart at 1 for each
    // segment: 1–4, then 1–3. Highlighted beat 5 is the second beat of the 3/8 segment, and it is
    // lit green in every displayed measure, at i % 7 == 5.
    const SequencerLayout layout =
        layoutSequencer(two, steps(1, 1, 4), meter({4, 3}, {4, 8}), 0, 5000, 200, SequencerHighlight{5, -1, false});
    const std::vector<QString> once{"1", "2", "3", "4", "1", "2", "3"};
    std::vector<QString> expected = once;
    expected.insert(expected.end(), once.begin(), once.end());
    EXPECT_EQ(labels(layout.beats), expected);
    // Beat 4 opens the 3/8 segment, so it is an eighth, 30 wide, against 120 for a 4/4 beat.
    EXPECT_EQ(widths(layout.beats)[4], 30);
    for (std::size_t i = 0; i < layout.beats.size(); ++i)
        EXPECT_EQ(layout.beats[i].fill == sequencerGreen(false), i % 7 == 5) << i;
    EXPECT_EQ(layout.beats[0].fill, two.beatColor);
}

// The measure and beat rows are each 50 tall and stack from the top. The step row takes whatever
// height is left of the 200, and every step fills that height.
TEST(SequencerLayoutTest, RowsStackFromTheTop)
{
    struct Case {
        bool measures;
        bool beats;
        double beatTop;
        double rowTop;
    };
    const std::vector<Case> cases{{true, true, 50, 100}, {false, true, 0, 50}, {false, false, 0, 0}};
    for (const Case& c : cases) {
        SequencerDisplaySettings settings;
        settings.showMeasures = c.measures;
        settings.showBeats = c.beats;
        const SequencerLayout layout = layoutSequencer(settings, steps(1, 1, 4), meter({4}, {4}), 0, 1000, 200);
        if (c.beats) {
            ASSERT_FALSE(layout.beats.empty());
            EXPECT_DOUBLE_EQ(layout.beats[0].rect.top(), c.beatTop);
        } else {
            EXPECT_TRUE(layout.beats.empty());
        }
        EXPECT_EQ(layout.measures.empty(), !c.measures);
        EXPECT_DOUBLE_EQ(layout.subdivisionRow.top(), c.rowTop);
        EXPECT_DOUBLE_EQ(layout.subdivisionRow.height(), 200 - c.rowTop);
        ASSERT_FALSE(layout.steps.empty());
        EXPECT_DOUBLE_EQ(layout.steps[0].rect.height(), 200 - c.rowTop);
    }
}

// With a measure of 300, quarter steps are 75 wide. Page 1 starts at step index 4. The sequence
// has only six steps, so after "5" and "6" the cells repeat from "1" at opacity 0.2. Every cell
// here is whole, so none has an open edge.
TEST(SequencerLayoutTest, PagesSliceTheSequenceByMeasure)
{
    // Six quarter steps, four per measure, second page.
    const SequencerLayout page1 = layoutSequencer(measureMode(300), steps(1, 1, 6), meter({4}, {4}), 1, 1000, 200);
    EXPECT_EQ(labels(page1.steps), (std::vector<QString>{"5", "6", "1", "2"}));
    EXPECT_EQ(page1.steps[0].index, 4);
    EXPECT_EQ(widths(page1.steps), (std::vector<double>{75, 75, 75, 75}));
    std::vector<double> opacities;
    for (const SequencerCell& cell : page1.steps)
        opacities.push_back(cell.opacity);
    EXPECT_EQ(opacities, (std::vector<double>{1, 1, 0.2, 0.2}));
    for (const SequencerCell& cell : page1.steps)
        EXPECT_EQ(cell.openEdge, SequencerCell::OpenEdge::none);
}

TEST(SequencerLayoutTest, CellsCutByThePageKeepThatSideOpen)
{
    // A 7/8 measure of quarter steps holds three and a half steps.
    const Subdivision quarters = steps(1, 1, 7);
    // A measure of 140 holds 7/8 = 3.5 quarter steps, so each step is 140/3.5 = 40. Page 0 ends
    // with half of step 3, 20 wide, open at its trailing side. Page 1 starts with the other half,
    // open at its leading side.
    const SequencerLayout page0 = layoutSequencer(measureMode(140), quarters, meter({7}, {8}), 0, 1000, 200);
    EXPECT_EQ(widths(page0.steps), (std::vector<double>{40, 40, 40, 20}));
    EXPECT_EQ(page0.steps[3].openEdge, SequencerCell::OpenEdge::trailing);
    const SequencerLayout page1 = layoutSequencer(measureMode(140), quarters, meter({7}, {8}), 1, 1000, 200);
    EXPECT_EQ(widths(page1.steps), (std::vector<double>{20, 40, 40, 40}));
    EXPECT_EQ(page1.steps[0].index, 3);
    EXPECT_EQ(page1.steps[0].openEdge, SequencerCell::OpenEdge::leading);
    EXPECT_EQ(page1.steps[1].openEdge, SequencerCell::OpenEdge::none);
}

TEST(SequencerLayoutTest, OffsetAndSwingShapeTheRow)
{
    Subdivision offset = steps(1, 1, 8);
    offset.offsetIncrement = 1;
    // An offset of one quarter step in a 200-wide 4/4 measure leaves a 50-wide spacer on page 0.
    // Page 1 has no spacer, and because the offset shifted the steps, it starts at index 3.
    const SequencerLayout first = layoutSequencer(measureMode(200), offset, meter({4}, {4}), 0, 1000, 200);
    EXPECT_DOUBLE_EQ(first.offsetSpacerWidth, 50);
    EXPECT_DOUBLE_EQ(first.steps[0].rect.left(), 50);
    const SequencerLayout second = layoutSequencer(measureMode(200), offset, meter({4}, {4}), 1, 1000, 200);
    EXPECT_DOUBLE_EQ(second.offsetSpacerWidth, 0);
    EXPECT_EQ(second.steps[0].index, 3); // one step earlier than a plain page

    Subdivision swung = steps(2, 1, 8);
    swung.swings = true;
    swung.swingPercentage = 0.3f;
    // With swing 0.3 and eighth steps 50 wide in a 400 measure, each pair shares its 100 as 55
    // then 45.
    const SequencerLayout swing = layoutSequencer(measureMode(400), swung, meter({4}, {4}), 0, 1000, 200);
    ASSERT_GE(swing.steps.size(), 2u);
    EXPECT_NEAR(swing.steps[0].rect.width(), 55, 1e-5);
    EXPECT_NEAR(swing.steps[1].rect.width(), 45, 1e-5);
}

TEST(SequencerLayoutTest, StepColoursAndOpacities)
{
    Subdivision coloured = steps(1, 1, 4);
    coloured.color = 0x336699;
    coloured.sequencerData = {{0, true}, {1, false}};
    Subdivision plainRed = coloured;
    plainRed.color.reset();
    // Step 0 is on and takes the row colour 0x336699. Step 1 is off and grey 0.8. Step 2 is the
    // highlighted step and shows green. A row without a colour shows its on steps in red.
    const SequencerLayout layout =
        layoutSequencer({}, coloured, meter({4}, {4}), 0, 1000, 200, SequencerHighlight{-1, 2, false});
    EXPECT_EQ(layout.steps[0].fill, QColor(0x33, 0x66, 0x99));
    EXPECT_EQ(layout.steps[1].fill, QColor::fromRgbF(0.8f, 0.8f, 0.8f));
    EXPECT_EQ(layout.steps[2].fill, sequencerGreen(false));
    EXPECT_EQ(layoutSequencer({}, plainRed, meter({4}, {4}), 0, 1000, 200).steps[0].fill, sequencerRed(false));

    Subdivision midi = steps(1, 1, 4);
    midi.isSequenced = false;
    // An unsequenced MIDI row shows steps that hold MIDI notes in red and the others in grey, at
    // full opacity.
    midi.midiProperties.useMIDI = true;
    midi.midiProperties.midiNotes[1] = {MIDINote(60, 0, 100, 1)};
    const SequencerLayout midiLayout = layoutSequencer({}, midi, meter({4}, {4}), 0, 1000, 200);
    EXPECT_EQ(midiLayout.steps[1].fill, sequencerRed(false));
    EXPECT_EQ(midiLayout.steps[0].fill, QColor::fromRgbF(0.8f, 0.8f, 0.8f));
    EXPECT_EQ(midiLayout.opacity, 1.0);

    Subdivision plain = steps(1, 1, 4);
    plain.isSequenced = false;
    plain.isMuted = true;
    SequencerDisplaySettings noRow;
    noRow.showSubdivision = false;
    // A muted, unsequenced, plain row fades to 0.2, and its row opacity is 0.5. When the
    // subdivision row is hidden, the layout opacity stays 1.
    const SequencerLayout faded = layoutSequencer({}, plain, meter({4}, {4}), 0, 1000, 200);
    EXPECT_EQ(faded.opacity, 0.2);
    EXPECT_EQ(faded.subdivisionRowOpacity, 0.5);
    EXPECT_EQ(layoutSequencer(noRow, plain, meter({4}, {4}), 0, 1000, 200).opacity, 1.0);
}

TEST(SequencerLayoutTest, UncountableRowsDrawNothing)
{
    struct Case {
        const char* name;
        Subdivision subdivision;
        Metronome metronome;
        bool measures;
        bool beats;
        bool steps;
    };
    // Zero length, a zero numerator or a zero denominator yield no cells. A segment with 0 beats
    // still lays out steps but no measures or beats. A ratio of 101 yields nothing. 200 beats
    // yield measures and steps but no beats.
    const std::vector<Case> cases{
        {"empty sequence", steps(1, 1, 0), meter({4}, {4}), false, false, false},
        {"zero numerator", steps(0, 1, 4), meter({4}, {4}), false, false, false},
        {"zero denominator", steps(1, 0, 4), meter({4}, {4}), false, false, false},
        {"measure without beats", steps(1, 1, 4), meter({0}, {4}), false, false, true},
        // Cells are laid out one by one: only what an editor can set is walked.
        {"ratio beyond the editors", steps(101, 1, 4), meter({4}, {4}), false, false, false},
        {"beats beyond the editors", steps(1, 1, 4), meter({200}, {4}), true, false, true},
    };
    for (const Case& c : cases) {
        const SequencerLayout layout = layoutSequencer({}, c.subdivision, c.metronome, 0, 1000, 200);
        EXPECT_EQ(!layout.measures.empty(), c.measures) << c.name;
        EXPECT_EQ(!layout.beats.empty(), c.beats) << c.name;
        EXPECT_EQ(!layout.steps.empty(), c.steps) << c.name;
        // Whatever is laid out, no step may have zero or negative width.
        for (const SequencerCell& cell : layout.steps)
            EXPECT_GT(cell.rect.width(), 0) << c.name;
    }
    // The same in measure mode, where the step width divides by the measure.
    const SequencerLayout none = layoutSequencer(measureMode(300), steps(1, 1, 4), meter({0}, {4}), 0, 1000, 200);
    EXPECT_TRUE(none.steps.empty());
    EXPECT_DOUBLE_EQ(none.stepWidth, 0);
}

// At 100 wide, 199 beats are half a pixel each, so cells take two beats, labelled by their first
// ("1", "3", …), and every cell but the last is at least one pixel wide. With 100,000 one-beat
// segments, each label restarts at "1". Highlight beat 2 lights only the cell whose index is 2,
// the cell whose first beat it is.
TEST(SequencerLayoutTest, BeatsNarrowerThanAPixelShareACell)
{
    SequencerDisplaySettings noSteps = measureMode(100);
    noSteps.showSubdivision = false;
    struct Case {
        const char* name;
        Metronome metronome;
        std::size_t cells;
        std::vector<QString> firstLabels;
    };
    const std::vector<Case> cases{
        {"4/4", meter({4}, {4}), 4, {"1", "2", "3", "4"}},
        // Half a pixel a beat: two beats a cell, the last alone.
        {"199/4", meter({199}, {4}), 100, {"1", "3", "5", "7"}},
        {"100,000 segments",
         meter(std::vector<std::int64_t>(100'000, 1), std::vector<std::int64_t>(100'000, 4)),
         100,
         {"1", "1", "1", "1"}},
    };
    for (const Case& c : cases) {
        const SequencerLayout layout =
            layoutSequencer(noSteps, steps(1, 1, 4), c.metronome, 0, 100, 200, SequencerHighlight{2, -1, false});
        ASSERT_LE(layout.beats.size(), c.cells) << c.name;
        ASSERT_GE(layout.beats.size(), c.firstLabels.size()) << c.name;
        for (std::size_t i = 0; i < c.firstLabels.size(); ++i)
            EXPECT_EQ(layout.beats[i].label, c.firstLabels[i]) << c.name << " " << i;
        for (std::size_t i = 0; i + 1 < layout.beats.size(); ++i)
            EXPECT_GE(layout.beats[i].rect.width(), 1.0) << c.name << " " << i;
        // The cells still span the measure, and a cell's first beat lights it.
        EXPECT_NEAR(layout.beats.back().rect.right(), 100.0, 1e-6) << c.name;
        for (const SequencerCell& cell : layout.beats)
            EXPECT_EQ(cell.fill == layout.litBeatFill, cell.index == 2) << c.name << " " << cell.index;
    }
}

// With 10^12 steps and a width of 600, the default 60-wide steps give 600/60 = 10 steps and 10
// beats of 60 each. The three measures are those the 600 reaches.
TEST(SequencerLayoutTest, OnlyWhatFitsIsLaidOut)
{
    // A file may hold any sequence length; the row lists what the width shows.
    const SequencerLayout layout = layoutSequencer({}, steps(1, 1, 1'000'000'000'000), meter({4}, {4}), 0, 600, 200);
    EXPECT_EQ(layout.steps.size(), 10u);
    EXPECT_EQ(layout.measures.size(), 3u);
    EXPECT_EQ(layout.beats.size(), 10u);
}

} // namespace
} // namespace tactivo
