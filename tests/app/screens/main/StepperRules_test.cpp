/*
 * Checks the pure rules behind the main screen's stepper controls, one table at a time. It covers
 * how typed text for each control kind becomes an ordered list of value actions or is refused,
 * which prompt and keyboard each kind asks with, and how a held button's step grows. It also
 * covers how each control reads its current value as text, how the subdivision row sizes its
 * columns, and which page a paged strip comes to rest on. Each table row runs under SCOPED_TRACE
 * with its kind and text, so a failure names its row. Value actions are compared through their
 * description strings, because these tests observe UpDownValueType only through description().
 */
#include "app/screens/main/StepperRules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tactivo {
namespace {

using Outcome = StepperEntryResult::Outcome;
using K = UpDownControlTypes;
using V = UpDownValueType;

// Turns an action list into its description strings, keeping the order, so one EXPECT_EQ checks
// both which actions came and in what order.
std::vector<std::string> describeAll(const std::vector<UpDownValueType>& values)
{
    std::vector<std::string> texts;
    for (const UpDownValueType& value : values)
        texts.push_back(value.description());
    return texts;
}

// One accepted entry: the control kind, the text typed into it, and the exact actions it must
// yield, in order.
struct AcceptedCase {
    K kind;
    std::string text;
    std::vector<UpDownValueType> values;
};

TEST(StepperEntry, AcceptedTextsGiveTheirValueActionsInOrder)
{
    // Worked readings of the table. In "4 + 3 + 5", each part without a note value gets 4. "100 +
    // 99/8" gives 100/4 and 99/8. "6/8/3" keeps only 6/8. repeatBar stores one less than typed, so
    // "4" gives 3. An inaudible "25%" sets the audible chance to 75. Audible "All" turns random
    // bars off and sets 1 audible and 0 inaudible. The timer reads "2:30" as 150 s, "1:00:00" as
    // 3600 s and "60:00:00" as 216000 s.
    const std::vector<AcceptedCase> cases = {
        {K::tempo, "0.5", {V::changeTempo(0.5f)}},
        {K::tempo, "500", {V::changeTempo(500.0f)}},
        {K::tempo, "92.5", {V::changeTempo(92.5f)}},
        {K::timeSignature, "4 + 3 + 5", {V::changeTimeSignature({4, 3, 5}, {4, 4, 4})}},
        {K::timeSignature, "7/8", {V::changeTimeSignature({7}, {8})}},
        {K::timeSignature, "3/4+2/8", {V::changeTimeSignature({3, 2}, {4, 8})}},
        {K::timeSignature, "199/199", {V::changeTimeSignature({199}, {199})}},
        {K::timeSignature, "100 + 99/8", {V::changeTimeSignature({100, 99}, {4, 8})}},
        {K::timeSignature, "6/8/3", {V::changeTimeSignature({6}, {8})}},
        {K::downbeatEvery, "0", {V::changeDownbeatEvery(0)}},
        {K::repeatBar, "1", {V::changeRepeatForBars(0)}},
        {K::repeatBar, "4", {V::changeRepeatForBars(3)}},
        {K::audibleBars, "50%", {V::changeRandomAudibleBarsEnabled(true), V::changeRandomAudibleBarsChance(50)}},
        {K::inaudibleBars, "25%", {V::changeRandomAudibleBarsEnabled(true), V::changeRandomAudibleBarsChance(75)}},
        {K::audibleBars,
         "All",
         {V::changeRandomAudibleBarsEnabled(false), V::changeAudibleBars(1), V::changeInaudibleBars(0)}},
        {K::audibleBars, "3", {V::changeRandomAudibleBarsEnabled(false), V::changeAudibleBars(3)}},
        {K::inaudibleBars, "2", {V::changeRandomAudibleBarsEnabled(false), V::changeInaudibleBars(2)}},
        {K::tempoAlteration, "None", {V::changeTempoAlteration(0.0f)}},
        {K::tempoAlteration, "-2.5", {V::changeTempoAlteration(-2.5f)}},
        {K::tempoAlterationBars, "1", {V::changeTempoAlterationBars(1)}},
        {K::countoff, "NONE", {V::changeCountoff(0)}},
        {K::countoff, "2", {V::changeCountoff(2)}},
        {K::metronomeTimer, "2:30", {V::changeMetronomeTimer(150)}},
        {K::metronomeTimer, "1:00:00", {V::changeMetronomeTimer(3600)}},
        {K::metronomeTimer, "90", {V::changeMetronomeTimer(90)}},
        {K::metronomeTimer, "None", {V::changeMetronomeTimer(0)}},
        {K::metronomeTimer, "1:2:3:4", {V::changeMetronomeTimer(64)}},
        {K::metronomeTimer, "60:00:00", {V::changeMetronomeTimer(216000)}},
    };
    for (const AcceptedCase& c : cases) {
        // The trace names the kind and quotes the text, so a failing row shows the exact input,
        // spaces included.
        SCOPED_TRACE(describe(c.kind) + " \"" + c.text + "\"");
        const StepperEntryResult result = stepper::parseEntry(c.kind, c.text);
        EXPECT_EQ(result.outcome, Outcome::accepted);
        EXPECT_EQ(describeAll(result.values), describeAll(c.values));
    }
}

// One refused entry. The outcome tells whether the kind rejects the text or silently ignores it.
struct RefusedCase {
    K kind;
    std::string text;
    Outcome outcome;
};

TEST(StepperEntry, RefusedTextsAreRejectedOrIgnoredAsTheKindSays)
{
    // Tempo takes only plain decimals from 0.5 to 500, so exponent, hex, comma, a leading space
    // and nan or inf are all rejected. An audible percentage above 100, or "%" alone, is ignored
    // rather than rejected. So is a timer above 60 hours, even one whose hour piece is the largest
    // 64-bit value. Casing matters per kind: countoff accepts "NONE" above, while tempoAlteration
    // rejects "none".
    const std::vector<RefusedCase> cases = {
        {K::tempo, "0", Outcome::rejected},
        {K::tempo, "501", Outcome::rejected},
        {K::tempo, "nan", Outcome::rejected},
        {K::tempo, "inf", Outcome::rejected},
        {K::tempo, "1e2", Outcome::rejected},
        {K::tempo, "0x10", Outcome::rejected},
        {K::tempo, "1,5", Outcome::rejected},
        {K::tempo, " 90", Outcome::rejected},
        {K::tempo, ".", Outcome::rejected},
        {K::timeSignature, "4/", Outcome::rejected},
        {K::timeSignature, "/4", Outcome::rejected},
        {K::timeSignature, "a", Outcome::rejected},
        {K::timeSignature, "4+", Outcome::rejected},
        // Beat counts and note values outside 1-199 cannot be held by the meter.
        {K::timeSignature, "4/0", Outcome::rejected},
        {K::timeSignature, "0", Outcome::rejected},
        {K::timeSignature, "-3/4", Outcome::rejected},
        {K::timeSignature, "200/4", Outcome::rejected},
        // Parts in range, but a bar longer than the longest one (199 beats).
        {K::timeSignature, "100+100", Outcome::rejected},
        {K::timeSignature, "199/4+1/8", Outcome::rejected},
        {K::timeSignature, "3/4+5/-8", Outcome::rejected},
        {K::downbeatEvery, "-1", Outcome::rejected},
        {K::downbeatEvery, "1.5", Outcome::rejected},
        {K::downbeatEvery, "99999999999999999999", Outcome::rejected},
        {K::repeatBar, "0", Outcome::rejected},
        {K::audibleBars, "150%", Outcome::ignored},
        {K::audibleBars, "%", Outcome::ignored},
        {K::inaudibleBars, "All", Outcome::rejected},
        {K::audibleBars, "x", Outcome::rejected},
        {K::tempoAlteration, "none", Outcome::rejected},
        {K::tempoAlteration, "-inf", Outcome::rejected},
        {K::tempoAlteration, "NaN", Outcome::rejected},
        {K::tempoAlteration, "2e1", Outcome::rejected},
        {K::tempoAlteration, "1" + std::string(40, '0'), Outcome::rejected},
        {K::tempoAlterationBars, "0", Outcome::rejected},
        {K::countoff, "-2", Outcome::rejected},
        {K::metronomeTimer, "61:00:00", Outcome::ignored},
        {K::metronomeTimer, "ab:cd", Outcome::rejected},
        {K::metronomeTimer, "abc", Outcome::rejected},
        {K::metronomeTimer, ":", Outcome::rejected},
        // Pieces near the 64-bit limit must not wrap around into range.
        {K::metronomeTimer, "9223372036854775807:00:00", Outcome::ignored},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(describe(c.kind) + " \"" + c.text + "\"");
        const StepperEntryResult result = stepper::parseEntry(c.kind, c.text);
        EXPECT_EQ(result.outcome, c.outcome);
        // Whether a text is rejected or ignored, it must produce no actions at all.
        EXPECT_TRUE(result.values.empty());
    }
}

// Only tempo asks with the number pad. Every other kind in controlsStripOrder asks with numbers
// and punctuation, because its texts need separators such as "/", "+", ":" or "%".
TEST(StepperEntry, EachKindAsksWithItsOwnTextsAndKeyboard)
{
    EXPECT_EQ(stepper::entry(K::tempo).keyboardType, KeyboardType::numberPad);
    EXPECT_EQ(stepper::entry(K::tempo).rejectionMessage, "Please enter a number between 1-500");
    EXPECT_EQ(stepper::entry(K::timeSignature).rejectionMessage, "Please enter valid numbers between 0 and 200");
    EXPECT_EQ(stepper::entry(K::metronomeTimer).message, "Metronome timer (minutes:seconds)");
    for (K kind : controlsStripOrder) {
        if (kind != K::tempo) {
            EXPECT_EQ(stepper::entry(kind).keyboardType, KeyboardType::numbersAndPunctuation) << describe(kind);
        }
    }
}

// Each call gives the step for tick 1 to 10 of a hold with a base step of ±10. The timer keeps the
// base for ticks 1–3, gives ±60 for ticks 4–8 and ±300 from tick 9, with the sign of the base.
// Tempo keeps 10 on every tick.
TEST(StepperHold, TimerStepsGrowAndOtherKindsKeepTheirStep)
{
    std::vector<std::int64_t> timerUp;
    std::vector<std::int64_t> timerDown;
    std::vector<std::int64_t> tempoUp;
    for (std::int64_t tick = 1; tick <= 10; ++tick) {
        timerUp.push_back(stepper::holdStep(K::metronomeTimer, 10, tick));
        timerDown.push_back(stepper::holdStep(K::metronomeTimer, -10, tick));
        tempoUp.push_back(stepper::holdStep(K::tempo, 10, tick));
    }
    EXPECT_EQ(timerUp, (std::vector<std::int64_t>{10, 10, 10, 60, 60, 60, 60, 60, 300, 300}));
    EXPECT_EQ(timerDown, (std::vector<std::int64_t>{-10, -10, -10, -60, -60, -60, -60, -60, -300, -300}));
    EXPECT_EQ(tempoUp, std::vector<std::int64_t>(10, 10));
    // A held tempoAlteration button repeats, and a held countoff button does not.
    EXPECT_TRUE(stepper::holdRepeats(K::tempoAlteration));
    EXPECT_FALSE(stepper::holdRepeats(K::countoff));
}

// Reads valueText for every kind in controlsStripOrder, giving one string per strip position.
std::vector<std::string> stripTexts(const Metronome& metronome, const MetronomeState& state)
{
    std::vector<std::string> texts;
    for (K kind : controlsStripOrder)
        texts.push_back(stepper::valueText(kind, metronome, state));
    return texts;
}

// In strip order the positions are tempo, time signature, audible bars, inaudible bars, downbeat
// every, repeat bar, tempo alteration, alteration bars, countoff and timer. The default repeatBar
// shows "1" because the stored value is one less than the shown one.
TEST(StepperValueText, DefaultMetronomeReadsInStripOrder)
{
    EXPECT_EQ(stripTexts(Metronome(), MetronomeState()),
              (std::vector<std::string>{"80", "4/4", "All", "0", "1", "1", "None", "1", "None", "None"}));
}

// In random mode with a probability of 70, the audible control shows "70%" and the inaudible one
// shows the rest, "30%". A stored repeatForBars of 3 shows "4". The timer shows 300 − 61 = 239 s
// as "3:59".
TEST(StepperValueText, BusyMetronomeReadsInStripOrder)
{
    Metronome metronome;
    metronome.setTempo(92.5);
    metronome.setTimeSignatureNumerators({3, 5});
    metronome.setTimeSignatureDenominators({4, 8});
    metronome.randomAudibleBars = true;
    metronome.audibleBarsProbability = 70;
    metronome.downbeatEvery = 2;
    metronome.repeatForBars = 3;
    metronome.tempoVariationIncrement = -1.25f;
    metronome.tempoVariationBarsBetweenIncrements = 4;
    metronome.countoffLength = 2;
    metronome.metronomeTimerInSeconds = 300;
    MetronomeState state;
    state.metronomePlayedForTimeInSeconds = 61;
    EXPECT_EQ(stripTexts(metronome, state), (std::vector<std::string>{"92.5", metronome.timeSignatureString(), "70%",
                                                                      "30%", "2", "4", "-1.25", "4", "2", "3:59"}));
}

TEST(StepperValueText, SmallerCasesOfEachRule)
{
    struct Case {
        float alteration;
        std::string text;
    };
    // A positive whole alteration shows a "+" and no decimals ("+2"). A negative whole one keeps
    // ".0" ("-2.0"). Fractions keep their digits with a sign either way.
    for (const Case& c : std::vector<Case>{{2.0f, "+2"}, {2.5f, "+2.5"}, {-2.0f, "-2.0"}, {-0.5f, "-0.5"}}) {
        Metronome metronome;
        metronome.tempoVariationIncrement = c.alteration;
        EXPECT_EQ(stepper::valueText(K::tempoAlteration, metronome, {}), c.text);
    }
    Metronome metronome;
    metronome.setTempo(120.0);
    EXPECT_EQ(stepper::valueText(K::tempo, metronome, {}), "120");
    // Inaudible bars are set before audible bars. With random bars off, the audible control then
    // shows the audible count alone, "3".
    metronome.setTotalInaudibleBars(2);
    metronome.setTotalAudibleBars(3);
    EXPECT_EQ(stepper::valueText(K::audibleBars, metronome, {}), "3");
    metronome.randomAudibleBars = true;
    // A probability of 0 shows "0%" on the audible control and the complement, "100%", on the
    // inaudible one.
    metronome.audibleBarsProbability = 0;
    EXPECT_EQ(stepper::valueText(K::audibleBars, metronome, {}), "0%");
    EXPECT_EQ(stepper::valueText(K::inaudibleBars, metronome, {}), "100%");
}

// The timer shows the time left, timer minus played, as m:ss. It stops at "0:00" once played
// reaches or passes the timer. A timer of zero or below shows "None".
TEST(StepperValueText, TimerShowsWhatRemainsAndNeverANegativeTime)
{
    struct Case {
        std::int64_t timer;
        std::int64_t played;
        std::string text;
    };
    for (const Case& c : std::vector<Case>{{300, 0, "5:00"},
                                           {300, 61, "3:59"},
                                           {300, 300, "0:00"},
                                           {300, 301, "0:00"},
                                           {300, 5000, "0:00"},
                                           {0, 10, "None"},
                                           {-5, 0, "None"}}) {
        Metronome metronome;
        metronome.metronomeTimerInSeconds = c.timer;
        MetronomeState state;
        state.metronomePlayedForTimeInSeconds = c.played;
        EXPECT_EQ(stepper::valueText(K::metronomeTimer, metronome, state), c.text) << c.timer << " " << c.played;
    }
}

// Each row is width × height, column count, then the expected column width, capacity, scrolling
// and spacing. Columns are 80 wide only below a height of 120 (119.9 gives 80, 120 gives 40).
// Where the columns fit, spacing is the space left over divided among count + 1 gaps. For example,
// 400 wide with 5 columns of 40 gives 200/6, and 400 wide with 1 column of 80 gives 320/2 = 160.
TEST(SubdivisionRowLayoutTable, ColumnWidthCapacityScrollingAndSpacing)
{
    struct Case {
        double width, height;
        std::int64_t count;
        double columnWidth;
        std::int64_t capacity;
        bool scrolls;
        double spacing;
    };
    const std::vector<Case> cases = {
        {400, 200, 5, 40, 8, false, 200.0 / 6}, {400, 100, 3, 80, 3, true, 40},   {400, 100, 4, 80, 3, true, 120},
        {150, 200, 1, 40, 1, true, 110.0 / 2},  {100, 200, 0, 40, 0, true, 100},  {100, 200, 2, 40, 0, true, 60},
        {400, 119.9, 1, 80, 3, false, 160},     {400, 120, 1, 40, 8, false, 180},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " n=" + std::to_string(c.count));
        const SubdivisionRowLayout layout = subdivisionRowLayout(c.width, c.height, c.count);
        EXPECT_EQ(layout.columnWidth, c.columnWidth);
        // sideBySide is expected exactly when the columns are 80 wide.
        EXPECT_EQ(layout.sideBySide, c.columnWidth == 80);
        EXPECT_EQ(layout.capacity, c.capacity);
        EXPECT_EQ(layout.scrolls, c.scrolls);
        // Spacing is a quotient such as 200/6, so it is compared within a tolerance, not exactly.
        EXPECT_NEAR(layout.spacing, c.spacing, 1e-9);
    }
}

// The page is offset/width rounded half away from zero. 585/390 = 1.5 gives 2, 194/390 gives 0,
// and 195/390 = 0.5 gives 1. A width of 0 gives page 0, not a division by zero.
TEST(PagedStrip, RestingOffsetGivesThePageHalvesAwayFromZero)
{
    struct Case {
        double offset, width;
        std::int64_t page;
    };
    for (const Case& c :
         std::vector<Case>{{585, 390, 2}, {780, 390, 2}, {100, 0, 0}, {194, 390, 0}, {195, 390, 1}, {1560, 390, 4}})
        EXPECT_EQ(pageForOffset(c.offset, c.width), c.page) << c.offset << "/" << c.width;
}

} // namespace
} // namespace tactivo
