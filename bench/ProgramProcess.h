#pragma once

// What the whole-program benchmarks share: starting the real program as a
// child and reading its threads' work from /proc.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

namespace tactivo::bench {

// Runs this benchmark again under its own X server when none is set, so the
// program's window is real but nobody's screen. Returns only when no new run
// was started (a display is there, or this is the run under xvfb-run).
inline void runUnderXvfbIfNoDisplay(int argc, char** argv)
{
    if (std::getenv("DISPLAY") || std::getenv("TACTIVO_LOAD_UNDER_XVFB"))
        return;
    ::setenv("TACTIVO_LOAD_UNDER_XVFB", "1", 1);
    std::vector<char*> again = {const_cast<char*>("xvfb-run"), const_cast<char*>("-a"), const_cast<char*>("-s"),
                                const_cast<char*>("-screen 0 1024x900x24 -nolisten tcp -noreset")};
    for (int i = 0; i < argc; ++i)
        again.push_back(argv[i]);
    again.push_back(nullptr);
    ::execvp("xvfb-run", again.data());
    std::perror("xvfb-run");
    std::exit(1);
}

inline std::string readFile(const std::filesystem::path& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// utime + stime of a stat file (fields 14 and 15), in seconds; a process's
// own stat counts every thread, ended ones too.
inline double cpuSeconds(const std::filesystem::path& statFile)
{
    const std::string stat = readFile(statFile);
    const auto afterName = stat.rfind(')');
    if (afterName == std::string::npos)
        return 0.0;
    std::istringstream fields(stat.substr(afterName + 2));
    std::vector<std::string> values;
    for (std::string field; fields >> field;)
        values.push_back(field);
    if (values.size() <= 12)
        return 0.0;
    const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
    return (std::stod(values[11]) + std::stod(values[12])) / ticks;
}

// One thread's time on a CPU in seconds, from its task's schedstat: counted
// in nanoseconds, where stat counts clock ticks (0.2 % of a core over 5 s).
// A kernel without scheduler statistics gets the ticks, not a share of zero;
// a task that is gone reads zero.
inline double threadCpuSeconds(const std::filesystem::path& task)
{
    std::istringstream fields(readFile(task / "schedstat"));
    double nanoseconds = 0.0;
    if (!(fields >> nanoseconds))
        return cpuSeconds(task / "stat");
    return nanoseconds / 1e9;
}

inline bool waitForLine(const std::filesystem::path& log, const char* text, double seconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        if (readFile(log).find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// Starts program (looked up on PATH) with the given environment, its
// standard error appended to log; -1 when it cannot start.
inline pid_t spawn(const std::string& program, std::vector<std::string> arguments, std::vector<std::string>& variables,
                   const std::filesystem::path& log)
{
    std::vector<char*> environment;
    for (auto& variable : variables)
        environment.push_back(variable.data());
    environment.push_back(nullptr);
    arguments.insert(arguments.begin(), program);
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    if (::posix_spawnp(&child, program.c_str(), &actions, nullptr, argv.data(), environment.data()) != 0)
        child = -1;
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

} // namespace tactivo::bench
