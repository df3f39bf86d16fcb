/*
 * Tests the subdivision enumeration and its fraction type. It covers each case's display text and
 * fraction, exact text lookup, and that two cases sharing a fraction stay distinct values. It also
 * checks the fixed common list, and that fraction equality compares numerator and denominator as
 * written. Lookup and the common list are checked from both sides: what is found and what is
 * refused or left out.
 */
#include "app/editors/CommonSubdivisions.h"
#include "app/editors/SubdivisionFraction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace tactivo {
namespace {

TEST(CommonSubdivisions, EveryCaseHasItsTextAndUnreducedFraction)
{
    struct Case {
        CommonSubdivisions value;
        std::string rawValue;
        SubdivisionFraction fraction;
    };
    // Fractions are kept as listed, never reduced, and Quarter and Every beat both hold {1, 1}.
    const std::vector<Case> cases = {
        {CommonSubdivisions::Quarter, "Quarter", {1, 1}},
        {CommonSubdivisions::Eighth, "Eighth", {2, 1}},
        {CommonSubdivisions::Sixteenth, "Sixteenth", {4, 1}},
        {CommonSubdivisions::QuarterTriplet, "Quarter triplet", {3, 2}},
        {CommonSubdivisions::EighthTriplet, "Eighth triplet", {3, 1}},
        {CommonSubdivisions::Half, "Half", {1, 2}},
        {CommonSubdivisions::Whole, "Whole", {1, 4}},
        {CommonSubdivisions::DottedQuarter, "Dotted quarter", {2, 3}},
        {CommonSubdivisions::DottedEighth, "Dotted eighth", {4, 3}},
        {CommonSubdivisions::DottedHalf, "Dotted half", {1, 3}},
        {CommonSubdivisions::EveryBeat, "Every beat", {1, 1}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.rawValue);
        EXPECT_EQ(test.value.rawValue(), test.rawValue);
        EXPECT_EQ(test.value.fraction(), test.fraction);
        // Each raw text leads back to its own case, Every beat included.
        EXPECT_EQ(CommonSubdivisions::fromRawValue(test.rawValue), std::optional(test.value));
    }
}

TEST(CommonSubdivisions, RawValueLookUpIsExact)
{
    // Lookup refuses any change of letter case, spacing or word joining, and any text that matches
    // no case.
    const std::vector<std::string> refused = {
        "quarter triplet",  "Quarter Triplet",  "QUARTER TRIPLET", " Quarter triplet",
        "Quarter triplet ", "Quarter  triplet", "QuarterTriplet",  "",
        "every beat",
    };
    for (const std::string& text : refused)
        EXPECT_EQ(CommonSubdivisions::fromRawValue(text), std::nullopt) << '"' << text << '"';
    EXPECT_EQ(CommonSubdivisions::fromRawValue("Quarter triplet"),
              std::optional(CommonSubdivisions(CommonSubdivisions::QuarterTriplet)));
    EXPECT_EQ(CommonSubdivisions::fromRawValue("Every beat"),
              std::optional(CommonSubdivisions(CommonSubdivisions::EveryBeat)));
}

TEST(CommonSubdivisions, QuarterAndEveryBeatShareAFractionButStayApart)
{
    const CommonSubdivisions quarter = CommonSubdivisions::Quarter;
    const CommonSubdivisions everyBeat = CommonSubdivisions::EveryBeat;
    EXPECT_EQ(quarter.fraction(), everyBeat.fraction());
    EXPECT_NE(quarter, everyBeat);
    // Quarter listed twice collapses to one entry, while Every beat stays a second entry despite
    // the equal fraction.
    const std::unordered_set<CommonSubdivisions> set = {quarter, everyBeat, quarter};
    EXPECT_EQ(set.size(), 2u);
}

TEST(CommonSubdivisions, CommonListIsTheFirstTenInOrder)
{
    const std::vector<CommonSubdivisions>& list = CommonSubdivisions::commonList();
    ASSERT_EQ(list.size(), 10u);
    for (std::size_t index = 0; index < list.size(); ++index)
        EXPECT_EQ(list[index].value(), static_cast<CommonSubdivisions::Case>(index));
    EXPECT_EQ(std::find(list.begin(), list.end(), CommonSubdivisions(CommonSubdivisions::EveryBeat)), list.end());
    // The same address on every call: the list is built once and returned by reference.
    EXPECT_EQ(&list, &CommonSubdivisions::commonList()); // made once
}

TEST(SubdivisionFraction, EqualityComparesBothFieldsWithoutReducing)
{
    EXPECT_NE((SubdivisionFraction{2, 4}), (SubdivisionFraction{1, 2}));
    EXPECT_NE((SubdivisionFraction{2, 2}), (SubdivisionFraction{1, 1}));
    EXPECT_NE((SubdivisionFraction{3, 2}), (SubdivisionFraction{2, 3}));
    EXPECT_EQ((SubdivisionFraction{3, 2}), (SubdivisionFraction{3, 2}));
    // {2, 4} repeats and collapses, while {1, 2} and {4, 2} stay separate, giving 3.
    const std::unordered_set<SubdivisionFraction> set = {{2, 4}, {1, 2}, {2, 4}, {4, 2}};
    EXPECT_EQ(set.size(), 3u);
}

} // namespace
} // namespace tactivo
