// Start of glintpad to its first painted chart (over a year of recorded days),
// and its resident memory at that moment. Goals: under 0.2 s and 50 MB.
#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawn so the child inherits the variables the fixture sets.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// A temporary tree with a database of about 400 days of rows, and environment variables that point
// the spawned program at it; the destructor removes the tree.
struct Fixture {
    fs::path root;

    Fixture()
    {
        std::string pattern = (fs::temp_directory_path() / "glintpad-bench-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, so the pattern then holds the real directory.
        if (!::mkdtemp(pattern.data()))
            std::abort();
        root = pattern;
        for (const char* name : {"group", "runtime", "config", "cache"})
            fs::create_directories(root / name);
        // Made owner-only, as the XDG rules ask of a runtime directory.
        fs::permissions(root / "runtime", fs::perms::owner_all);
        sqlite3* database = nullptr;
        sqlite3_open((root / "group" / "statsDB.sqlite3").c_str(), &database);
        // The BEGIN here makes all the inserts below one transaction, closed by the COMMIT after
        // the loop.
        sqlite3_exec(database,
                     "CREATE TABLE TactivoStat(id INTEGER PRIMARY KEY NOT NULL, metronomeTime INT, createdTime INT,"
                     " date INT, sessions INT); CREATE INDEX idx_date ON TactivoStat(date); BEGIN;",
                     nullptr, nullptr, nullptr);
        // The integer division drops the time of day, so this is the latest UTC midnight in
        // seconds.
        const long long today =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                .count() /
            86400 * 86400;
        // The step is 1 + day % 3, which leaves gaps: 400 → 398 → 395 → 392. Each row also has its
        // own time (300 + 7 × day seconds).
        for (int day = 400; day > 0; day -= 1 + day % 3) {
            const std::string row = "INSERT INTO TactivoStat(metronomeTime, createdTime, date, sessions) VALUES (" +
                                    std::to_string(300 + day * 7) + ", " + std::to_string(today - day * 86400) + ", " +
                                    std::to_string(today - day * 86400) + ", 2);";
            sqlite3_exec(database, row.c_str(), nullptr, nullptr, nullptr);
        }
        sqlite3_exec(database, "COMMIT;", nullptr, nullptr, nullptr);
        sqlite3_close(database);
        ::setenv("TACTIVO_GROUP_CONTAINER", (root / "group").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("TACTIVO_TRACE", "paint", 1);
    }
    ~Fixture() { fs::remove_all(root); }
};

// Returns VmRSS in kilobytes, or -1 when the line is absent, for example after the process is
// gone.
long residentKilobytes(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

void StartToFirstPaintedChart(benchmark::State& state)
{
    // Static, so the database is built once for all ten repetitions and removed at exit.
    static Fixture fixture;
    long resident = 0;
    for (auto _ : state) {
        // The child's stderr comes back through this pipe; the loop below waits for "(first
        // chart)" on it.
        int errors[2];
        if (::pipe(errors) != 0)
            std::abort();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclose(&actions, errors[0]);
        char program[] = GLINTPAD_PROGRAM;
        char family[] = "--family";
        char medium[] = "medium";
        char* arguments[] = {program, family, medium, nullptr};
        // The clock starts before the spawn, so process creation counts in the time.
        const auto start = std::chrono::steady_clock::now();
        pid_t pid = 0;
        if (posix_spawn(&pid, program, &actions, nullptr, arguments, environ) != 0)
            std::abort();
        posix_spawn_file_actions_destroy(&actions);
        ::close(errors[1]);
        std::string seen;
        char buffer[512];
        // Output is accumulated because the marker can be split across two reads.
        while (seen.find("(first chart)") == std::string::npos) {
            pollfd wait{errors[0], POLLIN, 0};
            // Gives up after 10 s without output; the iteration is then skipped with an error
            // below.
            if (::poll(&wait, 1, 10000) <= 0)
                break;
            const ssize_t length = ::read(errors[0], buffer, sizeof buffer);
            if (length <= 0)
                break;
            seen.append(buffer, static_cast<std::size_t>(length));
        }
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        // Resident memory is sampled at the moment the marker arrived, before the child is
        // stopped.
        resident = residentKilobytes(pid);
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        ::close(errors[0]);
        if (seen.find("(first chart)") == std::string::npos)
            state.SkipWithError("no chart painted");
    }
    // Only the last iteration's figure is reported.
    state.counters["resident_MB"] = static_cast<double>(resident) / 1024.0;
}

// Each repetition spawns the program once, and only the mean, median and spread of the ten are
// reported.
BENCHMARK(StartToFirstPaintedChart)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
