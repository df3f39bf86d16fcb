// Test helper for the real-program script: writes rows into a usage database
// the way the program's table holds them.
// usage: glintpad_seed_usage FILE DAYS_AGO:SECONDS...
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

int main(int argc, char** argv)
{
    // FILE alone is accepted: the table is created and nothing is inserted.
    if (argc < 2) {
        std::fputs("usage: glintpad_seed_usage FILE DAYS_AGO:SECONDS...\n", stderr);
        return 2;
    }
    sqlite3* database = nullptr;
    if (sqlite3_open(argv[1], &database) != SQLITE_OK)
        return 1;
    // If another connection holds the database, calls wait up to 2 seconds for it instead of
    // failing at once.
    sqlite3_busy_timeout(database, 2000);
    // IF NOT EXISTS lets the tool add rows to a database that is already in use.
    if (sqlite3_exec(database,
                     "CREATE TABLE IF NOT EXISTS TactivoStat(id INTEGER PRIMARY KEY NOT NULL, metronomeTime INT,"
                     " createdTime INT, date INT, sessions INT);"
                     "CREATE INDEX IF NOT EXISTS idx_date ON TactivoStat(date);",
                     nullptr, nullptr, nullptr) != SQLITE_OK)
        return 1;
    for (int i = 2; i < argc; ++i) {
        int daysAgo = 0;
        long long seconds = 0;
        // Each row is DAYS_AGO:SECONDS, such as 3:600 for 600 seconds three days ago. Anything
        // else exits with 2.
        if (std::sscanf(argv[i], "%d:%lld", &daysAgo, &seconds) != 2)
            return 2;
        // The local day start, as the program keys its rows.
        std::time_t now = std::time(nullptr);
        std::tm day{};
        ::localtime_r(&now, &day);
        // A day before the 1st is allowed, because mktime carries it back into the month before.
        day.tm_mday -= daysAgo;
        day.tm_hour = day.tm_min = day.tm_sec = 0;
        // -1 lets mktime choose daylight time for that day, so a day on the other side of a clock
        // change still gets its own local midnight.
        day.tm_isdst = -1;
        const long long start = std::mktime(&day);
        const std::string row = "INSERT INTO TactivoStat(metronomeTime, createdTime, date, sessions) VALUES (" +
                                std::to_string(seconds) + ", " + std::to_string(start) + ", " + std::to_string(start) +
                                ", 1)";
        if (sqlite3_exec(database, row.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            return 1;
    }
    sqlite3_close(database);
    return 0;
}
