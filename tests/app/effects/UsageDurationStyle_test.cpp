/*
 * Checks formatUsageDuration, which rounds seconds to whole minutes and writes them in compact,
 * abbreviated or spelled-out style. From 60 minutes up, the text splits into hours and minutes.
 * The parameterized table covers half-minute rounding, the carry from 59.5 minutes into an hour,
 * negative input and NaN. A separate test passes values far beyond any integer minute count.
 */
#include "app/effects/UsageDurationStyle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tactivo {
namespace {

struct DurationCase {
    double seconds;
    UsageDurationStyle style;
    const char* text;
};

class UsageDurationFormatting : public ::testing::TestWithParam<DurationCase> { };

TEST_P(UsageDurationFormatting, WritesWholeMinutes)
{
    EXPECT_EQ(formatUsageDuration(GetParam().seconds, GetParam().style), GetParam().text);
}

// The half-minute cases show round-half-to-even. 30 s is 0.5 min and gives 0m, 90 s is 1.5 and
// gives 2m, and 150 s is 2.5 and also gives 2m. A negative input puts the sign on both parts, and
// NaN reads as 0m.
INSTANTIATE_TEST_SUITE_P(
    Cases, UsageDurationFormatting,
    ::testing::Values(DurationCase{30, UsageDurationStyle::compact, "0m"}, // half a minute rounds to even
                      DurationCase{90, UsageDurationStyle::compact, "2m"},
                      DurationCase{150, UsageDurationStyle::compact, "2m"},
                      DurationCase{3540, UsageDurationStyle::compact, "59m"},
                      DurationCase{3570, UsageDurationStyle::compact, "1h 0m"}, // 59.5 minutes round to 60
                      DurationCase{3600, UsageDurationStyle::compact, "1h 0m"},
                      DurationCase{5400, UsageDurationStyle::abbreviated, "1hr 30 min"},
                      DurationCase{1800, UsageDurationStyle::abbreviated, "30 min"},
                      DurationCase{7260, UsageDurationStyle::spelledOut, "2 hour 1 minute"},
                      DurationCase{60, UsageDurationStyle::spelledOut, "1 minute"},
                      DurationCase{-5400, UsageDurationStyle::compact, "-1h -30m"},
                      DurationCase{std::numeric_limits<double>::quiet_NaN(), UsageDurationStyle::compact, "0m"}));

// Infinity must still produce some text, and 1e30 seconds must still end in the minute unit rather
// than in overflow garbage.
TEST(UsageDurationFormatting, HugeValuesDoNotOverflow)
{
    EXPECT_FALSE(formatUsageDuration(std::numeric_limits<double>::infinity(), UsageDurationStyle::compact).empty());
    EXPECT_EQ(formatUsageDuration(1e30, UsageDurationStyle::compact).back(), 'm');
}

} // namespace
} // namespace tactivo
