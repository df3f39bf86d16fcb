/*
 * Exercises TimeSignatureScreenViewModel without a screen. It covers how the model chooses common
 * or custom mode from the metronome's numerator and denominator lists, how picker rows map to
 * fractions through the choice tables, how segments are added, removed and moved, and what done
 * and cancel dispatch. It also checks that every change is announced to observers. Sends are
 * captured by a RecordingDispatch and compared as description strings built by change and dismiss.
 * Each case builds its own model, so no state carries between cases.
 */
#include "app/editors/TimeSignatureScreenViewModel.h"

#include "tests/app/editors/RecordingDispatch.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace tactivo {
namespace {

using Mode = TimeSignatureScreenViewModel::Mode;
using Segments = std::vector<SubdivisionFraction>;
using Integers = std::vector<std::int64_t>;

const std::string dismiss = "route(type: dismiss)";

// Builds the description of the time-signature change action from comma-separated lists, for
// example change("3, 2", "4, 8") for the compound 3/4 plus 2/8.
std::string change(const std::string& numerators, const std::string& denominators)
{
    return "upDownValueEntered(type: upDown, upDownType: changeTimeSignature(ts: [" + numerators +
           "], denominators: [" + denominators + "]))";
}

// Calls done on a fresh recording and returns the descriptions in the order they were sent. The
// model is const here, so done only reads it.
std::vector<std::string> doneSends(const TimeSignatureScreenViewModel& model)
{
    testing::RecordingDispatch recording;
    model.done(recording.function());
    return recording.descriptions;
}

TEST(TimeSignatureScreenViewModel, OpensFromTheMetronomesLists)
{
    struct Case {
        std::string name;
        Integers numerators;
        Integers denominators;
        Mode mode;
        SubdivisionFraction selected;
        Segments custom;
    };
    std::vector<Case> cases;
    // Each common signature, opened alone, reopens in common mode with that signature selected and
    // also seeded as the single custom segment.
    for (const SubdivisionFraction& common : TimeSignatureScreenViewModel::commonTimeSignatures()) {
        cases.push_back({std::to_string(common.numerator) + "/" + std::to_string(common.denominator),
                         {common.numerator},
                         {common.denominator},
                         Mode::common,
                         common,
                         {common}});
    }
    // Pairs are formed only up to the shorter list, so the extra 5 numerator and the extra 4
    // denominator are dropped. That is why {6}, {8, 4} becomes the single common 6/8. Whenever the
    // mode is custom, the selection falls back to 4/4.
    const std::vector<Case> others = {
        {"uncommon 5/4", {5}, {4}, Mode::custom, {4, 4}, {{5, 4}}},
        {"4/2 reversed common", {4}, {2}, Mode::custom, {4, 4}, {{4, 2}}},
        {"compound 3/4 2/8", {3, 2}, {4, 8}, Mode::custom, {4, 4}, {{3, 4}, {2, 8}}},
        {"two equal common segments", {4, 4}, {4, 4}, Mode::custom, {4, 4}, {{4, 4}, {4, 4}}},
        {"more numerators", {3, 2, 5}, {4, 8}, Mode::custom, {4, 4}, {{3, 4}, {2, 8}}},
        {"more denominators pairing one common", {6}, {8, 4}, Mode::common, {6, 8}, {{6, 8}}},
        {"no numerator", {}, {4}, Mode::custom, {4, 4}, {}},
        {"no segment", {}, {}, Mode::custom, {4, 4}, {}},
    };
    cases.insert(cases.end(), others.begin(), others.end());
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const TimeSignatureScreenViewModel model(test.numerators, test.denominators);
        EXPECT_EQ(model.mode(), test.mode);
        EXPECT_EQ(model.editMode(), test.mode == Mode::custom ? TimeSignatureScreenViewModel::EditMode::active
                                                              : TimeSignatureScreenViewModel::EditMode::inactive);
        EXPECT_EQ(model.selectedTimeSignature(), test.selected);
        EXPECT_EQ(model.customSegments(), test.custom);
        // The add-segment picker opens on rows 3 and 1 in every case. In the choice tables those
        // rows read 4 and 4.
        EXPECT_EQ(model.addSegmentBinding(), (std::vector<int>{3, 1}));
        // Finishing is refused only in custom mode with no segments, as in the no numerator and no
        // segment cases.
        EXPECT_EQ(model.canFinish(), !(test.mode == Mode::custom && test.custom.empty()));
    }
}

TEST(TimeSignatureScreenViewModel, TheChoiceTablesMapRowsToValuesThroughTheLists)
{
    const auto& numerators = TimeSignatureScreenViewModel::numeratorChoices();
    const auto& denominators = TimeSignatureScreenViewModel::denominatorChoices();
    // Numerator rows run from 1 to 100. Denominator rows start with 2, 4, 8 and 16, then run from
    // 1 to 100, so 2, 4, 8 and 16 each appear twice.
    ASSERT_EQ(numerators.size(), 100u);
    ASSERT_EQ(denominators.size(), 104u);
    EXPECT_EQ(numerators.front(), "1");
    EXPECT_EQ(numerators.back(), "100");
    EXPECT_EQ(std::vector<std::string>(denominators.begin(), denominators.begin() + 6),
              (std::vector<std::string>{"2", "4", "8", "16", "1", "2"}));
    EXPECT_EQ(denominators.back(), "100");
}

TEST(TimeSignatureScreenViewModel, AddSegmentAppendsWhatTheChosenRowsRead)
{
    struct Case {
        std::string name;
        std::vector<int> rows;
        SubdivisionFraction added;
    };
    // Rows index the choice tables. Denominator row 4 is the first plain 1, row 7 is the second 4
    // (after the four leading rows come 1, 2, 3, 4), and row 19 is the second 16. Each adds the
    // same fraction the leading rows would.
    const std::vector<Case> cases = {
        {"initial rows", {3, 1}, {4, 4}},
        {"7 over 16", {6, 3}, {7, 16}},
        {"first plain denominator row", {3, 4}, {4, 1}},
        {"the repeated 4 further down", {2, 7}, {3, 4}},
        {"the repeated 16 further down", {2, 19}, {3, 16}},
        {"largest", {99, 103}, {100, 100}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        TimeSignatureScreenViewModel model({3}, {4});
        model.setMode(Mode::custom);
        model.setAddSegmentBinding(test.rows);
        model.addSegment();
        // The new segment is appended after the 3/4 the model opened with.
        EXPECT_EQ(model.customSegments(), (Segments{{3, 4}, test.added}));
        // The picker opens on the pair just added.
        EXPECT_EQ(model.addSegmentBinding(), test.rows);
        // Equal segments are kept side by side.
        model.addSegment();
        EXPECT_EQ(model.customSegments(), (Segments{{3, 4}, test.added, test.added}));
    }
}

TEST(TimeSignatureScreenViewModel, DeletesActOnPositionsAndTheLastOneSwitchesToCommon)
{
    TimeSignatureScreenViewModel model({4, 3, 4}, {4, 8, 4});
    // A selection made while in custom mode is kept. Once the last segment is gone, it is what
    // done sends.
    model.setSelectedTimeSignature({9, 8});
    // Deletion is by position, so offset 2 drops the second 4/4 and leaves the first, equal one in
    // place.
    model.removeSegments({2});
    EXPECT_EQ(model.customSegments(), (Segments{{4, 4}, {3, 8}}));
    model.removeSegments({0});
    EXPECT_EQ(model.customSegments(), (Segments{{3, 8}}));
    EXPECT_EQ(model.mode(), Mode::custom);
    // Removing the last segment flips the mode to common, which makes finishing allowed again.
    model.removeSegments({0});
    EXPECT_TRUE(model.customSegments().empty());
    EXPECT_EQ(model.mode(), Mode::common);
    EXPECT_TRUE(model.canFinish());
    EXPECT_EQ(doneSends(model), (std::vector<std::string>{change("9", "8"), dismiss}));

    TimeSignatureScreenViewModel several({1, 2, 3, 4}, {4, 4, 4, 4});
    // All offsets in one call refer to positions before any removal. Offsets 0 and 2 drop 1/4 and
    // 3/4, leaving 2/4 and 4/4.
    several.removeSegments({0, 2});
    EXPECT_EQ(several.customSegments(), (Segments{{2, 4}, {4, 4}}));
    several.removeSegments({0, 1});
    EXPECT_EQ(several.mode(), Mode::common);
}

TEST(TimeSignatureScreenViewModel, DoneIsRefusedWhileTheSegmentsHoldMoreBeatsThanABar)
{
    // 100/4 is not a common signature, so the model opens in custom mode with one segment.
    TimeSignatureScreenViewModel model({100}, {4});
    ASSERT_EQ(model.mode(), Mode::custom);
    EXPECT_TRUE(model.canFinish()) << "100/4";
    // Rows of the picker: numerator 99, denominator 4 (the top four come first).
    model.setAddSegmentBinding({98, 1});
    model.addSegment();
    EXPECT_TRUE(model.canFinish()) << "100/4 + 99/4: 199 beats, the longest bar";
    // Rows 0 and 1 read 1 and 4. Adding 1/4 takes the total to 200 quarter beats, one more than
    // the 199 accepted above.
    model.setAddSegmentBinding({0, 1});
    model.addSegment();
    EXPECT_FALSE(model.canFinish()) << "200 beats";
    // Removing the 1/4 at offset 2 brings the total back to 199.
    model.removeSegments({2});
    EXPECT_TRUE(model.canFinish());
    EXPECT_EQ(doneSends(model), (std::vector<std::string>{change("100, 99", "4, 4"), dismiss}));
}

TEST(TimeSignatureScreenViewModel, MovesCountTheDestinationBeforeTheRemoval)
{
    const SubdivisionFraction a{3, 4}, b{2, 8}, c{5, 16};
    struct Case {
        std::string name;
        std::set<std::size_t> offsets;
        std::size_t destination;
        Segments result;
    };
    // The destination is an insertion point counted before the moved segments leave the list.
    // Moving a to 3 puts it last, to 2 puts it after b, and to 1 leaves the order unchanged. With
    // offsets 0 and 2 moved to 1, a and c are inserted together ahead of b.
    const std::vector<Case> cases = {
        {"first to the end", {0}, 3, {b, c, a}},          {"first down one", {0}, 2, {b, a, c}},
        {"first onto itself", {0}, 1, {a, b, c}},         {"last to the top", {2}, 0, {c, a, b}},
        {"second to the top", {1}, 0, {b, a, c}},         {"second to the end", {1}, 3, {a, c, b}},
        {"first and last between", {0, 2}, 1, {a, c, b}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        TimeSignatureScreenViewModel model({3, 2, 5}, {4, 8, 16});
        model.moveSegments(test.offsets, test.destination);
        EXPECT_EQ(model.customSegments(), test.result);
    }
}

TEST(TimeSignatureScreenViewModel, DoneSendsTheSignatureOfTheModeAtThePressThenTheDismiss)
{
    struct Case {
        std::string name;
        Integers numerators;
        Integers denominators;
        std::function<void(TimeSignatureScreenViewModel&)> edit;
        std::vector<std::string> sent;
    };
    const auto nothing = [](TimeSignatureScreenViewModel&) {};
    // Done sends the mode active at the press: the single selected fraction in common mode, every
    // segment in order in custom mode. Switching modes keeps both the selection and the segments,
    // so the switches case appends the default 4/4 (picker rows 3 and 1) to 3/4 and 2/8. The
    // uncommon 5/4 switched to common sends the fallback 4/4.
    const std::vector<Case> cases = {
        {"common as opened", {6}, {8}, nothing, {change("6", "8"), dismiss}},
        {"compound as opened", {3, 2}, {4, 8}, nothing, {change("3, 2", "4, 8"), dismiss}},
        {"uncommon switched to common",
         {5},
         {4},
         [](auto& model) { model.setMode(Mode::common); },
         {change("4", "4"), dismiss}},
        {"common row pressed in custom",
         {3, 2},
         {4, 8},
         [](auto& model) {
             model.setMode(Mode::common);
             model.setSelectedTimeSignature({12, 8});
         },
         {change("12", "8"), dismiss}},
        {"both kept across switches",
         {3, 2},
         {4, 8},
         [](auto& model) {
             model.setMode(Mode::common);
             model.setSelectedTimeSignature({2, 2});
             model.setMode(Mode::custom);
             model.addSegment();
         },
         {change("3, 2, 4", "4, 8, 4"), dismiss}},
        {"second of three moved to the top",
         {3, 2, 5},
         {4, 8, 16},
         [](auto& model) { model.moveSegments({1}, 0); },
         {change("2, 3, 5", "8, 4, 16"), dismiss}},
        {"two equal segments added to none",
         {},
         {},
         [](auto& model) {
             model.addSegment();
             model.addSegment();
         },
         {change("4, 4", "4, 4"), dismiss}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        TimeSignatureScreenViewModel model(test.numerators, test.denominators);
        test.edit(model);
        EXPECT_EQ(doneSends(model), test.sent);
    }
}

TEST(TimeSignatureScreenViewModel, CancelSendsOnlyTheDismiss)
{
    testing::RecordingDispatch recording;
    // cancel is static and needs no model.
    TimeSignatureScreenViewModel::cancel(recording.function());
    EXPECT_EQ(recording.descriptions, std::vector<std::string>{dismiss});
}

TEST(TimeSignatureScreenViewModel, EveryChangeIsAnnouncedUntilTheSubscriptionEnds)
{
    TimeSignatureScreenViewModel model({3, 2}, {4, 8});
    int announced = 0;
    Mode seenMode = Mode::custom;
    // The observer reads the model inside the callback, so it records the state after each change,
    // not before it.
    auto subscription = model.observe([&] {
        ++announced;
        seenMode = model.mode();
    });
    model.setMode(Mode::common);
    EXPECT_EQ(seenMode, Mode::common); // announced after the change
    model.setSelectedTimeSignature({2, 4});
    model.setAddSegmentBinding({0, 0});
    model.addSegment();
    model.moveSegments({0}, 3);
    model.removeSegments({0});
    // Each of the six mutating calls announces exactly once, setAddSegmentBinding included.
    EXPECT_EQ(announced, 6);
    // After the subscription is cancelled, later changes reach no observer.
    subscription.cancel();
    model.setMode(Mode::custom);
    EXPECT_EQ(announced, 6);
}

} // namespace
} // namespace tactivo
