/*
 * Stores and reads daily practice totals in a SQLite file and tells listeners when they change.
 * Each operation opens its own connection through openDatabase, works through prepared statements
 * that finalize themselves, and closes the connection on return. setupDatabase must run first,
 * because the other statements need the table it creates; it also moves an old file into place and
 * switches to the write-ahead log. addUsage writes one run inside an immediate transaction through
 * recordRun, retrying while another writer holds the lock, then reloads the widget timelines and
 * fires the shared Subject. fetchDataPoints turns the rows into per-day points sorted by date and
 * padded with zero days through today.
 */
#include "app/effects/UsageInterface.h"

#include "app/effects/WidgetCenter.h"
#include "core/storage/MetronomeFileSystemInterface.h"
#include "core/storage/StorageFiles.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/SystemLog.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <mutex>
#include <string>
#include <system_error>

#include <sqlite3.h>

namespace tactivo {

namespace fs = std::filesystem;
using platform::Console;

namespace {

// Category under which the system log entries of this file are filed.
constexpr std::string_view logCategory = "usage";

// The date column holds the day key, the start of the local day in seconds since 1970, and the
// insert gives it one row per day.
constexpr const char* createTableStatement = "CREATE TABLE IF NOT EXISTS TactivoStat(\n"
                                             "id INTEGER PRIMARY KEY NOT NULL,\n"
                                             "metronomeTime INT,\n"
                                             "createdTime INT,\n"
                                             "date INT,\n"
                                             "sessions INT\n"
                                             ");";
constexpr const char* createIndexStatement = "CREATE INDEX IF NOT EXISTS idx_date ON TactivoStat(date)";
// Adds the run's seconds and one session to the row of the day bound as ?2; it changes no rows
// when that day has none yet.
constexpr const char* updateStatement =
    "UPDATE TactivoStat SET metronomeTime = metronomeTime + ?1, sessions = sessions + 1 WHERE date = ?2";
// ?2 is bound once and used for both createdTime and date, so both hold the day key; a new day
// starts at one session.
constexpr const char* insertStatement =
    "INSERT INTO TactivoStat(metronomeTime, createdTime, date, sessions) VALUES (?1, ?2, ?2, 1)";
// Over no rows the sum is NULL, which sqlite3_column_int reads as 0.
constexpr const char* totalStatement = "select sum(metronomeTime) as sumTime from TactivoStat";
constexpr const char* todayStatement = "select sum(metronomeTime) from TactivoStat where date = ?1";
// The statement has no ORDER BY, so fetchDataPoints sorts the rows itself.
constexpr const char* rowsStatement = "select id, date, metronomeTime, sessions from TactivoStat";

// Readers take the columns as 32-bit numbers; a longer run could not be read back.
constexpr double longestRecordableRun = 2147483648.0;

// Deleter for Statement, so every early return finalizes the statement it holds.
struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// Returns null when preparation fails; the caller reads the reason from sqlite3_errmsg on the same
// connection.
Statement prepare(sqlite3* connection, const char* text)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(connection, text, -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return {};
    }
    return Statement(statement);
}

// Finalizes now, printing the failure the statement's last step left.
void finalizeReporting(sqlite3* connection, Statement& statement)
{
    if (!statement)
        return;
    if (sqlite3_finalize(statement.release()) != SQLITE_OK)
        Console::printLine(std::string("error finalizing prepared statement: ") + sqlite3_errmsg(connection));
}

// The setup statements return no rows, so SQLITE_DONE after one step means the statement
// succeeded.
void runSetupStatement(sqlite3* connection, const char* text, const char* done, const char* notDone)
{
    Statement statement = prepare(connection, text);
    if (!statement) {
        Console::printLine(sqlite3_errmsg(connection));
        return;
    }
    Console::printLine(sqlite3_step(statement.get()) == SQLITE_DONE ? done : notDone);
}

// The reader (the widget) never blocks this program's writes, nor they its reads.
void useWriteAheadLog(sqlite3* connection)
{
    Statement statement = prepare(connection, "PRAGMA journal_mode=WAL");
    std::string mode;
    if (statement && sqlite3_step(statement.get()) == SQLITE_ROW) {
        if (const unsigned char* text = sqlite3_column_text(statement.get(), 0))
            mode = reinterpret_cast<const char*>(text);
    }
    // A failed prepare, a missing row or any mode other than "wal" is logged; the file stays in
    // its old mode.
    if (mode != "wal")
        platform::SystemLog::log(logCategory,
                                 std::string("cannot use the write-ahead log: ") + sqlite3_errmsg(connection));
}

// Absent when the database cannot be read: a total of 0 would look like none recorded.
std::optional<double> sum(const char* text, std::optional<std::int64_t> day)
{
    // A read-write connection, so reading also creates the file when it is missing.
    auto connection = UsageInterface::openDatabase();
    if (!connection)
        return std::nullopt;
    Statement statement = prepare(connection.get(), text);
    if (!statement) {
        Console::printLine(std::string("error preparing select: ") + sqlite3_errmsg(connection.get()));
        return std::nullopt;
    }
    // Only the today statement has a parameter; the total passes no day and leaves ?1 unbound.
    if (day)
        sqlite3_bind_int64(statement.get(), 1, *day);
    int result = 0;
    int status = SQLITE_ROW;
    // An aggregate yields a single row, so the loop keeps that row's value; the loop ends with
    // DONE unless a step failed.
    while ((status = sqlite3_step(statement.get())) == SQLITE_ROW)
        result = sqlite3_column_int(statement.get(), 0);
    // On this path the statement is finalized by its deleter without a second report.
    if (status != SQLITE_DONE) {
        Console::printLine(std::string("error reading usage: ") + sqlite3_errmsg(connection.get()));
        return std::nullopt;
    }
    finalizeReporting(connection.get(), statement);
    // The 32-bit sum is returned as a double; with no matching rows it is 0.
    return result;
}

bool execute(sqlite3* connection, const char* text)
{
    char* message = nullptr;
    // Prefers the message that sqlite3_exec hands back and falls back to the connection's own
    // message; sqlite3_free accepts null.
    if (sqlite3_exec(connection, text, nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    Console::printLine(message ? message : sqlite3_errmsg(connection));
    sqlite3_free(message);
    return false;
}

// busy separates a lock that may clear from other failures; addUsage tries again only on busy.
enum class WriteOutcome { written, busy, failed };

// Another connection held the lock for the whole busy timeout.
bool isBusy(sqlite3* connection)
{
    // The low byte of an extended result code is the primary code, so extended variants of BUSY
    // and LOCKED count too.
    const int code = sqlite3_errcode(connection) & 0xFF;
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

// Update and insert as one step, so two writers never both insert a day.
WriteOutcome recordRun(sqlite3* database, std::int64_t day, std::int64_t secs)
{
    // IMMEDIATE takes the write lock at the start, waiting up to the busy timeout, so no other
    // writer can add the day's row between the update and the insert.
    if (sqlite3_exec(database, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        const bool busy = isBusy(database);
        Console::printLine(sqlite3_errmsg(database));
        return busy ? WriteOutcome::busy : WriteOutcome::failed;
    }
    bool keep = true;
    bool busy = false;
    // A failed prepare leaves keep false and rolls the transaction back.
    if (Statement update = prepare(database, updateStatement)) {
        sqlite3_bind_int64(update.get(), 1, secs);
        sqlite3_bind_int64(update.get(), 2, day);
        const bool updated = sqlite3_step(update.get()) == SQLITE_DONE;
        if (updated)
            Console::print("\nSuccessfully ran row statement", day);
        else
            Console::printLine("\nCould not update row.");
        // Taken now, because the insert below would replace the connection's error code.
        busy = !updated && isBusy(database);
        // Only a day that surely has no row gets one: after a failed
        // update the row may well exist.
        if (updated && sqlite3_changes(database) == 0) {
            // Example: the first run of a day, 90 s, changes no rows, so it inserts a row with 90
            // s and one session; a second run of 30 s updates that row to 120 s and two sessions.
            if (Statement insert = prepare(database, insertStatement)) {
                sqlite3_bind_int64(insert.get(), 1, secs);
                sqlite3_bind_int64(insert.get(), 2, day);
                if (sqlite3_step(insert.get()) == SQLITE_DONE)
                    Console::print("\nInsert row successful", day);
                else
                    keep = false;
            } else {
                keep = false;
            }
            if (!keep) {
                busy = isBusy(database);
                Console::print("\nCould not insert row.", insertStatement, sqlite3_errmsg(database));
            }
        }
        // Nothing is committed unless the update itself succeeded.
        keep = keep && updated;
    } else {
        Console::printLine(sqlite3_errmsg(database));
        keep = false;
    }
    // A failed COMMIT is printed by execute and falls through to the rollback.
    if (keep && execute(database, "COMMIT"))
        return WriteOutcome::written;
    busy = busy || isBusy(database);
    // Ends the open transaction and undoes a partial update or insert; its own result is ignored.
    sqlite3_exec(database, "ROLLBACK", nullptr, nullptr, nullptr);
    return busy ? WriteOutcome::busy : WriteOutcome::failed;
}

} // namespace

// Shared by the Subject and its subscriptions; the mutex guards the receiver list.
struct UsageInterface::Subject::Core {
    std::mutex mutex;
    std::vector<std::shared_ptr<std::function<void()>>> receivers;
};

UsageInterface::Subject::Subject() : core_(std::make_shared<Core>())
{ }

platform::Subscription UsageInterface::Subject::subscribe(std::function<void()> receiver)
{
    // Each receiver is held by its own pointer, so cancelling removes exactly this subscription
    // even when the same function is subscribed twice.
    auto held = std::make_shared<std::function<void()>>(std::move(receiver));
    {
        std::lock_guard lock(core_->mutex);
        core_->receivers.push_back(held);
    }
    // Weak, so an outstanding subscription does not keep the Core alive; once it is gone,
    // cancelling does nothing.
    std::weak_ptr<Core> weakCore = core_;
    return platform::Subscription([weakCore, held] {
        if (auto core = weakCore.lock()) {
            std::lock_guard lock(core->mutex);
            std::erase(core->receivers, held);
        }
    });
}

void UsageInterface::Subject::send()
{
    // A receiver cancelled by an earlier receiver during this send is still called this round,
    // because the snapshot holds it.
    std::vector<std::shared_ptr<std::function<void()>>> receivers;
    {
        std::lock_guard lock(core_->mutex);
        receivers = core_->receivers;
    }
    // Outside the lock: a receiver may subscribe, cancel or send again.
    for (auto& receiver : receivers)
        (*receiver)();
}

UsageInterface& UsageInterface::shared()
{
    // A function-local static is initialized once, even when first reached from several threads.
    static UsageInterface instance;
    return instance;
}

void UsageInterface::ConnectionCloser::operator()(sqlite3* connection) const
{
    // With statements still unfinalized, SQLite defers the actual close until they are finalized.
    sqlite3_close_v2(connection);
}

std::optional<fs::path> UsageInterface::databaseURL()
{
    // Absent when there is no container to hold the file.
    auto container = localUserDocumentsDirectory();
    if (!container)
        return std::nullopt;
    return *container / databaseFileName;
}

std::optional<fs::path> UsageInterface::legacyDatabaseURL()
{
    // Always has a value; whether the file exists is checked by the caller.
    return platform::Folders::dataHome() / "tactivo" / databaseFileName;
}

UsageInterface::Connection UsageInterface::openDatabase(Access access)
{
    auto url = databaseURL();
    if (!url) {
        Console::printLine("error opening database");
        return {};
    }
    // Read-only never creates the file, so it fails when the file is missing.
    const int flags = access == Access::readOnly ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    sqlite3* handle = nullptr;
    const int status = sqlite3_open_v2(url->c_str(), &handle, flags, nullptr);
    // Wrapped before the status is checked: SQLite can hand back a handle even when opening fails,
    // and it must still be closed.
    Connection connection(handle);
    if (status != SQLITE_OK) {
        Console::printLine("error opening database");
        return {};
    }
    // Lock conflicts are retried for up to this long before a statement reports busy.
    sqlite3_busy_timeout(connection.get(), busyTimeoutMilliseconds);
    if (access == Access::readWrite)
        Console::print("Opened DB:", StorageFiles::fileURLString(*url));
    return connection;
}

void UsageInterface::moveLegacyDatabase()
{
    const auto newURL = databaseURL();
    if (!newURL)
        return;
    const auto oldURL = legacyDatabaseURL();
    if (!oldURL || !StorageFiles::entryExists(*oldURL))
        return;
    std::error_code error;
    // Nothing to do when both paths name one file; when the new file is missing the check is false
    // and the move goes ahead.
    if (fs::equivalent(*oldURL, *newURL, error))
        return;
    // Never over a database already in the container: both stay until the user sorts it out.
    bool moved = StorageFiles::moveWithoutReplacing(*oldURL, *newURL, error);
    // A rename across file systems fails with EXDEV; the file is then copied and the old one
    // removed, and it counts as moved even if the removal fails.
    if (!moved && error.value() == EXDEV && StorageFiles::copyWithoutReplacing(*oldURL, *newURL, error)) {
        std::error_code removeError;
        fs::remove(*oldURL, removeError);
        moved = true;
    }
    Console::printLine(moved ? "Moved database" : "Couldn't move db");
}

void UsageInterface::setupDatabase()
{
    // Runs before openDatabase, since opening read-write would create an empty file at the new
    // path and block the move.
    moveLegacyDatabase();
    auto connection = openDatabase();
    if (!connection)
        return;
    // The write-ahead mode is stored in the file, so it also holds for the widget's connections.
    useWriteAheadLog(connection.get());
    Console::printLine("SQL: Going to create table");
    // Both statements use IF NOT EXISTS, so running them on every launch leaves an existing table
    // and index as they are.
    runSetupStatement(connection.get(), createTableStatement, "\nTable created.", "\nTable is not created.");
    runSetupStatement(connection.get(), createIndexStatement, "\nIndex created.", "\nIndex not created.");
    Console::printLine("SQL: Done with setup");
}

void UsageInterface::addUsage(double seconds)
{
    // Example: 2147483648 s, a negative value, NaN or an infinity is logged and never written.
    if (!std::isfinite(seconds) || seconds < 0 || seconds >= longestRecordableRun) {
        platform::SystemLog::log(logCategory, "not recording a run of " + platform::formatNumber(seconds) + " s");
        return;
    }
    auto connection = openDatabase();
    if (!connection)
        return;
    sqlite3* database = connection.get();
    // Computed once, so a retry after midnight still writes to the day the run was recorded on.
    const std::int64_t day = usageDayKey();
    // Truncates toward zero: 59.9 s is recorded as 59.
    const auto secs = static_cast<std::int64_t>(seconds);

    // Another writer may hold its lock past the busy timeout: the run is
    // written again rather than lost.
    for (int attempt = 1; attempt <= writeAttempts; ++attempt) {
        // Stops on success or on a failure that is not a lock; after the third busy attempt the
        // run is dropped, with only log entries left.
        if (recordRun(database, day, secs) != WriteOutcome::busy)
            break;
        platform::SystemLog::log(logCategory, "the database stayed locked; attempt " + std::to_string(attempt) +
                                                  " of " + std::to_string(writeAttempts));
    }

    // The reload and the signal follow every attempt to record, written or not.
    WidgetCenter::shared()->reloadTimelines(widgetKind);
    subject.send();
}

void UsageInterface::resetStats()
{
    auto connection = openDatabase();
    if (!connection)
        return;
    // A failed delete is printed by execute and still reloads and signals.
    execute(connection.get(), "DELETE FROM TactivoStat");
    // Closed before the reload and the signal, so no connection of this program stays open while
    // they run.
    connection.reset();
    // The widget would otherwise keep drawing the rows just deleted.
    WidgetCenter::shared()->reloadTimelines(widgetKind);
    subject.send();
}

std::optional<double> UsageInterface::readTotalTime()
{
    return sum(totalStatement, std::nullopt);
}

std::optional<double> UsageInterface::readTimeToday()
{
    return sum(todayStatement, usageDayKey());
}

double UsageInterface::fetchTotalTime()
{
    // A read failure cannot be told apart from no practice here.
    return readTotalTime().value_or(0);
}

double UsageInterface::fetchTimeToday()
{
    return readTimeToday().value_or(0);
}

std::vector<UsageDataPoint> UsageInterface::fetchDataPoints()
{
    auto connection = openDatabase();
    if (!connection)
        return {};
    sqlite3* database = connection.get();
    // One calendar copy serves both labels and gap filling, so a testing calendar set midway
    // cannot mix two set-ups.
    const UsageCalendar calendar = UsageCalendar::current();
    std::vector<UsageDataPoint> points;
    Statement statement = prepare(database, rowsStatement);
    // After a failed prepare the list stays empty, and fillMissingDays returns an empty list
    // without adding today.
    if (!statement)
        Console::printLine(std::string("error preparing select: ") + sqlite3_errmsg(database));
    if (statement) {
        const auto label = calendar.formatter("Md");
        while (sqlite3_step(statement.get()) == SQLITE_ROW) {
            UsageDataPoint point;
            point.id = sqlite3_column_int64(statement.get(), 0);
            // The date column holds the day start in seconds since 1970.
            point.date = UsageCalendar::timePoint(sqlite3_column_int64(statement.get(), 1));
            point.dateString = label(point.date);
            // Stored seconds become fractional minutes: 90 s gives 1.5.
            point.metronomeTime = static_cast<float>(sqlite3_column_int(statement.get(), 2)) / 60.0f;
            point.sessions = sqlite3_column_int(statement.get(), 3);
            points.push_back(std::move(point));
        }
    }
    // Reports a failed last step, which the read loop above ends on silently.
    finalizeReporting(database, statement);
    // Stable, so rows sharing a date keep the order they were read in; fillMissingDays needs its
    // input sorted by date.
    std::stable_sort(points.begin(), points.end(),
                     [](const UsageDataPoint& a, const UsageDataPoint& b) { return a.date < b.date; });
    return fillMissingDays(std::move(points), "Md", calendar);
}

std::vector<UsageDataPoint> UsageInterface::fillMissingDays(std::vector<UsageDataPoint> points,
                                                            std::string_view dateTemplate)
{
    // Uses the calendar in effect for the statistics: the testing one if set, else the default.
    return fillMissingDays(std::move(points), dateTemplate, UsageCalendar::current());
}

std::vector<UsageDataPoint> UsageInterface::fillMissingDays(std::vector<UsageDataPoint> points,
                                                            std::string_view dateTemplate,
                                                            const UsageCalendar& calendar)
{
    const auto label = calendar.formatter(dateTemplate);
    auto zeroPoint = [&label](UsageCalendar::TimePoint date) {
        UsageDataPoint point;
        // A filled-in point's id is its day start in whole seconds; minutes and sessions stay 0.
        point.id = std::chrono::duration_cast<std::chrono::seconds>(date.time_since_epoch()).count();
        point.dateString = label(date);
        point.date = date;
        return point;
    };

    const auto today = UsageCalendar::timePoint(calendar.todayKey());
    // An empty list stays empty, and a list already ending with today gets no second point for it.
    if (!points.empty() && points.back().date != today)
        points.push_back(zeroPoint(today));

    std::vector<UsageDataPoint> filled;
    // Expects points sorted by date; each gap is measured between neighbours as given.
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const auto gap = calendar.daysBetween(points[i].date, points[i + 1].date);
        // Neighbouring days, the same day, a backwards pair or a failed calculation add nothing.
        if (!gap || *gap <= 1)
            continue;
        // Example: points on the 1st and the 4th give a gap of 3, so k = 1 and 2 add the 2nd and
        // 3rd; adding days keeps the day start's wall-clock time across offset changes.
        for (std::int64_t k = 1; k < *gap; ++k) {
            if (auto date = calendar.addingDays(points[i].date, k))
                filled.push_back(zeroPoint(*date));
        }
    }
    // Filled points go into their own vector so the loop above never walks over its own
    // insertions; the sort puts them in place.
    points.insert(points.end(), std::make_move_iterator(filled.begin()), std::make_move_iterator(filled.end()));
    std::stable_sort(points.begin(), points.end(),
                     [](const UsageDataPoint& a, const UsageDataPoint& b) { return a.date < b.date; });
    return points;
}

std::int64_t UsageInterface::usageDayKey()
{
    // When the start of the day cannot be computed, the key falls back to the current moment in
    // seconds.
    return UsageCalendar::current().todayKey();
}

} // namespace tactivo
