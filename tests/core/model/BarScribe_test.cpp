/*
 * Tests BarScribe keys and its record of them. A key built from a text and two integers must equal
 * the key of the comma-joined text. Each recorded key is held once, and a copy keeps its keys
 * after the original is cleared. Once the scribe holds capacity minus one keys it refuses new
 * ones, while lookups of held keys still answer.
 */
#include "core/model/BarScribe.h"

#include <string>

#include <gtest/gtest.h>

namespace tactivo {
namespace {

TEST(BarScribe, PartKeyEqualsTheKeyOfTheWholeText)
{
    EXPECT_EQ(BarScribe::key("E621E1F8-C36C-495A-93FC-0C247A3E6E5F", 3, 12),
              BarScribe::key("E621E1F8-C36C-495A-93FC-0C247A3E6E5F,3,12"));
    EXPECT_EQ(BarScribe::key("8th", -1, 0), BarScribe::key("8th,-1,0"));
    // The separators keep "a,12,3" and "a,1,23" apart.
    EXPECT_NE(BarScribe::key("a", 12, 3), BarScribe::key("a", 1, 23));
}

TEST(BarScribe, RecordsAndForgets)
{
    BarScribe scribe;
    EXPECT_FALSE(scribe.holds(BarScribe::key("a", 0, 0)));
    EXPECT_TRUE(scribe.record(BarScribe::key("a", 0, 0)));
    // Recording a key that is already held still returns true, and the size does not grow: it is 2
    // below, not 3.
    EXPECT_TRUE(scribe.record(BarScribe::key("a", 0, 0)));
    EXPECT_TRUE(scribe.record(BarScribe::key("b", 0, 0)));
    EXPECT_EQ(scribe.size(), 2u);
    EXPECT_TRUE(scribe.holds(BarScribe::key("a", 0, 0)));
    EXPECT_FALSE(scribe.holds(BarScribe::key("a", 0, 1)));

    BarScribe copy = scribe;
    scribe.clear();
    EXPECT_TRUE(scribe.empty());
    EXPECT_FALSE(scribe.holds(BarScribe::key("a", 0, 0)));
    EXPECT_TRUE(copy.holds(BarScribe::key("b", 0, 0)));
}

TEST(BarScribe, AFullScribeRefusesNewKeysButKeepsAnsweringLookups)
{
    BarScribe scribe;
    std::size_t recorded = 0;
    for (std::int64_t click = 0; click < 2000; ++click)
        recorded += scribe.record(BarScribe::key("layer", 0, click)) ? 1 : 0;
    // The loop offers 2000 distinct keys, but only capacity minus one are taken, so record returns
    // false for the rest.
    EXPECT_EQ(recorded, BarScribe::capacity - 1);
    EXPECT_EQ(scribe.size(), BarScribe::capacity - 1);
    EXPECT_TRUE(scribe.holds(BarScribe::key("layer", 0, 0)));
    EXPECT_FALSE(scribe.holds(BarScribe::key("other", 0, 0)));
}

} // namespace
} // namespace tactivo
