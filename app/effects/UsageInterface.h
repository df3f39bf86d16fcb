#pragma once

#include "app/effects/UsageCalendar.h"
#include "app/effects/UsageDataPoint.h"
#include "platform/foundation/Subscription.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

struct sqlite3;

namespace tactivo {

// The practice-time database "statsDB.sqlite3" in the app-group container:
// one row per local calendar day with the seconds and runs recorded that day.
// This program is its only writer; the widget program reads it at the same
// time (write-ahead log, so neither waits for the other). Every operation
// opens its own connection and closes it before returning.
class UsageInterface {
public:
    static constexpr std::string_view databaseFileName = "statsDB.sqlite3";
    static constexpr std::string_view widgetKind = "com.quorbel.tactivo.glintpad";
    // How long a connection waits for another one's lock before failing.
    static constexpr int busyTimeoutMilliseconds = 2000;
    // Times a run is written while another writer keeps the lock past it.
    static constexpr int writeAttempts = 3;

    // A signal without value: sent after every recording and every reset.
    class Subject {
    public:
        Subject();
        platform::Subscription subscribe(std::function<void()> receiver);
        void send();

    private:
        struct Core;
        std::shared_ptr<Core> core_;
    };

    static UsageInterface& shared();

    Subject subject;

    // Moves a file left at the old place, then creates the table and the
    // index when missing and switches the file to the write-ahead log.
    static void setupDatabase();
    // Records one run of `seconds` (truncated) for today. Not finite,
    // negative or beyond what the table can read back: nothing is written.
    void addUsage(double seconds);
    // Deletes every row.
    void resetStats();
    // Seconds recorded; absent when the database cannot be read (a full
    // disk, a damaged file), never a 0 that looks like no practice.
    static std::optional<double> readTotalTime();
    static std::optional<double> readTimeToday();
    // The same with a failed read as 0, for callers that show no failure.
    static double fetchTotalTime();
    static double fetchTimeToday();
    // One point per day from the first recorded day through today, by date.
    static std::vector<UsageDataPoint> fetchDataPoints();

    struct ConnectionCloser {
        void operator()(sqlite3* connection) const;
    };
    using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;
    enum class Access {
        readWrite, // creates the file when missing
        readOnly,  // for readers such as the widget: never creates or writes
    };
    // Null (after printing "error opening database") when there is no
    // container or the file cannot be opened.
    static Connection openDatabase(Access access = Access::readWrite);

    static std::optional<std::filesystem::path> databaseURL();
    // Where versions before the shared container kept the file: the program's
    // own data folder.
    static std::optional<std::filesystem::path> legacyDatabaseURL();
    static void moveLegacyDatabase();

    // Adds a point for today (unless the list is empty or already ends
    // today) and a zero point for every day missing between two points.
    static std::vector<UsageDataPoint> fillMissingDays(std::vector<UsageDataPoint> points,
                                                       std::string_view dateTemplate);
    static std::vector<UsageDataPoint> fillMissingDays(std::vector<UsageDataPoint> points,
                                                       std::string_view dateTemplate, const UsageCalendar& calendar);
    // Today's start in whole seconds since 1970.
    static std::int64_t usageDayKey();
};

} // namespace tactivo
