/*
 * Checks fillMissingDays and startOfToday against a FakeCalendar that fixes now, the time zone and
 * the locale. Each parameterised case turns its stored rows into points labelled by the same "Md"
 * formatter. It then compares the filled series point by point: id, label, date, seconds and
 * sessions. Filled days are expected with zero seconds and zero sessions, and stored rows with one
 * session. Two single tests cover local midnight under a zone offset and label order under a
 * German locale.
 */
#include "widget/DaySeries.h"

#include "widget/tests/WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <ostream>

namespace tactivo::glintpad {
namespace {

using namespace testing;

// A point as the test expects it: a stored row (its id) or a zero day (id = its date).
struct Expected {
    std::int64_t id;
    const char* label;
    const char* date;
    float seconds;
};

struct StoredRow {
    std::int64_t id;
    const char* date;
    float seconds;
};

struct DaySeriesCase {
    const char* name;
    const char* zone;
    const char* now;
    std::vector<StoredRow> rows;
    std::vector<Expected> expected;
};

// Lets GoogleTest print a failing case by its name instead of dumping its bytes.
void PrintTo(const DaySeriesCase& c, std::ostream* out)
{
    *out << c.name;
}

// The id comes from the date converted to seconds, and zero seconds makes the test expect zero
// sessions.
Expected zero(const char* label, const char* date)
{
    return {seconds(utc(date)), label, date, 0};
}

// Details the cases pin down. Rows on one date keep their input order, not id order. A future row
// follows today's filled zero. With one past and one future row, the days are filled up to today
// and then again from today to the future row, so 3/4 appears twice. Across the clock changes,
// filled dates move from 05:00 to 04:00 UTC or back, yet each day appears once. A row at 18:00
// gets 3/2 at 18:00, then today's midnight, with no 3/3.
const std::vector<DaySeriesCase> cases = {
    {"AnEmptyListStaysEmpty", "UTC", "2024-03-04T15:30:00Z", {}, {}},
    {"TodayOnly",
     "UTC",
     "2024-03-04T15:30:00Z",
     {{7, "2024-03-04T00:00:00Z", 300}},
     {{7, "3/4", "2024-03-04T00:00:00Z", 300}}},
    {"ThreeDaysAgoIsFilledUpToToday",
     "UTC",
     "2024-03-04T15:30:00Z",
     {{1, "2024-03-01T00:00:00Z", 60}},
     {{1, "3/1", "2024-03-01T00:00:00Z", 60},
      zero("3/2", "2024-03-02T00:00:00Z"),
      zero("3/3", "2024-03-03T00:00:00Z"),
      zero("3/4", "2024-03-04T00:00:00Z")}},
    {"AGapBetweenTwoRowsEndingToday",
     "UTC",
     "2024-03-04T08:00:00Z",
     {{1, "2024-03-01T00:00:00Z", 60}, {2, "2024-03-04T00:00:00Z", 90}},
     {{1, "3/1", "2024-03-01T00:00:00Z", 60},
      zero("3/2", "2024-03-02T00:00:00Z"),
      zero("3/3", "2024-03-03T00:00:00Z"),
      {2, "3/4", "2024-03-04T00:00:00Z", 90}}},
    {"TwoRowsOnOneDateStayTogetherInOrder",
     "UTC",
     "2024-03-04T15:30:00Z",
     {{5, "2024-03-03T00:00:00Z", 60}, {2, "2024-03-03T00:00:00Z", 90}},
     {{5, "3/3", "2024-03-03T00:00:00Z", 60},
      {2, "3/3", "2024-03-03T00:00:00Z", 90},
      zero("3/4", "2024-03-04T00:00:00Z")}},
    {"AFutureRowComesAfterToday",
     "UTC",
     "2024-03-04T15:30:00Z",
     {{9, "2024-03-06T00:00:00Z", 60}},
     {zero("3/4", "2024-03-04T00:00:00Z"), {9, "3/6", "2024-03-06T00:00:00Z", 60}}},
    {"TodayTwiceAfterTheClockWasSetBack",
     "UTC",
     "2024-03-04T15:30:00Z",
     {{1, "2024-03-02T00:00:00Z", 30}, {9, "2024-03-06T00:00:00Z", 60}},
     {{1, "3/2", "2024-03-02T00:00:00Z", 30},
      zero("3/3", "2024-03-03T00:00:00Z"),
      zero("3/4", "2024-03-04T00:00:00Z"),
      zero("3/4", "2024-03-04T00:00:00Z"),
      zero("3/5", "2024-03-05T00:00:00Z"),
      {9, "3/6", "2024-03-06T00:00:00Z", 60}}},
    // Clocks go forward on 10 March: that day has 23 hours, and still counts once.
    {"CalendarDaysAcrossTheSpringChange",
     "America/New_York",
     "2024-03-12T14:00:00Z",
     {{1, "2024-03-08T05:00:00Z", 60}},
     {{1, "3/8", "2024-03-08T05:00:00Z", 60},
      zero("3/9", "2024-03-09T05:00:00Z"),
      zero("3/10", "2024-03-10T05:00:00Z"),
      zero("3/11", "2024-03-11T04:00:00Z"),
      zero("3/12", "2024-03-12T04:00:00Z")}},
    // And back on 3 November: a 25-hour day.
    {"CalendarDaysAcrossTheAutumnChange",
     "America/New_York",
     "2024-11-05T14:00:00Z",
     {{1, "2024-11-02T04:00:00Z", 60}},
     {{1, "11/2", "2024-11-02T04:00:00Z", 60},
      zero("11/3", "2024-11-03T04:00:00Z"),
      zero("11/4", "2024-11-04T05:00:00Z"),
      zero("11/5", "2024-11-05T05:00:00Z")}},
    // Written in another zone: filled days keep its time of day, counted in whole days.
    {"ARowOffADayStart",
     "UTC",
     "2024-03-04T15:30:00Z",
     {{1, "2024-03-01T18:00:00Z", 60}},
     {{1, "3/1", "2024-03-01T18:00:00Z", 60},
      zero("3/2", "2024-03-02T18:00:00Z"),
      zero("3/4", "2024-03-04T00:00:00Z")}},
};

// The fixture for the parameterised cases; it adds nothing to the GoogleTest base.
class DaySeries : public ::testing::TestWithParam<DaySeriesCase> { };

TEST_P(DaySeries, FillsTheMissingDaysUpToToday)
{
    const DaySeriesCase& c = GetParam();
    // Kept alive for the whole test, so the formatter and fillMissingDays see the case's now and
    // zone.
    FakeCalendar calendar(utc(c.now), c.zone);
    // Stored rows get their labels from the same formatter, so they match the labels of the filled
    // days.
    const auto label = WidgetCalendar::current().formatter("Md");
    std::vector<UsageDataPoint> rows;
    for (const StoredRow& row : c.rows)
        rows.push_back(UsageDataPoint{row.id, label(utc(row.date)), utc(row.date), row.seconds, 1});

    const std::vector<UsageDataPoint> series = fillMissingDays(rows, "Md");

    // Asserted rather than expected, so the loop below never indexes past either vector.
    ASSERT_EQ(series.size(), c.expected.size());
    for (std::size_t i = 0; i < series.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(series[i].id, c.expected[i].id);
        EXPECT_EQ(series[i].dateString, c.expected[i].label);
        EXPECT_EQ(series[i].date, utc(c.expected[i].date));
        EXPECT_EQ(series[i].metronomeTime, c.expected[i].seconds);
        // Stored rows in the cases all have non-zero seconds, so zero seconds marks a filled day.
        EXPECT_EQ(series[i].sessions, c.expected[i].seconds == 0 ? 0 : 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DaySeries, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DaySeriesToday, StartsAtTheLocalMidnight)
{
    FakeCalendar calendar(utc("2024-03-12T03:30:00Z"), "America/New_York");
    // At 03:30 UTC on 12 March, New York (UTC−4 since 10 March) is still at 23:30 on 11 March, so
    // today began at 04:00 UTC on the 11th.
    EXPECT_EQ(startOfToday(), utc("2024-03-11T04:00:00Z"));
}

TEST(DaySeriesLabels, FollowTheLocaleOrder)
{
    FakeCalendar calendar(utc("2024-03-04T15:30:00Z"), "UTC", "de_DE");
    const std::vector<UsageDataPoint> series =
        fillMissingDays({UsageDataPoint{1, "", utc("2024-03-03T00:00:00Z"), 60, 1}}, "Md");
    // The stored 3/3 row plus today's filled zero.
    ASSERT_EQ(series.size(), 2u);
    // German order puts the day first and ends with a point: 4 March becomes "4.3.".
    EXPECT_EQ(series[1].dateString, "4.3.");
}

} // namespace
} // namespace tactivo::glintpad
