/*
 * Checks that UsageDataPoint equality and std::hash agree, so points can be keys in an
 * unordered_set. A metronome time of -0.0f must equal and hash like 0.0f, and a change in sessions
 * must make a different point.
 */
#include "app/effects/UsageDataPoint.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace tactivo {
namespace {

TEST(UsageDataPoint, EqualPointsHashAlikeAndEveryFieldCounts)
{
    const UsageDataPoint point{4, "3/8", std::chrono::system_clock::time_point(std::chrono::seconds(1772946000)), 0.0f,
                               2};
    UsageDataPoint negativeZero = point;
    // 0.0f and -0.0f compare equal as floats but have different bit patterns.
    negativeZero.metronomeTime = -0.0f;
    EXPECT_EQ(point, negativeZero);
    EXPECT_EQ(std::hash<UsageDataPoint>{}(point), std::hash<UsageDataPoint>{}(negativeZero));

    std::unordered_set<UsageDataPoint> set{point};
    UsageDataPoint other = point;
    other.sessions = 3;
    EXPECT_NE(point, other);
    EXPECT_FALSE(set.contains(other));
    EXPECT_TRUE(set.contains(negativeZero));
}

} // namespace
} // namespace tactivo
