/*
 * Runs UsageInterface against a real SQLite file in the folder the UsageDatabaseTest fixture
 * provides. The fixture's clock, widget reload count, subject sends and captured console lines
 * serve as the effects to check. setupDatabase runs first in every test that writes. After that,
 * addUsage folds each run into one row per local day, and the read and fetch calls report the
 * total, today's time and per-day points. Later tests cover WAL snapshots, lock waits, full disks,
 * corrupt or foreign files, and moving a legacy file into the container.
 */
#include "app/effects/UsageInterface.h"

#include "tests/app/effects/PrivateMounts.h"
#include "tests/app/effects/UsageTestSupport.h"

#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <optional>
#include <thread>

namespace tactivo {
namespace {

using testing::march10;
using testing::march11;
using testing::march7;
using testing::march8;
using testing::march9;
using UsageDatabase = testing::UsageDatabaseTest;

// Opens the file read-only on its own connection, steps the query once and returns the first
// column of the first row as text. It returns an empty string if opening, preparing or stepping
// fails, or if the value is NULL. Close runs even when opening failed, because sqlite3_open_v2 can
// still hand back a handle.
std::string scalar(const std::filesystem::path& path, const char* query)
{
    sqlite3* connection = nullptr;
    std::string result;
    if (sqlite3_open_v2(path.c_str(), &connection, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(connection, query, -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0))
            result = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        sqlite3_finalize(statement);
    }
    sqlite3_close(connection);
    return result;
}

TEST_F(UsageDatabase, SetupCreatesTheTableAndIndexInWriteAheadMode)
{
    UsageInterface::setupDatabase();
    UsageInterface::setupDatabase(); // a second start changes nothing

    // The stored CREATE text is compared verbatim, newlines included, so any change to the schema
    // string in setup breaks this check.
    EXPECT_EQ(scalar(databasePath, "SELECT sql FROM sqlite_master WHERE name = 'TactivoStat'"),
              "CREATE TABLE TactivoStat(\nid INTEGER PRIMARY KEY NOT NULL,\nmetronomeTime INT,\ncreatedTime INT,\n"
              "date INT,\nsessions INT\n)");
    EXPECT_EQ(scalar(databasePath, "SELECT sql FROM sqlite_master WHERE name = 'idx_date'"),
              "CREATE INDEX idx_date ON TactivoStat(date)");
    // Exactly two sqlite_master entries shows that the second setup added no duplicate table or
    // index.
    EXPECT_EQ(scalar(databasePath, "SELECT count(*) FROM sqlite_master"), "2");
    EXPECT_EQ(scalar(databasePath, "PRAGMA journal_mode"), "wal");

    // Only the first five console lines are checked, in order. ASSERT_GE stops the test before
    // slicing a shorter log.
    const std::vector<std::string> expected = {
        "Opened DB: file://" + databasePath.string(),
        "SQL: Going to create table",
        "\nTable created.",
        "\nIndex created.",
        "SQL: Done with setup",
    };
    const auto lines = console.lines();
    ASSERT_GE(lines.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + expected.size()), expected);
}

TEST_F(UsageDatabase, RunsOfOneDayShareOneRow)
{
    UsageInterface::setupDatabase();
    UsageInterface::shared().addUsage(30.9);
    // The values follow the table's column order. A run of 30.9 s is stored as 30, so fractions
    // are dropped, not rounded.
    EXPECT_EQ(rows(), (std::vector<Row>{{1, 30, march11, march11, 1}}));
    UsageInterface::shared().addUsage(100);
    EXPECT_EQ(rows(), (std::vector<Row>{{1, 130, march11, march11, 2}}));

    // Just before the next local midnight is still the same day; at it, a new one.
    setNow(march11 + 24 * 3600 - 1);
    UsageInterface::shared().addUsage(5);
    setNow(march11 + 24 * 3600);
    UsageInterface::shared().addUsage(7);
    // The 5 s run one second before midnight joins row 1 (130 + 5 = 135, 3 sessions). The 7 s run
    // at midnight opens row 2, keyed 86400 seconds later because this March day has 24 hours.
    EXPECT_EQ(rows(), (std::vector<Row>{{1, 135, march11, march11, 3}, {2, 7, march11 + 86400, march11 + 86400, 1}}));
    // Each of the four adds reloads the widget once and sends on the subject once.
    EXPECT_EQ(widgets->count(), 4);
    EXPECT_EQ(subjectSends, 4);
}

TEST_F(UsageDatabase, AFailedUpdateAddsNoSecondRowForTheDay)
{
    UsageInterface::setupDatabase();
    UsageInterface::shared().addUsage(10);
    // The trigger aborts every UPDATE, so the second add meets a row for today that it cannot
    // change. The expected rows show that it does not insert a second row for the same date
    // instead.
    sql("CREATE TRIGGER refuse BEFORE UPDATE ON TactivoStat BEGIN SELECT RAISE(ABORT, 'refused'); END");

    UsageInterface::shared().addUsage(20);

    EXPECT_EQ(rows(), (std::vector<Row>{{1, 10, march11, march11, 1}}));
    EXPECT_TRUE(printed("\nCould not update row."));
}

TEST_F(UsageDatabase, ElapsedTimesThatCannotBeStoredWriteNothing)
{
    UsageInterface::setupDatabase();
    // Negative, NaN, infinite and oversized values, 3e9 and 1e300 seconds, must all be dropped
    // before any write, reload or send.
    for (double seconds : {-1.0, -0.5, std::nan(""), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(), 3e9, 1e300})
        UsageInterface::shared().addUsage(seconds);
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(widgets->count(), 0);
    EXPECT_EQ(subjectSends, 0);

    UsageInterface::shared().addUsage(0.2); // a run under a second still counts as a session
    EXPECT_EQ(rows(), (std::vector<Row>{{1, 0, march11, march11, 1}}));
}

TEST_F(UsageDatabase, TotalsAndToday)
{
    UsageInterface::setupDatabase();
    // An empty table reads as an engaged 0, not nullopt. Later tests keep nullopt for reads that
    // fail.
    EXPECT_EQ(UsageInterface::readTotalTime(), std::optional<double>(0));
    EXPECT_EQ(UsageInterface::readTimeToday(), std::optional<double>(0));

    insertRow(march8, 600, 2);
    insertRow(march11, 95, 1);
    // The total sums every row (600 + 95 = 695). Today's figure takes only the row whose date is
    // today's key, so moving the clock to an hour after march8 switches it to 600.
    EXPECT_EQ(UsageInterface::fetchTotalTime(), 695);
    EXPECT_EQ(UsageInterface::fetchTimeToday(), 95);
    setNow(march8 + 3600);
    EXPECT_EQ(UsageInterface::fetchTimeToday(), 600);
}

TEST_F(UsageDatabase, DataPointsFillEveryLocalDayThroughToday)
{
    UsageInterface::setupDatabase();
    insertRow(march10, 90, 1);
    insertRow(march7, 120, 2); // stored out of order

    const auto points = UsageInterface::fetchDataPoints();

    // Stored days carry their row id (march10 was inserted first, so it has id 1) and minutes as a
    // float: 120 s gives 2.0f and 90 s gives 1.5f. Filled-in days use their date key as id, with
    // zeros. They follow local midnights, not 86400-second steps.
    const std::vector<UsageDataPoint> expected = {
        {2, "3/7", UsageCalendar::timePoint(march7), 2.0f, 2},
        {march8, "3/8", UsageCalendar::timePoint(march8), 0.0f, 0},
        {march9, "3/9", UsageCalendar::timePoint(march9), 0.0f, 0}, // after the 23-hour day
        {1, "3/10", UsageCalendar::timePoint(march10), 1.5f, 1},
        {march11, "3/11", UsageCalendar::timePoint(march11), 0.0f, 0},
    };
    EXPECT_EQ(points, expected);
}

TEST_F(UsageDatabase, DataPointsKeepDatesPast2038)
{
    // This key is above 2^31 - 1, so storing and reading it must keep all 64 bits. The 300 s
    // stored here appear as 5.0 minutes.
    constexpr std::int64_t march1st2040 = 2214190800; // local midnight in New York
    UsageInterface::setupDatabase();
    setNow(march1st2040 + 3600);
    insertRow(march1st2040, 300, 2);

    EXPECT_EQ(UsageInterface::fetchDataPoints(),
              (std::vector<UsageDataPoint>{{1, "3/1", UsageCalendar::timePoint(march1st2040), 5.0f, 2}}));
}

TEST_F(UsageDatabase, DataPointsOfATableEndingTodayOrEmpty)
{
    UsageInterface::setupDatabase();
    // An empty table yields no points at all, not a run of zero days ending today.
    EXPECT_TRUE(UsageInterface::fetchDataPoints().empty());

    UsageInterface::shared().addUsage(120);
    EXPECT_EQ(UsageInterface::fetchDataPoints(),
              (std::vector<UsageDataPoint>{{1, "3/11", UsageCalendar::timePoint(march11), 2.0f, 1}}));
}

TEST_F(UsageDatabase, ResetEmptiesTheTableSignalsAndReloadsTheWidget)
{
    UsageInterface::setupDatabase();
    UsageInterface::shared().addUsage(60);
    UsageInterface::shared().resetStats();

    EXPECT_TRUE(rows().empty());
    // One send and one reload come from the add and one of each from the reset. The schema
    // outlives the reset, so the rows are deleted and the table is not dropped.
    EXPECT_EQ(subjectSends, 2);
    EXPECT_EQ(widgets->count(), 2);
    EXPECT_EQ(scalar(databasePath, "SELECT count(*) FROM sqlite_master"), "2"); // table and index stay
}

TEST_F(UsageDatabase, AReaderHoldingASnapshotDoesNotBlockTheWriter)
{
    UsageInterface::setupDatabase();
    UsageInterface::shared().addUsage(5);

    // The handle converts to bool for success, and get() yields the raw connection.
    auto reader = UsageInterface::openDatabase(UsageInterface::Access::readOnly);
    ASSERT_TRUE(reader);
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(reader.get(), "SELECT metronomeTime FROM TactivoStat", -1, &statement, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW); // the read transaction stays open

    UsageInterface::shared().addUsage(7);
    UsageInterface::shared().addUsage(1);
    EXPECT_EQ(rows(), (std::vector<Row>{{1, 13, march11, march11, 3}}));
    // Under WAL, the open statement still sees 5 after the writer committed 13, and the writes
    // went through while that read transaction was held.
    EXPECT_EQ(sqlite3_column_int(statement, 0), 5); // the reader keeps its snapshot
    sqlite3_finalize(statement);

    EXPECT_EQ(UsageInterface::fetchTotalTime(), 13);
    // The read-only handle refuses the DELETE with SQLITE_READONLY, and the row stays.
    EXPECT_EQ(sqlite3_exec(reader.get(), "DELETE FROM TactivoStat", nullptr, nullptr, nullptr), SQLITE_READONLY);
    EXPECT_EQ(rows().size(), 1u);
}

TEST_F(UsageDatabase, AWriterWaitsForAnotherWritersLockInsteadOfFailing)
{
    UsageInterface::setupDatabase();
    std::promise<void> locked;
    std::thread other([this, &locked] {
        sqlite3* connection = nullptr;
        sqlite3_open(databasePath.c_str(), &connection);
        // BEGIN IMMEDIATE holds the write lock for 300 ms. The promise makes addUsage start only
        // once the lock is taken, so it must wait on the busy timeout instead of failing with
        // SQLITE_BUSY.
        sqlite3_exec(connection, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        locked.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sqlite3_exec(connection, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(connection);
    });
    locked.get_future().wait();
    UsageInterface::shared().addUsage(9);
    other.join();

    EXPECT_EQ(rows(), (std::vector<Row>{{1, 9, march11, march11, 1}}));
}

TEST_F(UsageDatabase, AWriterLockedOutForLongerThanTheBusyTimeoutWritesAgain)
{
    UsageInterface::setupDatabase();
    std::promise<void> locked;
    std::thread other([this, &locked] {
        sqlite3* connection = nullptr;
        sqlite3_open(databasePath.c_str(), &connection);
        sqlite3_exec(connection, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        locked.set_value();
        // Here the lock is held 500 ms past busyTimeoutMilliseconds, so a single wait times out.
        // The expected row shows that the add still lands.
        std::this_thread::sleep_for(std::chrono::milliseconds(UsageInterface::busyTimeoutMilliseconds + 500));
        sqlite3_exec(connection, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(connection);
    });
    locked.get_future().wait();
    UsageInterface::shared().addUsage(9);
    other.join();

    EXPECT_EQ(rows(), (std::vector<Row>{{1, 9, march11, march11, 1}}));
}

TEST_F(UsageDatabase, OnAFullDiskTheTotalsSayTheReadFailed)
{
    TACTIVO_IN_PRIVATE_MOUNTS();
    // Store folders on small file systems of their own, filled to the last block.
    auto mountSmall = [](const std::filesystem::path& disk) {
        // Each folder gets its own 256 KiB tmpfs, so filling it takes only a few dozen blocks.
        ASSERT_EQ(::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k"), 0);
    };
    auto fill = [](const std::filesystem::path& disk) {
        std::ofstream filler(disk / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        // Writes 4096-byte blocks until a write fails. Flushing each block makes the stream report
        // the full disk soon after it happens.
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size())))
            filler.flush();
    };

    // Runs recorded before the disk filled up: their total, or a failed
    // read (the shared-memory index cannot be made), never 0.
    mountSmall(container);
    UsageInterface::setupDatabase();
    UsageInterface::shared().addUsage(95);
    fill(container);
    // The failure message dereferences total, which is reached only when the check fails, and that
    // requires an engaged value.
    for (const std::optional<double> total : {UsageInterface::readTotalTime(), UsageInterface::readTimeToday()})
        EXPECT_TRUE(!total || *total == 95) << *total;

    // A database that could not be set up on the full disk has no figures to show.
    const std::filesystem::path full = folder / "full";
    // This second disk is filled before setup, and the environment variable points the container
    // at it, so the database there can never be created.
    std::filesystem::create_directories(full);
    mountSmall(full);
    fill(full);
    ::setenv("TACTIVO_GROUP_CONTAINER", full.c_str(), 1);
    UsageInterface::setupDatabase();
    UsageInterface::shared().addUsage(95);
    EXPECT_EQ(UsageInterface::readTotalTime(), std::nullopt);
    EXPECT_EQ(UsageInterface::readTimeToday(), std::nullopt);
}

TEST_F(UsageDatabase, TheReadOnlyOpeningNeverCreatesTheFile)
{
    // A read-only open of a missing file must fail, leave no file behind and log the error.
    EXPECT_FALSE(UsageInterface::openDatabase(UsageInterface::Access::readOnly));
    EXPECT_FALSE(std::filesystem::exists(databasePath));
    EXPECT_TRUE(printed("error opening database"));
}

TEST_F(UsageDatabase, ACorruptFileIsNeitherChangedNorFatal)
{
    // A fixed pattern computed from each byte's index gives a file that SQLite rejects as not a
    // database, and it stays the same from run to run.
    std::string garbage(8192, '\0');
    for (std::size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<char>((i * 7919) % 251);
    writeBytes(databasePath, garbage);
    // A sibling file in the container shows that handling the bad database touches nothing else
    // there.
    writeBytes(container / "metronomes" / "Groove.metronome", "keep me");

    UsageInterface::setupDatabase();
    UsageInterface::shared().addUsage(30);
    // Unreadable, not "no practice".
    EXPECT_EQ(UsageInterface::readTotalTime(), std::nullopt);
    EXPECT_EQ(UsageInterface::readTimeToday(), std::nullopt);
    EXPECT_TRUE(UsageInterface::fetchDataPoints().empty());
    UsageInterface::shared().resetStats();

    // Setup, add, both reads and reset all leave the file byte-for-byte as written.
    EXPECT_EQ(readBytes(databasePath), garbage);
    EXPECT_EQ(readBytes(container / "metronomes" / "Groove.metronome"), "keep me");
    EXPECT_TRUE(printed("error preparing select: file is not a database"));
}

TEST_F(UsageDatabase, AForeignDatabaseKeepsItsOwnTables)
{
    // TactivoStat must be created next to an existing table without disturbing that table or its
    // row.
    sql("CREATE TABLE notes(text TEXT); INSERT INTO notes VALUES ('practice scales');");

    UsageInterface::setupDatabase();
    UsageInterface::shared().addUsage(42);

    EXPECT_EQ(scalar(databasePath, "SELECT text FROM notes"), "practice scales");
    EXPECT_EQ(rows(), (std::vector<Row>{{1, 42, march11, march11, 1}}));
}

TEST_F(UsageDatabase, ATableOfAnotherLayoutIsLeftAsItIs)
{
    // A TactivoStat of another layout is neither altered nor replaced. Adds write nothing, reads
    // give nullopt, there are no points, and the original row remains.
    sql("CREATE TABLE TactivoStat(name TEXT); INSERT INTO TactivoStat VALUES ('mine');");

    UsageInterface::setupDatabase();
    UsageInterface::shared().addUsage(42);
    EXPECT_EQ(UsageInterface::readTotalTime(), std::nullopt);
    EXPECT_TRUE(UsageInterface::fetchDataPoints().empty());

    EXPECT_EQ(scalar(databasePath, "SELECT group_concat(name) FROM TactivoStat"), "mine");
}

TEST_F(UsageDatabase, AFolderInPlaceOfTheFileGivesEmptyFigures)
{
    // With a directory at the database path, every open fails. Add and reset then cause no reload
    // and no send, and the directory is left in place.
    std::filesystem::create_directories(databasePath);

    UsageInterface::setupDatabase();
    UsageInterface::shared().addUsage(42);
    UsageInterface::shared().resetStats();

    EXPECT_EQ(UsageInterface::readTotalTime(), std::nullopt);
    EXPECT_TRUE(UsageInterface::fetchDataPoints().empty());
    EXPECT_TRUE(printed("error opening database"));
    EXPECT_EQ(widgets->count(), 0);
    EXPECT_EQ(subjectSends, 0);
    EXPECT_TRUE(std::filesystem::is_directory(databasePath));
}

TEST_F(UsageDatabase, AnOldFileMovesIntoTheContainer)
{
    // When the container has no file yet, setup moves the legacy file into it with its rows and
    // removes the original.
    const auto legacy = folder / "data" / "tactivo" / "statsDB.sqlite3";
    std::filesystem::create_directories(legacy.parent_path());
    sql("CREATE TABLE TactivoStat(id INTEGER PRIMARY KEY NOT NULL, metronomeTime INT, createdTime INT, date INT, "
        "sessions INT); INSERT INTO TactivoStat(metronomeTime, createdTime, date, sessions) VALUES (300, " +
            std::to_string(march9) + ", " + std::to_string(march9) + ", 3);",
        legacy);

    UsageInterface::setupDatabase();

    EXPECT_TRUE(printed("Moved database"));
    EXPECT_FALSE(std::filesystem::exists(legacy));
    EXPECT_EQ(rows(), (std::vector<Row>{{1, 300, march9, march9, 3}}));
}

TEST_F(UsageDatabase, AnOldFileNeverReplacesTheContainersFile)
{
    UsageInterface::setupDatabase();
    UsageInterface::shared().addUsage(60);
    const auto legacy = folder / "data" / "tactivo" / "statsDB.sqlite3";
    // Once the container holds its own database, a legacy file is neither moved nor deleted. Setup
    // logs that the move failed and leaves the container file unchanged.
    writeBytes(legacy, "older");
    const std::string current = readBytes(databasePath);

    UsageInterface::setupDatabase();

    EXPECT_TRUE(printed("Couldn't move db"));
    EXPECT_EQ(readBytes(legacy), "older");
    EXPECT_EQ(readBytes(databasePath), current);
}

} // namespace
} // namespace tactivo
