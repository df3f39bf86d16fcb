/*
 * Finds the app-group container from the environment and reads every row of the usage table into a
 * day series. The base path is the explicit container variable if set; otherwise it is built from
 * XDG_DATA_HOME, then HOME, then the password entry, then the root folder. readUsage opens the
 * database read-only and logs each column to the widget console as it reads. It labels each day
 * with the locale's month/day pattern, sorts by date and passes the list to fillMissingDays.
 */
#include "widget/UsageReader.h"

#include "widget/DaySeries.h"
#include "widget/WidgetCalendar.h"
#include "widget/WidgetConsole.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <system_error>

#include <pwd.h>
#include <sqlite3.h>
#include <unistd.h>

namespace tactivo::glintpad {

namespace fs = std::filesystem;

namespace {

constexpr const char* selectStatement = "select id, date, metronomeTime, sessions from TactivoStat";

std::optional<std::string> environment(const char* name)
{
    const char* value = std::getenv(name);
    // An empty value counts as unset, so an empty HOME falls through to the password database.
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    return std::string(value);
}

fs::path homeFolder()
{
    if (auto home = environment("HOME"))
        return fs::path(*home);
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr)
        return fs::path(entry->pw_dir);
    return fs::path("/");
}

fs::path dataHome()
{
    // A relative value is ignored, and the default under the home folder is used instead.
    if (auto value = environment("XDG_DATA_HOME"); value && fs::path(*value).is_absolute())
        return fs::path(*value);
    return homeFolder() / ".local" / "share";
}

} // namespace

fs::path UsageReader::groupContainerPath()
{
    // A relative value is made absolute against the working directory at the time of the call.
    if (auto value = environment("TACTIVO_GROUP_CONTAINER"))
        return fs::absolute(fs::path(*value));
    return dataHome() / "tactivo" / "group.com.quorbel.tactivo";
}

std::optional<fs::path> UsageReader::groupContainer()
{
    const fs::path folder = groupContainerPath();
    std::error_code error;
    // The error-code overload keeps is_directory from throwing. A missing folder and one that
    // cannot be checked both give nullopt.
    if (!fs::is_directory(folder, error))
        return std::nullopt;
    return folder;
}

std::optional<fs::path> UsageReader::usageDatabaseURL()
{
    auto container = groupContainer();
    if (!container)
        return std::nullopt;
    return *container / databaseFileName;
}

std::vector<UsageDataPoint> UsageReader::readUsage()
{
    auto url = usageDatabaseURL();
    if (!url) {
        WidgetConsole::printLine("error opening database");
        return {};
    }
    sqlite3* database = nullptr;
    // sqlite3_open_v2 can hand back a handle even when it fails, so the handle is closed here too;
    // closing a null handle is harmless.
    if (sqlite3_open_v2(url->c_str(), &database, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        WidgetConsole::printLine("error opening database");
        sqlite3_close_v2(database);
        return {};
    }
    // The program may be committing a run right now: wait for it rather than
    // take an early end of the rows for the whole series.
    sqlite3_busy_timeout(database, busyTimeoutMilliseconds);

    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(database, selectStatement, -1, &statement, nullptr) != SQLITE_OK) {
        WidgetConsole::printLine(std::string("error preparing select: ") + sqlite3_errmsg(database));
        // Finalizing a null statement does nothing. Clearing it skips the read loop, while the
        // database is still closed below.
        sqlite3_finalize(statement);
        statement = nullptr;
    }

    // The formatter is built once, before the loop. If it could not be built, every dateString
    // comes out empty.
    const auto label = WidgetCalendar::current().formatter("Md");
    std::vector<UsageDataPoint> points;
    if (statement) {
        int status;
        while ((status = sqlite3_step(statement)) == SQLITE_ROW) {
            UsageDataPoint point;
            point.id = sqlite3_column_int64(statement, 0);
            // The id is written without a line end, so it shares a console line with the date.
            WidgetConsole::write("id = " + WidgetConsole::formatNumber(point.id) + "; ");
            // 64 bits: day starts after 2038 do not fit in 32.
            const std::int64_t date = sqlite3_column_int64(statement, 1);
            WidgetConsole::printLine("date = " + WidgetConsole::formatNumber(date));
            // Metronome time and sessions are read as 32-bit ints and converted only after they
            // are logged.
            const int metronomeTime = sqlite3_column_int(statement, 2);
            WidgetConsole::printLine("metronomeTime = " + WidgetConsole::formatNumber(std::int64_t{metronomeTime}));
            const int sessions = sqlite3_column_int(statement, 3);
            WidgetConsole::printLine("sessions = " + WidgetConsole::formatNumber(std::int64_t{sessions}));
            point.date = timePoint(date);
            point.dateString = label(point.date);
            point.metronomeTime = static_cast<float>(metronomeTime);
            point.sessions = sessions;
            points.push_back(std::move(point));
        }
        // Any stop other than the end of the rows, such as a busy timeout, keeps the rows read up
        // to that point.
        if (status != SQLITE_DONE)
            WidgetConsole::printLine(std::string("error stepping select: ") + sqlite3_errmsg(database));
        if (sqlite3_finalize(statement) != SQLITE_OK)
            WidgetConsole::printLine(std::string("error finalizing prepared statement: ") + sqlite3_errmsg(database));
    }
    sqlite3_close_v2(database);

    // The stable sort keeps rows with equal dates in the order the table returned them.
    std::stable_sort(points.begin(), points.end(),
                     [](const UsageDataPoint& a, const UsageDataPoint& b) { return a.date < b.date; });
    return fillMissingDays(std::move(points), "Md");
}

} // namespace tactivo::glintpad
