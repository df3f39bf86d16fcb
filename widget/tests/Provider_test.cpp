/*
 * Unit tests for the widget's provider, its reload policy and its host. The Providing fixture sets
 * a fake UTC calendar, a fresh container named by TACTIVO_GROUP_CONTAINER and a console capture,
 * in that order. It also builds the provider, and each test seeds rows and then checks what
 * placeholder, getSnapshot and getTimeline hand to their callbacks and print. The policy cases run
 * TimelinePolicy::nextReload over plain and midnight-bound times. The host test drives
 * GlintpadHost across midnight by moving the fake clock and calling timelineDidEnd itself, without
 * waiting on its timer.
 */
#include "widget/GlintpadHost.h"
#include "widget/Provider.h"
#include "widget/TimelinePolicy.h"

#include "widget/tests/WidgetTestSupport.h"

#include <gtest/gtest.h>

namespace tactivo::glintpad {
namespace {

using namespace testing;

class Providing : public ::testing::Test {
protected:
    FakeCalendar calendar{utc("2023-11-16T10:00:00Z")};
    Container container;
    ConsoleLines console;
    Provider provider;
};

// A placeholder uses only the clock: the seeded row is ignored and nothing is printed.
TEST_F(Providing, APlaceholderHasNoDaysAndReadsNothing)
{
    seed(container.database(), {{4, 1700006400, 300, 2}});
    const SimpleEntry entry = provider.placeholder(TimelineProviderContext{});
    EXPECT_EQ(entry.date, calendar.now());
    EXPECT_TRUE(entry.usageEntries.empty());
    EXPECT_EQ(console.text(), "");
}

TEST_F(Providing, APreviewShowsTheSevenSamplesAfterReadingTheDatabase)
{
    seed(container.database(), {{4, 1700006400, 300, 2}});
    int calls = 0;
    SimpleEntry entry;
    // The callback runs before getSnapshot returns, so calls and entry can be checked right after.
    provider.getSnapshot(TimelineProviderContext{true}, [&](SimpleEntry snapshot) {
        ++calls;
        entry = std::move(snapshot);
    });

    EXPECT_EQ(calls, 1);
    // A preview still reads and prints the seeded row, but it returns fixed sample points instead.
    EXPECT_EQ(console.text(), "id = 4; date = 1700006400\nmetronomeTime = 300\nsessions = 2\n");
    EXPECT_EQ(entry.date, calendar.now());
    const std::vector<std::pair<const char*, float>> samples = {
        {"3/1", 732}, {"3/1", 1818}, {"3/2", 900}, {"3/3", 2586}, {"3/4", 1290}, {"3/5", 4200}, {"3/6", 750}};
    ASSERT_EQ(entry.usageEntries.size(), samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const UsageDataPoint expected{static_cast<std::int64_t>(i), samples[i].first, calendar.now(), samples[i].second,
                                      1};
        EXPECT_EQ(entry.usageEntries[i], expected);
    }
}

TEST_F(Providing, ASnapshotOutsideThePreviewIsTheTimelinesEntry)
{
    seed(container.database(), {{4, 1700006400, 300, 2}});
    SimpleEntry snapshot;
    // No preview flag: the snapshot should match the timeline's single entry.
    provider.getSnapshot(TimelineProviderContext{}, [&](SimpleEntry entry) { snapshot = std::move(entry); });
    Timeline timeline;
    int calls = 0;
    provider.getTimeline(TimelineProviderContext{}, [&](Timeline made) {
        ++calls;
        timeline = std::move(made);
    });

    EXPECT_EQ(calls, 1);
    ASSERT_EQ(timeline.entries.size(), 1u);
    EXPECT_EQ(timeline.policy, Timeline::ReloadPolicy::atEnd);
    EXPECT_EQ(timeline.entries[0].date, calendar.now());
    // Two points: the seeded day before today, and today filled in because it has no row.
    EXPECT_EQ(timeline.entries[0].usageEntries.size(), 2u);
    EXPECT_EQ(timeline.entries[0].usageEntries, snapshot.usageEntries);
}

TEST_F(Providing, WithoutADatabaseEntriesAreEmpty)
{
    // Prefilled with one point, so the check shows the snapshot was replaced and not just left as
    // it was.
    SimpleEntry snapshot{calendar.now(), {UsageDataPoint{}}};
    provider.getSnapshot(TimelineProviderContext{}, [&](SimpleEntry entry) { snapshot = std::move(entry); });
    EXPECT_TRUE(snapshot.usageEntries.empty());
}

// A zone name, the entry's time and the expected next reload, the times written in UTC.
struct PolicyCase {
    const char* zone;
    const char* entry;
    const char* next;
};

TEST(TimelineEnd, EveryQuarterHourAndAtTheNextLocalMidnight)
{
    // The plain step is 15 minutes: 10:00 gives 10:15 and 00:00 gives 00:15. Within 15 minutes of
    // midnight the reload is midnight itself, so 23:50 gives 00:00 and not 00:05.
    const PolicyCase cases[] = {
        {"UTC", "2024-03-04T10:00:00Z", "2024-03-04T10:15:00Z"},
        {"UTC", "2024-03-04T23:50:00Z", "2024-03-05T00:00:00Z"},
        {"UTC", "2024-03-04T23:45:00Z", "2024-03-05T00:00:00Z"},
        {"UTC", "2024-03-04T00:00:00Z", "2024-03-04T00:15:00Z"},
        // Local midnight, in a 23-hour day.
        {"America/New_York", "2024-03-10T03:55:00Z", "2024-03-10T04:10:00Z"},
        {"America/New_York", "2024-03-11T03:50:00Z", "2024-03-11T04:00:00Z"},
    };
    for (const PolicyCase& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.entry);
        // A calendar of its own in the case's zone, passed in, so local midnight is found in that
        // zone and not in the fixture's UTC.
        const WidgetCalendar calendar("en_US", c.zone);
        EXPECT_EQ(TimelinePolicy::nextReload(utc(c.entry), calendar), utc(c.next));
    }
}

// The host's timeline ends at midnight on a fake clock: the new day appears.
TEST_F(Providing, AtMidnightTheSeriesRollsOverToTheNewDay)
{
    // Five minutes before midnight, with the seeded row on today's date.
    calendar.set(utc("2023-11-16T23:55:00Z"));
    seed(container.database(), {{4, 1700092800, 300, 2}}); // today, 16 November
    std::vector<SimpleEntry> shown;
    GlintpadHost host([&shown](const SimpleEntry& entry) { shown.push_back(entry); });

    host.start();

    // start shows the placeholder first, then the first timeline with today's single point.
    ASSERT_EQ(shown.size(), 2u); // the placeholder, then the first timeline
    EXPECT_TRUE(shown[0].usageEntries.empty());
    ASSERT_EQ(shown[1].usageEntries.size(), 1u);
    ASSERT_TRUE(host.nextReload());
    EXPECT_EQ(*host.nextReload(), utc("2023-11-17T00:00:00Z"));
    EXPECT_TRUE(host.timer().isActive());
    // The timer is set to the five minutes from 23:55 to the capped reload: 5 × 60 × 1000 ms.
    EXPECT_EQ(host.timer().interval(), 5 * 60 * 1000);

    // The test moves the clock and fires the end of the timeline itself instead of waiting on the
    // timer.
    calendar.set(utc("2023-11-17T00:00:00Z"));
    host.timelineDidEnd();

    ASSERT_EQ(shown.size(), 3u);
    // The old day's row, then a new point for the new day with zero time.
    ASSERT_EQ(shown[2].usageEntries.size(), 2u);
    EXPECT_EQ(shown[2].usageEntries[1].dateString, "11/17");
    EXPECT_EQ(shown[2].usageEntries[1].metronomeTime, 0);
    // After the rollover, the next reload is the plain quarter hour again.
    EXPECT_EQ(*host.nextReload(), utc("2023-11-17T00:15:00Z"));
}

} // namespace
} // namespace tactivo::glintpad
