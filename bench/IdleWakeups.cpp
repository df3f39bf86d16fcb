// How much the real program wakes and works when nobody plays and while it
// plays: it starts on its own X server (re-run under xvfb-run when there is
// no display) with the null MIDI and audio backends and fresh settings; then
// for 5 s stopped and 5 s playing (started by a second launch's quick
// action) it reads every thread's context switches from
// /proc/<pid>/task/*/status and the process's CPU time from /proc/<pid>/stat.
// Prints wake-ups per second and % of one core for each, and the threads
// that wake most.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

#include "bench/ProgramProcess.h"

namespace {

using namespace tactivo::bench;

constexpr double measuredSeconds = 5.0;

struct Sample {
    std::map<int, std::pair<std::string, long>> switches; // thread id -> (name, switches)
    double cpuSeconds = 0.0;
    std::chrono::steady_clock::time_point when;
};

long statusField(const std::string& status, const char* name)
{
    const auto at = status.find(name);
    return at == std::string::npos ? 0 : std::strtol(status.c_str() + at + std::strlen(name), nullptr, 10);
}

Sample sample(pid_t pid)
{
    Sample result;
    result.when = std::chrono::steady_clock::now();
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        const std::string status = readFile(task.path() / "status");
        if (status.empty())
            continue;
        std::string name = readFile(task.path() / "comm");
        if (!name.empty() && name.back() == '\n')
            name.pop_back();
        const long switches =
            statusField(status, "voluntary_ctxt_switches:") + statusField(status, "nonvoluntary_ctxt_switches:");
        result.switches[std::stoi(task.path().filename().string())] = {name, switches};
    }
    result.cpuSeconds = cpuSeconds("/proc/" + std::to_string(pid) + "/stat");
    return result;
}

void report(const char* phase, const Sample& before, const Sample& after)
{
    const double seconds = std::chrono::duration<double>(after.when - before.when).count();
    long total = 0;
    std::vector<std::pair<double, std::string>> threads;
    for (const auto& [id, entry] : after.switches) {
        const auto earlier = before.switches.find(id);
        const long woke = entry.second - (earlier == before.switches.end() ? 0 : earlier->second.second);
        total += woke;
        threads.push_back({woke / seconds, entry.first + " (" + std::to_string(id) + ")"});
    }
    std::sort(threads.rbegin(), threads.rend());
    std::printf("IdleWakeups: %s: %.1f wake-ups/s, %.2f %% of a core (over %.1f s, %zu threads)\n", phase,
                total / seconds, 100.0 * (after.cpuSeconds - before.cpuSeconds) / seconds, seconds,
                after.switches.size());
    for (std::size_t i = 0; i < threads.size() && i < 6 && threads[i].first >= 1.0; ++i)
        std::printf("IdleWakeups:   %-28s %.1f/s\n", threads[i].second.c_str(), threads[i].first);
}

} // namespace

int main(int argc, char** argv)
{
    // Its own X server, so the window is real but nobody's screen.
    if (!std::getenv("DISPLAY") && !std::getenv("TACTIVO_IDLE_UNDER_XVFB")) {
        ::setenv("TACTIVO_IDLE_UNDER_XVFB", "1", 1);
        std::vector<char*> again = {const_cast<char*>("xvfb-run"), const_cast<char*>("-a")};
        for (int i = 0; i < argc; ++i)
            again.push_back(argv[i]);
        again.push_back(nullptr);
        ::execvp("xvfb-run", again.data());
        std::perror("IdleWakeups: xvfb-run");
        return 1;
    }
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "tactivo";
    if (!std::filesystem::exists(program)) {
        std::fprintf(stderr, "IdleWakeups: %s is not built\n", program.c_str());
        return 1;
    }
    char pattern[] = "/tmp/tactivo-idle-XXXXXX";
    if (!::mkdtemp(pattern))
        return 1;
    const std::filesystem::path home = pattern;
    std::vector<std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        const std::string variable = *entry;
        if (variable.rfind("XDG_", 0) != 0 && variable.rfind("TACTIVO_", 0) != 0 && variable.rfind("QT_QPA", 0) != 0)
            variables.push_back(variable);
    }
    for (const char* name : {"config", "data", "cache", "runtime"}) {
        std::filesystem::create_directory(home / name);
        std::filesystem::permissions(home / name, std::filesystem::perms::owner_all);
    }
    variables.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
    variables.push_back("XDG_DATA_HOME=" + (home / "data").string());
    variables.push_back("XDG_CACHE_HOME=" + (home / "cache").string());
    variables.push_back("XDG_RUNTIME_DIR=" + (home / "runtime").string());
    variables.push_back("TACTIVO_MIDI=null");
    variables.push_back("TACTIVO_AUDIO=null");
    variables.push_back("TACTIVO_TRACE=actions,startup");
    const std::filesystem::path log = home / "stderr.txt";

    int status = 1;
    const pid_t pid = spawn(program, {}, variables, log);
    if (pid < 0) {
        std::fprintf(stderr, "IdleWakeups: cannot start %s\n", program.c_str());
    } else if (!waitForLine(log, "startup: first paint", 30)) {
        std::fprintf(stderr, "IdleWakeups: the window was never painted\n");
    } else {
        // Start-up's own work (fonts, sounds, the first layout) settles first.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        Sample before = sample(pid);
        std::this_thread::sleep_for(std::chrono::duration<double>(measuredSeconds));
        report("stopped", before, sample(pid));

        // A later launch hands its quick action to the running program.
        const pid_t starter = spawn(program, {"--shortcut", "StartMetronome"}, variables, home / "starter.txt");
        int starterStatus = 0;
        if (starter > 0)
            ::waitpid(starter, &starterStatus, 0);
        if (!waitForLine(log, "metronomeStarted", 10)) {
            std::fprintf(stderr, "IdleWakeups: the metronome did not start\n");
        } else {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            before = sample(pid);
            std::this_thread::sleep_for(std::chrono::duration<double>(measuredSeconds));
            report("playing (default metronome)", before, sample(pid));
            status = 0;
        }
    }
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
    std::error_code error;
    std::filesystem::remove_all(home, error);
    return status;
}
