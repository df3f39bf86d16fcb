/*
 * Shared fixture for the usage tests. It sends every folder the program takes from the environment
 * into a temporary folder, fixes the calendar to New York time in the US locale on a clock the
 * test sets, swaps in a widget centre that counts reloads, and counts sends from the usage
 * subject. Helpers open the usage database on connections of their own to seed and read the
 * TactivoStat table, and compare console lines and file bytes. SetUp has to run before the
 * database path or the clock is used. TearDown undoes the subscription, the shared centre and the
 * calendar in reverse order.
 */
#pragma once

#include "app/effects/UsageCalendar.h"
#include "app/effects/UsageInterface.h"
#include "app/effects/WidgetCenter.h"
#include "platform/foundation/ConsoleCapture.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

namespace tactivo::testing {

// Counts reload requests per widget kind.
class CountingWidgetCenter : public WidgetCenter {
public:
    // The lock guards the counts, so reloads requested from another thread and reads by the test
    // do not race.
    void reloadTimelines(std::string_view kind) override
    {
        std::lock_guard lock(mutex_);
        ++counts_[std::string(kind)];
    }
    // The kind defaults to the usage widget's kind, and a kind that was never reloaded reads as 0.
    int count(std::string_view kind = UsageInterface::widgetKind) const
    {
        std::lock_guard lock(mutex_);
        auto found = counts_.find(std::string(kind));
        return found == counts_.end() ? 0 : found->second;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, int> counts_;
};

// Local midnights in New York around the 2026 change to daylight-saving time.
constexpr std::int64_t march7 = 1772859600;
constexpr std::int64_t march8 = 1772946000; // 23 hours long
// From march8 to this midnight is 82800 s, the short day; the gaps between the other midnights are
// 86400 s.
constexpr std::int64_t march9 = 1773028800;
constexpr std::int64_t march10 = 1773115200;
constexpr std::int64_t march11 = 1773201600;

// A fresh container, data folder and runtime folder; New York time in the US
// locale on a clock the test sets; a counting widget centre; console lines
// collected.
class UsageDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.valid());
        container = folder / "group";
        std::filesystem::create_directories(container);
        ::setenv("TACTIVO_GROUP_CONTAINER", container.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (folder / "cache").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (folder / "run").c_str(), 1);
        databasePath = container / "statsDB.sqlite3";
        // The clock starts at noon on march11, and every calendar made later by setNow also uses
        // New York time.
        setNow(march11 + 12 * 3600);
        WidgetCenter::setShared(widgets);
        // Each send of the usage subject bumps subjectSends, until TearDown cancels the
        // subscription.
        subscription = UsageInterface::shared().subject.subscribe([this] { ++subjectSends; });
    }

    void TearDown() override
    {
        subscription.cancel();
        WidgetCenter::setShared(nullptr);
        UsageCalendar::setCurrentForTesting(std::nullopt);
    }

    void setNow(std::int64_t seconds)
    {
        UsageCalendar::setCurrentForTesting(
            UsageCalendar("en_US", "America/New_York", [seconds] { return UsageCalendar::timePoint(seconds); }));
    }

    // The fields follow the column order of the query in rows(), and the defaulted equality lets a
    // whole table be compared in one EXPECT_EQ.
    struct Row {
        std::int64_t id, metronomeTime, createdTime, date, sessions;
        bool operator==(const Row&) const = default;
    };

    // Runs statements on a connection of the test's own.
    void sql(const std::string& statements, const std::filesystem::path& path = {})
    {
        sqlite3* connection = nullptr;
        // In a void helper an ASSERT ends only the helper, not the test. A failed statement is
        // reported with SQLite's message, and the connection is still closed.
        ASSERT_EQ(sqlite3_open((path.empty() ? databasePath : path).c_str(), &connection), SQLITE_OK);
        char* message = nullptr;
        const int status = sqlite3_exec(connection, statements.c_str(), nullptr, nullptr, &message);
        EXPECT_EQ(status, SQLITE_OK) << (message ? message : "");
        sqlite3_free(message);
        sqlite3_close(connection);
    }

    void insertRow(std::int64_t date, std::int64_t seconds, std::int64_t sessions)
    {
        // The day goes into both createdTime and date, and seconds goes into metronomeTime.
        sql("INSERT INTO TactivoStat(metronomeTime, createdTime, date, sessions) VALUES (" + std::to_string(seconds) +
            "," + std::to_string(date) + "," + std::to_string(date) + "," + std::to_string(sessions) + ")");
    }

    std::vector<Row> rows()
    {
        std::vector<Row> result;
        sqlite3* connection = nullptr;
        // Opening read-only fails when the file does not exist yet, and a missing table leaves the
        // statement null. Both cases read as an empty table rather than an error.
        if (sqlite3_open_v2(databasePath.c_str(), &connection, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* statement = nullptr;
            sqlite3_prepare_v2(connection,
                               "SELECT id, metronomeTime, createdTime, date, sessions FROM TactivoStat ORDER BY id", -1,
                               &statement, nullptr);
            while (statement && sqlite3_step(statement) == SQLITE_ROW)
                result.push_back(Row{sqlite3_column_int64(statement, 0), sqlite3_column_int64(statement, 1),
                                     sqlite3_column_int64(statement, 2), sqlite3_column_int64(statement, 3),
                                     sqlite3_column_int64(statement, 4)});
            sqlite3_finalize(statement);
        }
        sqlite3_close(connection);
        return result;
    }

    // Matches a whole captured line, not part of one.
    bool printed(const std::string& line) const
    {
        const auto lines = console.lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    static std::string readBytes(const std::filesystem::path& path)
    {
        std::ifstream stream(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    }

    static void writeBytes(const std::filesystem::path& path, const std::string& bytes)
    {
        std::filesystem::create_directories(path.parent_path());
        // Parent folders are made first, and binary mode keeps the bytes unchanged.
        std::ofstream(path, std::ios::binary) << bytes;
    }

    TemporaryFolder folder{"tactivo-usage"};
    std::filesystem::path container;
    std::filesystem::path databasePath;
    // A new counting centre for each test, installed as the shared one in SetUp.
    std::shared_ptr<CountingWidgetCenter> widgets = std::make_shared<CountingWidgetCenter>();
    std::atomic<int> subjectSends{0};
    platform::Subscription subscription;
    platform::ConsoleCapture console;
};

} // namespace tactivo::testing
