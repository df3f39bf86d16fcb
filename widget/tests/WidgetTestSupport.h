/*
 * Helpers for the widget tests. Each helper class swaps a piece of process-wide state for the life
 * of one object and puts it back in its destructor: the console sink, the current calendar, and
 * TACTIVO_GROUP_CONTAINER, which is pointed at a temporary folder. utc and seconds turn UTC text
 * and time points into epoch seconds. seed writes rows into the program's table at
 * Container::database() with bound values in one transaction. Fixtures hold these helpers as
 * members, so they last for the whole test.
 */
#pragma once

#include "widget/WidgetCalendar.h"
#include "widget/WidgetConsole.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <sqlite3.h>
#include <unistd.h>

namespace tactivo::glintpad::testing {

using TimePoint = WidgetCalendar::TimePoint;

// "2024-03-04T15:30:00Z" as a time point.
inline TimePoint utc(const char* text)
{
    // Only the exact text form with a trailing Z is accepted, and anything else aborts. timegm
    // reads the fields as UTC, not as local time.
    std::tm parts{};
    if (!::strptime(text, "%Y-%m-%dT%H:%M:%SZ", &parts))
        std::abort();
    return std::chrono::system_clock::from_time_t(::timegm(&parts));
}

inline std::int64_t seconds(TimePoint moment)
{
    // Whole seconds, with any fraction dropped.
    return std::chrono::duration_cast<std::chrono::seconds>(moment.time_since_epoch()).count();
}

// Everything the widget writes to its console, by line.
class ConsoleLines {
public:
    ConsoleLines()
    {
        // Appends under the mutex, because the widget may print from another thread, as in the
        // test that reads asynchronously, while the test reads text.
        WidgetConsole::setSinkForTesting([this](std::string_view text) {
            std::lock_guard lock(mutex_);
            text_ += text;
        });
    }
    // Passing an empty sink ends the capture; only one ConsoleLines should be alive at a time.
    ~ConsoleLines() { WidgetConsole::setSinkForTesting({}); }

    std::string text() const
    {
        std::lock_guard lock(mutex_);
        return text_;
    }
    std::vector<std::string> lines() const
    {
        std::vector<std::string> result;
        const std::string all = text();
        std::size_t start = 0;
        // Only lines ending in a newline are returned, so a partial last line is dropped.
        for (std::size_t end; (end = all.find('\n', start)) != std::string::npos; start = end + 1)
            result.push_back(all.substr(start, end - start));
        return result;
    }
    void clear()
    {
        std::lock_guard lock(mutex_);
        text_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::string text_;
};

// The widget's calendar for one test: a locale, a time zone and a clock the
// test moves.
class FakeCalendar {
public:
    FakeCalendar(TimePoint now, std::string_view zone = "UTC", std::string_view locale = "en_US")
        : now_(std::make_shared<TimePoint>(now))
    {
        // The clock captures the shared pointer, not this, so set() moves the time the installed
        // calendar sees.
        auto clock = now_;
        WidgetCalendar::setCurrentForTesting(WidgetCalendar(locale, zone, [clock] { return *clock; }));
    }
    // Removes the test calendar when the test ends.
    ~FakeCalendar() { WidgetCalendar::setCurrentForTesting(std::nullopt); }

    void set(TimePoint now) { *now_ = now; }
    TimePoint now() const { return *now_; }

private:
    std::shared_ptr<TimePoint> now_;
};

// A fresh app-group container named by TACTIVO_GROUP_CONTAINER, removed after.
class Container {
public:
    Container()
    {
        // mkdtemp replaces XXXXXX in the buffer itself, so pattern then holds the name of the
        // folder it made.
        std::string pattern = (std::filesystem::temp_directory_path() / "glintpad-group-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        root_ = pattern;
        ::setenv("TACTIVO_GROUP_CONTAINER", root_.c_str(), 1);
    }
    ~Container()
    {
        ::unsetenv("TACTIVO_GROUP_CONTAINER");
        std::error_code error;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(root_, error);
    }
    const std::filesystem::path& path() const { return root_; }
    // Only a path: the file exists only once something opens it.
    std::filesystem::path database() const { return root_ / "statsDB.sqlite3"; }

private:
    std::filesystem::path root_;
};

// One table row; seed writes date into both createdTime and date.
struct Row {
    std::int64_t id;
    std::int64_t date;
    std::int64_t metronomeTime;
    std::int64_t sessions;
};

// The program's table, with rows in the given order (bound values, as it writes).
inline void seed(const std::filesystem::path& file, const std::vector<Row>& rows, bool writeAheadLog = true)
{
    sqlite3* database = nullptr;
    // An ASSERT failing in this void helper returns only from seed, and the calling test goes on
    // running.
    ASSERT_EQ(sqlite3_open(file.c_str(), &database), SQLITE_OK);
    // Write-ahead logging is on unless asked otherwise, and it is set before the table is made.
    if (writeAheadLog)
        sqlite3_exec(database, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    ASSERT_EQ(sqlite3_exec(database,
                           "CREATE TABLE IF NOT EXISTS TactivoStat(id INTEGER PRIMARY KEY NOT NULL, metronomeTime INT,"
                           " createdTime INT, date INT, sessions INT);"
                           "CREATE INDEX IF NOT EXISTS idx_date ON TactivoStat(date);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_stmt* insert = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(database,
                                 "INSERT INTO TactivoStat(id, metronomeTime, createdTime, date, sessions)"
                                 " VALUES (?1, ?2, ?3, ?3, ?4)",
                                 -1, &insert, nullptr),
              SQLITE_OK);
    // All rows go into one transaction, so thousands of rows are written in a single commit.
    sqlite3_exec(database, "BEGIN", nullptr, nullptr, nullptr);
    for (const Row& row : rows) {
        sqlite3_bind_int64(insert, 1, row.id);
        sqlite3_bind_int64(insert, 2, row.metronomeTime);
        sqlite3_bind_int64(insert, 3, row.date);
        sqlite3_bind_int64(insert, 4, row.sessions);
        ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
        // Reset before reuse; every value is bound again on the next pass.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(database, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(database);
}

} // namespace tactivo::glintpad::testing
