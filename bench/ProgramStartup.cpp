// Start-up of the real program: from the launch (before the loader maps a
// single library) to its first painted window (offscreen), and resident
// memory at that moment. Ten fresh launches with their own empty settings and
// data, then ten with 2,000 saved metronomes in the store; the median of each
// is printed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Declared here so launchOnce can copy this process's environment into the child's.
extern char** environ;

namespace {

// Each figure stays -1 unless the run supplies it, and main treats a negative figure as a failed
// run. Times are in seconds: firstPaint from the spawn, fromMain as the child reports it, and wall
// from the spawn until waitpid returns.
struct Launch {
    double firstPaint = -1; // from the launch
    double fromMain = -1;   // from main()
    long residentKilobytes = -1;
    double wall = -1;
};

Launch launchOnce(const std::string& program, int savedMetronomes)
{
    Launch launch;
    char pattern[] = "/tmp/tactivo-startup-XXXXXX";
    if (!::mkdtemp(pattern))
        return launch;
    const std::filesystem::path home = pattern;
    std::vector<std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        const std::string variable = *entry;
        // rfind(prefix, 0) is a prefix test. Inherited XDG_, TACTIVO_, QT_QPA and display
        // variables are dropped, so the child sees only the values pushed below and none from the
        // caller's desktop.
        if (variable.rfind("XDG_", 0) != 0 && variable.rfind("TACTIVO_", 0) != 0 && variable.rfind("QT_QPA", 0) != 0 &&
            variable.rfind("DISPLAY=", 0) != 0 && variable.rfind("WAYLAND_DISPLAY=", 0) != 0)
            variables.push_back(variable);
    }
    for (const char* name : {"config", "data", "cache", "runtime"}) {
        std::filesystem::create_directory(home / name);
        // Each folder gets mode 0700, which the XDG base directory rules require of the runtime
        // folder.
        std::filesystem::permissions(home / name, std::filesystem::perms::owner_all);
    }
    const std::filesystem::path store = home / "data" / "tactivo" / "group.com.quorbel.tactivo" / "metronomes";
    std::filesystem::create_directories(store);
    // Each saved metronome is a file holding only "<plist/>"; with 2000 these are "Metronome
    // 0.metronome" through "Metronome 1999.metronome".
    for (int index = 0; index < savedMetronomes; ++index) {
        if (std::FILE* file =
                std::fopen((store / ("Metronome " + std::to_string(index) + ".metronome")).c_str(), "w")) {
            std::fputs("<plist/>", file);
            std::fclose(file);
        }
    }
    variables.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
    variables.push_back("XDG_DATA_HOME=" + (home / "data").string());
    variables.push_back("XDG_CACHE_HOME=" + (home / "cache").string());
    variables.push_back("XDG_RUNTIME_DIR=" + (home / "runtime").string());
    variables.push_back("QT_QPA_PLATFORM=offscreen");
    variables.push_back("TACTIVO_TRACE=startup");
    variables.push_back("TACTIVO_QUIT_AFTER_PAINT=1");
    std::vector<char*> environment;
    // These pointers point into the strings in variables, which must not change until posix_spawn
    // has returned; the trailing nullptr ends the array as exec requires.
    for (auto& variable : variables)
        environment.push_back(variable.data());
    environment.push_back(nullptr);

    const std::filesystem::path log = home / "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stderr goes to a file that is read after it exits, and its stdout is discarded.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::string programCopy = program;
    // posix_spawn takes non-const char* arguments, so a writable copy of the path is used.
    char* arguments[] = {programCopy.data(), nullptr};
    // The clock starts just before the spawn, so firstPaint includes the loader's work.
    const auto started = std::chrono::steady_clock::now();
    pid_t child = 0;
    if (::posix_spawn(&child, program.c_str(), &actions, nullptr, arguments, environment.data()) == 0) {
        int status = 0;
        ::waitpid(child, &status, 0);
        launch.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (std::FILE* file = std::fopen(log.c_str(), "r")) {
            char line[512];
            double paintedAt = -1;
            // Every line is tried against all three patterns, and sscanf leaves its target alone
            // when a pattern fails. The last matching line therefore wins. A "first paint at" line
            // fails the first pattern at "at", so fromMain is not overwritten.
            while (std::fgets(line, sizeof line, file)) {
                std::sscanf(line, "startup: first paint %lf s", &launch.fromMain);
                std::sscanf(line, "startup: first paint at %lf s monotonic", &paintedAt);
                std::sscanf(line, "startup: resident %ld kB", &launch.residentKilobytes);
            }
            std::fclose(file);
            // steady_clock is the monotonic clock in both processes.
            if (paintedAt > 0)
                launch.firstPaint = paintedAt - std::chrono::duration<double>(started.time_since_epoch()).count();
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    std::error_code error;
    // The error_code overload is used, so a failed removal does not throw.
    std::filesystem::remove_all(home, error);
    return launch;
}

// The vector is taken by value and sorted, so it must not be empty. For ten values it returns
// index 5, the upper of the two middle values.
template <class T> T median(std::vector<T> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main()
{
    // The program is looked for beside this benchmark's own executable.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "tactivo";
    if (!std::filesystem::exists(program)) {
        std::fprintf(stderr, "ProgramStartup: %s is not built\n", program.c_str());
        return 1;
    }
    for (const int savedMetronomes : {0, 2000}) {
        std::vector<double> paints, fromMain, walls;
        std::vector<long> residents;
        for (int run = 0; run < 10; ++run) {
            const Launch launch = launchOnce(program.string(), savedMetronomes);
            // A missing figure from any run ends the whole benchmark with status 1; wall is not
            // checked.
            if (launch.firstPaint < 0 || launch.fromMain < 0 || launch.residentKilobytes < 0) {
                std::fprintf(stderr, "ProgramStartup: run %d reported no first paint\n", run);
                return 1;
            }
            paints.push_back(launch.firstPaint);
            fromMain.push_back(launch.fromMain);
            residents.push_back(launch.residentKilobytes);
            walls.push_back(launch.wall);
        }
        std::printf("ProgramStartup, %d saved metronomes: launch to first painted window %.3f s median of 10 (goal "
                    "< 0.15 s, min %.3f, max %.3f), of which main() to first paint %.3f s; whole run to exit %.3f s\n",
                    savedMetronomes, median(paints), *std::min_element(paints.begin(), paints.end()),
                    *std::max_element(paints.begin(), paints.end()), median(fromMain), median(walls));
        // Kilobytes are divided by 1024, so 61440 kB prints as 60.0 MB.
        std::printf("ProgramStartup, %d saved metronomes: resident memory at first paint %.1f MB median (goal < 70 "
                    "MB)\n",
                    savedMetronomes, median(residents) / 1024.0);
    }
    return 0;
}
