/*
 * Tests UsageReader::readUsage against real SQLite files in a fresh container, with a UTC calendar
 * fixed mid-morning and the console captured. Each test seeds rows, reads them, and checks both
 * the returned series and what was printed. A good read prints three lines per row and returns the
 * rows by date, with today added as an empty point if it has no row. A failure prints one error
 * line in the reader's words. Other cases check that the reader waits for a held write and keeps a
 * date past 32-bit seconds. They also check that it creates no missing folder or file and leaves
 * an existing file unchanged.
 */
#include "widget/UsageReader.h"

#include "widget/tests/WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

namespace tactivo::glintpad {
namespace {

using namespace testing;
namespace fs = std::filesystem;

class UsageReading : public ::testing::Test {
protected:
    FakeCalendar calendar{utc("2023-11-16T10:00:00Z")};
    Container container;
    ConsoleLines console;
};

TEST_F(UsageReading, PrintsThreeLinesPerRowAndKeepsSeconds)
{
    // 1700006400 is the start of 2023-11-15 in UTC.
    seed(container.database(), {{4, 1700006400, 300, 2}});

    const auto series = UsageReader::readUsage();

    EXPECT_EQ(console.text(), "id = 4; date = 1700006400\nmetronomeTime = 300\nsessions = 2\n");
    ASSERT_EQ(series.size(), 2u);
    // Seconds come back as the float 300.0, and the label is month/day.
    EXPECT_EQ(series[0], (UsageDataPoint{4, "11/15", utc("2023-11-15T00:00:00Z"), 300.0f, 2}));
    // Today has no row, so a point is added with zero time and sessions, and the start of the day
    // in seconds as its id.
    EXPECT_EQ(series[1], (UsageDataPoint{1700092800, "11/16", utc("2023-11-16T00:00:00Z"), 0, 0}));
}

TEST_F(UsageReading, RowsOutOfOrderComeBackByDateWithTheDaysFilled)
{
    // Inserted out of date order: id 2 is three days before today, id 3 two days before, and id 1
    // the day before.
    seed(container.database(), {{1, 1700006400, 60, 1}, {2, 1699833600, 120, 1}, {3, 1699920000, 180, 1}});

    const auto series = UsageReader::readUsage();

    std::vector<std::int64_t> ids;
    for (const auto& point : series)
        ids.push_back(point.id);
    EXPECT_EQ(ids, (std::vector<std::int64_t>{2, 3, 1, 1700092800}));
    // Three rows × three lines; the filled-in day prints nothing.
    EXPECT_EQ(console.lines().size(), 9u);
}

TEST_F(UsageReading, AnEmptyTableGivesNoDays)
{
    seed(container.database(), {});
    // With no rows at all, not even today's point is added.
    EXPECT_TRUE(UsageReader::readUsage().empty());
    EXPECT_EQ(console.text(), "");
}

TEST_F(UsageReading, ADayAfter2038KeepsItsDate)
{
    // 2040-12-25, beyond a signed 32-bit count of seconds.
    const TimePoint day = utc("2040-12-25T00:00:00Z");
    // Nine hours into the seeded day, which is then today, so no point is added for it.
    calendar.set(day + std::chrono::hours(9));
    seed(container.database(), {{1, seconds(day), 600, 3}});

    const auto series = UsageReader::readUsage();

    // The printed date keeps all 64 bits of the seconds.
    EXPECT_EQ(console.lines().front(), "id = 1; date = " + std::to_string(seconds(day)));
    ASSERT_EQ(series.size(), 1u);
    EXPECT_EQ(series[0], (UsageDataPoint{1, "12/25", day, 600.0f, 3}));
}

TEST_F(UsageReading, AMissingContainerIsNotMade)
{
    const fs::path missing = container.path() / "gone";
    ::setenv("TACTIVO_GROUP_CONTAINER", missing.c_str(), 1);

    EXPECT_TRUE(UsageReader::readUsage().empty());

    EXPECT_EQ(console.text(), "error opening database\n");
    // The failed open must not have made the folder on its way.
    EXPECT_FALSE(fs::exists(missing));
}

TEST_F(UsageReading, AMissingFileIsNotCreated)
{
    EXPECT_TRUE(UsageReader::readUsage().empty());

    EXPECT_EQ(console.text(), "error opening database\n");
    // The container stays empty: no database file is created by the attempt.
    EXPECT_TRUE(fs::is_empty(container.path()));
}

TEST_F(UsageReading, AFileWithoutTheTableReportsThePrepare)
{
    sqlite3* database = nullptr;
    ASSERT_EQ(sqlite3_open(container.database().c_str(), &database), SQLITE_OK);
    sqlite3_exec(database, "CREATE TABLE other(x INT)", nullptr, nullptr, nullptr);
    sqlite3_close(database);

    EXPECT_TRUE(UsageReader::readUsage().empty());

    // The error line carries SQLite's own message after the reader's words.
    EXPECT_EQ(console.text(), "error preparing select: no such table: TactivoStat\n");
}

TEST_F(UsageReading, NeverChangesTheFile)
{
    // Seeded without write-ahead logging, so the single file holds the whole database and its
    // bytes can be compared directly.
    seed(container.database(), {{4, 1700006400, 300, 2}}, false);
    const auto before = fs::last_write_time(container.database());
    std::ifstream original(container.database(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(original)), {});

    UsageReader::readUsage();

    std::ifstream after(container.database(), std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after)), {}), bytes);
    EXPECT_EQ(fs::last_write_time(container.database()), before);
}

// The program commits a run while the widget starts reading: the read waits
// for the write and shows every row, the new one included.
TEST_F(UsageReading, AWriteHeldByTheProgramIsWaitedFor)
{
    seed(container.database(), {{1, 1699920000, 60, 1}}, false);
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(container.database().c_str(), &writer), SQLITE_OK);
    // The exclusive transaction holds the lock while the new row stays uncommitted.
    ASSERT_EQ(sqlite3_exec(writer, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(writer,
                           "INSERT INTO TactivoStat(id, metronomeTime, createdTime, date, sessions)"
                           " VALUES (2, 90, 1700092800, 1700092800, 1)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);

    auto reading = std::async(std::launch::async, [] { return UsageReader::readUsage(); });
    // The reader starts while the lock is held; 300 ms later the commit frees it, and the read
    // must wait for it rather than fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(sqlite3_exec(writer, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(writer);
    const auto series = reading.get();

    // The day before yesterday's row, yesterday filled in, and today's point, which is the
    // committed row with id 2 and not a filled-in one.
    ASSERT_EQ(series.size(), 3u);
    EXPECT_EQ(series[2].id, 2);
    EXPECT_EQ(console.text().find("error"), std::string::npos) << console.text();
}

// A read that stops before the last row says so, in the reader's own words.
TEST_F(UsageReading, AStepThatEndsBeforeTheLastRowIsReported)
{
    std::vector<Row> rows;
    // 3000 rows, one per day, with dates rising with their ids; the last one is two days before
    // today.
    for (std::int64_t id = 1; id <= 3000; ++id)
        rows.push_back({id, 1699920000 - (3000 - id) * 86400, 60, 1});
    seed(container.database(), rows, false);
    {
        sqlite3* database = nullptr;
        ASSERT_EQ(sqlite3_open(container.database().c_str(), &database), SQLITE_OK);
        // Without the index and after VACUUM, the file holds only the table, so the damage below
        // can only hit its rows.
        ASSERT_EQ(sqlite3_exec(database, "DROP INDEX idx_date; VACUUM", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(database);
    }
    // Overwrite the table's last leaf page.
    const auto size = fs::file_size(container.database());
    std::fstream file(container.database(), std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(size - 4096));
    const std::string garbage(4096, '\xA5');
    file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    file.close();

    const auto series = UsageReader::readUsage();

    const auto lines = console.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "error stepping select: database disk image is malformed"),
              lines.end())
        << console.text();
    // Rows read before the damaged part are still returned.
    EXPECT_FALSE(series.empty());
}

} // namespace
} // namespace tactivo::glintpad
