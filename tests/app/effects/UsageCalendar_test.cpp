/*
 * Checks how UsageCalendar turns moments into local-day keys, counts and adds calendar days, and
 * writes day labels for a locale and time zone. The hard cases are daylight-saving days of 23 and
 * 25 hours. A parameterized suite takes zone, moment and expected key triples. The other tests
 * build calendars for a fixed zone, and pass in a clock where "today" matters.
 */
#include "app/effects/UsageCalendar.h"
#include "tests/app/effects/UsageTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tactivo {
namespace {

using TimePoint = UsageCalendar::TimePoint;

// Wraps UsageCalendar::timePoint so that every case can be written as plain epoch seconds.
TimePoint at(std::int64_t seconds)
{
    return UsageCalendar::timePoint(seconds);
}

// Local midnights in New York around the 2026 daylight-saving changes.
using testing::march10;
using testing::march11;
using testing::march7;
using testing::march8;
using testing::march9;
constexpr std::int64_t november1 = 1793505600; // 25 hours long
// This midnight is 90000 seconds after november1, one hour more than a plain day, so a fixed
// 86400-second step from november1 would stop an hour short of it.
constexpr std::int64_t november2 = 1793595600;

// A case is a zone name, a moment in epoch seconds, and the expected key: the epoch second at
// which that moment's local day began.
struct DayKeyCase {
    const char* zone;
    std::int64_t moment;
    std::int64_t key;
};

class DayKeys : public ::testing::TestWithParam<DayKeyCase> { };

TEST_P(DayKeys, AreTheLocalDaysStart)
{
    const UsageCalendar calendar("en_US", GetParam().zone);
    EXPECT_EQ(calendar.dayKey(at(GetParam().moment)), GetParam().key);
}

// Boundary pairs check that a day's first second belongs to it and the second before belongs to
// the day before. The Etc/UTC case puts second -1 in the day that starts at -86400, so keys round
// down even before the epoch.
INSTANTIATE_TEST_SUITE_P(
    Zones, DayKeys,
    ::testing::Values(DayKeyCase{"America/New_York", 1772985600, march8}, // noon on the short day
                      DayKeyCase{"America/New_York", march8, march8},
                      DayKeyCase{"America/New_York", march8 - 1, march7},
                      DayKeyCase{"America/New_York", november2 - 1, november1}, // last second of the long day
                      DayKeyCase{"America/New_York", november2, november2},
                      // Clocks went forward at midnight: that day began at 01:00.
                      DayKeyCase{"America/Sao_Paulo", 1541350800, 1541300400},
                      DayKeyCase{"Asia/Tokyo", 1772981999, 1772895600}, DayKeyCase{"Etc/UTC", -1, -86400}));

TEST(UsageCalendar, TodayComesFromItsClock)
{
    // The clock returns 23:30 on march11, half an hour before the next midnight, so today is still
    // march11.
    const UsageCalendar calendar("en_US", "America/New_York", [] { return at(march11 + 23 * 3600 + 1800); });
    EXPECT_EQ(calendar.todayKey(), march11);
}

TEST(UsageCalendar, CountsCalendarDaysAcrossDaylightSavingChanges)
{
    const UsageCalendar calendar("en_US", "America/New_York");
    // march7 to march11 includes the 23-hour day and still counts as 4 calendar days. Swapping the
    // ends gives -4.
    EXPECT_EQ(calendar.daysBetween(at(march7), at(march11)), 4);
    EXPECT_EQ(calendar.daysBetween(at(march8), at(march9)), 1);
    EXPECT_EQ(calendar.daysBetween(at(november1), at(november2)), 1);
    EXPECT_EQ(calendar.daysBetween(at(march11), at(march7)), -4);
}

TEST(UsageCalendar, AddedDaysLandOnLocalMidnights)
{
    const UsageCalendar calendar("en_US", "America/New_York");
    const std::vector<std::int64_t> expected = {march8, march9, march10, march11};
    // Each step of k days from march7 must land exactly on a local midnight, including the steps
    // that cross the 23-hour day.
    for (std::int64_t k = 1; k <= 4; ++k)
        EXPECT_EQ(calendar.addingDays(at(march7), k), at(expected[k - 1])) << k;
    EXPECT_EQ(calendar.addingDays(at(november1), 1), at(november2));
}

TEST(UsageCalendar, DayLabelsFollowTheLocale)
{
    struct Case {
        const char* locale;
        const char* label;
    };
    // The same moment is formatted with the "Md" skeleton, and each locale sets its own order of
    // day and month and its own separators.
    for (const Case& c : {Case{"en_US", "3/8"}, Case{"de_DE", "8.3."}, Case{"en_GB", "08/03"}}) {
        const UsageCalendar calendar(c.locale, "America/New_York");
        EXPECT_EQ(calendar.formatter("Md")(at(march8)), c.label) << c.locale;
    }
    // The same moment is a different day in another zone.
    EXPECT_EQ(UsageCalendar("en_US", "Asia/Tokyo").formatter("Md")(at(march8 - 3600)), "3/8");
    EXPECT_EQ(UsageCalendar("en_US", "America/Los_Angeles").formatter("Md")(at(march8)), "3/7");
}

} // namespace
} // namespace tactivo
