// What the real program costs while a musician plays a busy metronome: eight
// subdivisions (the downbeat and seven layers of 3 to 9 clicks a beat) at
// 240 bpm, 173 clicks a second. It starts on its own X server (re-run under
// xvfb-run when there is no display) with the null MIDI and audio backends
// and fresh settings holding that metronome as the current one; a second
// launch's quick action starts it. For 5 s on the Metronome tab, 5 s on
// the Wheel tab and 5 s on the Grid tab (clicked through xdotool) it reads
// each thread's CPU time from /proc/<pid>/task/<tid>/schedstat, the
// process's from /proc/<pid>/stat and every thread's context switches, and
// prints each share as % of one core and the wake-ups a second, then the
// main thread's share second by second. Beside the Grid tab, over the same
// seconds on the same X server, runs a bare Qt program that lights the cells
// the grid shows (bench-repaint-floor): the grid's main thread is reported
// against it as well, for what the host charges any program for those lights.
// Goals: the main screen's main thread under 2 %, its process under 8 %; the
// wheel animating under 8 %; the grid's main thread under 2 %, its process
// under 8 % and under 300 wake-ups a second.
#include "bench/ProgramProcess.h"
#include "core/model/Metronome.h"
#include "core/model/Subdivision.h"
#include "core/storage/MetronomeUserDefaultsInterface.h"
#include "platform/foundation/UserDefaults.h"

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
#include <utility>
#include <thread>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using namespace tactivo::bench;

// TACTIVO_LOAD_SECONDS lengthens each phase for steadier figures on a busy machine.
double measuredSeconds()
{
    const char* seconds = std::getenv("TACTIVO_LOAD_SECONDS");
    const double value = seconds ? std::atof(seconds) : 0.0;
    return value > 0.0 ? value : 5.0;
}

struct Sample {
    double mainThreadSeconds = 0.0;
    double processSeconds = 0.0;
    // Each thread's CPU time by its name (threads sharing a name add up).
    std::map<std::string, double> threadSeconds;
    // Voluntary and involuntary context switches of every thread alive.
    std::map<std::string, long> switches;
    std::chrono::steady_clock::time_point when;
};

Sample sample(pid_t pid)
{
    const std::filesystem::path process = "/proc/" + std::to_string(pid);
    Sample result;
    result.when = std::chrono::steady_clock::now();
    // The main thread's task carries the process's own id.
    result.mainThreadSeconds = threadCpuSeconds(process / "task" / std::to_string(pid));
    result.processSeconds = cpuSeconds(process / "stat");
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(process / "task", error)) {
        std::string name = readFile(task.path() / "comm");
        while (!name.empty() && name.back() == '\n')
            name.pop_back();
        // Threads that were never named carry the program's name.
        if (task.path().filename() == std::to_string(pid))
            name = "main";
        else if (name == "tactivo")
            name = "unnamed";
        result.threadSeconds[name] += threadCpuSeconds(task.path());
        const std::string status = readFile(task.path() / "status");
        for (const char* field : {"voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:"}) {
            const auto at = status.find(field);
            if (at != std::string::npos)
                result.switches[task.path().filename().string()] +=
                    std::strtol(status.c_str() + at + std::strlen(field), nullptr, 10);
        }
    }
    return result;
}

void report(const char* phase, const Sample& before, const Sample& after)
{
    const double seconds = std::chrono::duration<double>(after.when - before.when).count();
    long wakeUps = 0;
    for (const auto& [thread, count] : after.switches) {
        const auto earlier = before.switches.find(thread);
        wakeUps += count - (earlier == before.switches.end() ? 0 : earlier->second);
    }
    std::printf("PlayingProgramLoad: %s: main thread %.2f %% of a core, process %.2f %%, %.0f wake-ups/s (over %.1f "
                "s)\n",
                phase, 100.0 * (after.mainThreadSeconds - before.mainThreadSeconds) / seconds,
                100.0 * (after.processSeconds - before.processSeconds) / seconds,
                static_cast<double>(wakeUps) / seconds, seconds);
    // Where the rest of the process's share goes, busiest first.
    std::vector<std::pair<double, std::string>> threads;
    for (const auto& [name, total] : after.threadSeconds) {
        const auto earlier = before.threadSeconds.find(name);
        const double spent = total - (earlier == before.threadSeconds.end() ? 0.0 : earlier->second);
        if (spent > 0.0)
            threads.emplace_back(100.0 * spent / seconds, name);
    }
    std::sort(threads.rbegin(), threads.rend());
    std::printf("PlayingProgramLoad: %s by thread:", phase);
    for (const auto& [share, name] : threads)
        std::printf(" %s %.2f %%;", name.c_str(), share);
    std::printf("\n");
}

// Samples the phase second by second as well: on a shared machine the whole
// phase's share moves by a fifth between runs of the same program, and the
// spread of its seconds shows how far one figure can be trusted. A floor, when
// given, is sampled at the same moments, and each second's ratio to it is
// reported beside.
void measure(const char* phase, pid_t pid, pid_t floor = -1)
{
    const Sample before = sample(pid);
    const Sample floorBefore = floor > 0 ? sample(floor) : Sample{};
    const auto seconds = std::chrono::duration<double>(measuredSeconds());
    std::vector<double> shares;
    std::vector<double> ratios;
    Sample last = before;
    Sample floorLast = floorBefore;
    while (last.when - before.when + std::chrono::seconds(1) <= seconds) {
        std::this_thread::sleep_until(last.when + std::chrono::seconds(1));
        const Sample next = sample(pid);
        const double span = std::chrono::duration<double>(next.when - last.when).count();
        shares.push_back(100.0 * (next.mainThreadSeconds - last.mainThreadSeconds) / span);
        if (floor > 0) {
            const Sample floorNext = sample(floor);
            const double floorSpent = floorNext.mainThreadSeconds - floorLast.mainThreadSeconds;
            if (floorSpent > 0.0)
                ratios.push_back((next.mainThreadSeconds - last.mainThreadSeconds) / floorSpent);
            floorLast = floorNext;
        }
        last = next;
    }
    std::this_thread::sleep_until(before.when +
                                  std::chrono::duration_cast<std::chrono::steady_clock::duration>(seconds));
    const Sample after = sample(pid);
    report(phase, before, after);
    if (floor > 0) {
        const Sample floorAfter = sample(floor);
        const std::string floorPhase = std::string(phase) + ", the bare floor beside it";
        report(floorPhase.c_str(), floorBefore, floorAfter);
        const double floorSpent = floorAfter.mainThreadSeconds - floorBefore.mainThreadSeconds;
        if (floorSpent > 0.0)
            std::printf("PlayingProgramLoad: %s against the floor: main thread %.2fx\n", phase,
                        (after.mainThreadSeconds - before.mainThreadSeconds) / floorSpent);
    }
    if (shares.empty())
        return;
    std::sort(shares.begin(), shares.end());
    std::printf("PlayingProgramLoad: %s, main thread second by second: median %.2f %%, %.2f to %.2f %% (%zu s)\n",
                phase, shares[shares.size() / 2], shares.front(), shares.back(), shares.size());
    if (ratios.empty())
        return;
    std::sort(ratios.begin(), ratios.end());
    std::printf("PlayingProgramLoad: %s against the floor, second by second: median %.2fx, %.2fx to %.2fx (%zu s)\n",
                phase, ratios[ratios.size() / 2], ratios.front(), ratios.back(), ratios.size());
}

int run(std::vector<std::string> command, std::vector<std::string>& variables, const std::filesystem::path& log)
{
    const std::string program = command.front();
    command.erase(command.begin());
    const pid_t child = spawn(program, std::move(command), variables, log);
    int status = -1;
    if (child > 0)
        ::waitpid(child, &status, 0);
    return status;
}

// The floor lights what the grid shows of this metronome in the program's
// window: the beat row, the rows of 3 to 6 clicks a beat and most of the row
// of 7, each cycle shown in all four beats (CYCLExREPEATS:LIGHTS_PER_SECOND:HEIGHT).
const std::vector<std::string> floorRows = {"4x1:4:14",   "3x4:12:100", "4x4:16:100",
                                            "5x4:20:100", "6x4:24:100", "7x4:28:94"};

// What the floor's rows light a second, together.
double floorLightsPerSecond()
{
    double total = 0.0;
    for (const std::string& row : floorRows) {
        double perSecond = 0.0;
        if (std::sscanf(row.c_str(), "%*dx%*d:%lf", &perSecond) == 1)
            total += perSecond;
    }
    return total;
}

tactivo::Metronome busyMetronome()
{
    tactivo::Metronome metronome = tactivo::Metronome::defaultMetronome();
    metronome.metronomeName = "Busy";
    metronome.setTempo(240);
    // The downbeat stays; seven layers of 3 to 9 clicks a beat join it.
    metronome.subdivisions.resize(1);
    for (int i = 0; i < 7; ++i) {
        tactivo::Subdivision layer;
        layer.subdivisionID = "LAYER" + std::to_string(i);
        layer.numerator = i + 3;
        layer.denominator = 1;
        layer.sequenceLengthInSubdivisions = layer.numerator;
        layer.sampleName = {"Woodblock (Medium)"};
        layer.volumeLevel = 0.1f * static_cast<float>(i + 2);
        if (i % 2 == 0)
            layer.color = 0x2040A0 + i * 0x101000;
        metronome.subdivisions.push_back(layer);
    }
    return metronome;
}

} // namespace

int main(int argc, char** argv)
{
    runUnderXvfbIfNoDisplay(argc, argv);
    const std::filesystem::path built = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    const std::filesystem::path program = built / "tactivo";
    const std::filesystem::path floorProgram = built / "bench-repaint-floor";
    for (const auto& needed : {program, floorProgram})
        if (!std::filesystem::exists(needed)) {
            std::fprintf(stderr, "PlayingProgramLoad: %s is not built\n", needed.c_str());
            return 1;
        }
    char pattern[] = "/tmp/tactivo-load-XXXXXX";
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
    // The program reads its current metronome from the settings written here.
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    tactivo::MetronomeUserDefaultsInterface::saveMetronomeAsCurrent(busyMetronome());
    // As after an earlier launch: a first launch covers the window with its
    // walkthrough, which takes the click meant for the tab bar.
    if (const auto standard = tactivo::platform::UserDefaults::standard()) {
        standard->set("modernLoadVersion", tactivo::platform::PropertyList(std::int64_t{1}));
        standard->synchronize();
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
        std::fprintf(stderr, "PlayingProgramLoad: cannot start %s\n", program.c_str());
    } else if (!waitForLine(log, "startup: first paint", 30)) {
        std::fprintf(stderr, "PlayingProgramLoad: the window was never painted\n");
    } else if (run({program, "--shortcut", "StartMetronome"}, variables, home / "starter.txt"),
               !waitForLine(log, "metronomeStarted", 10)) {
        std::fprintf(stderr, "PlayingProgramLoad: the metronome did not start\n");
    } else {
        status = 0;
        // Start-up's own work (fonts, sounds, the first layout) settles first.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        measure("main screen playing", pid);

        // The Wheel is the fourth of six equal tabs along the window's foot.
        int x = 0, y = 0, width = 0, height = 0;
        if (FILE* geometry =
                ::popen("xdotool search --sync --onlyvisible --name '^Tactivo$' getwindowgeometry --shell", "r")) {
            char line[128];
            while (std::fgets(line, sizeof line, geometry)) {
                std::sscanf(line, "X=%d", &x);
                std::sscanf(line, "Y=%d", &y);
                std::sscanf(line, "WIDTH=%d", &width);
                std::sscanf(line, "HEIGHT=%d", &height);
            }
            ::pclose(geometry);
        }
        run({"xdotool", "mousemove", std::to_string(x + width * 7 / 12), std::to_string(y + height - 25), "sleep",
             "0.3", "click", "1"},
            variables, home / "xdotool.txt");
        if (!waitForLine(log, "tabSelected(tab: wheel", 10)) {
            std::fprintf(stderr, "PlayingProgramLoad: the Wheel tab did not open\n");
            status = 1;
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
        measure("wheel playing", pid);

        // The Grid is the third tab: every layer a row of lit steps.
        run({"xdotool", "mousemove", std::to_string(x + width * 5 / 12), std::to_string(y + height - 25), "sleep",
             "0.3", "click", "1"},
            variables, home / "xdotool.txt");
        if (!waitForLine(log, "tabSelected(tab: grid", 10)) {
            std::fprintf(stderr, "PlayingProgramLoad: the Grid tab did not open\n");
            status = 1;
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const double floorSeconds = measuredSeconds() + 3.0;
        std::vector<std::string> floorArguments = {std::to_string(floorSeconds)};
        floorArguments.insert(floorArguments.end(), floorRows.begin(), floorRows.end());
        const pid_t floor = spawn(floorProgram, floorArguments, variables, home / "floor.txt");
        if (floor < 0 || !waitForLine(home / "floor.txt", "bench-repaint-floor: started", 10)) {
            std::fprintf(stderr, "PlayingProgramLoad: the floor did not start\n");
            status = 1;
            if (floor > 0) {
                ::kill(floor, SIGTERM);
                ::waitpid(floor, nullptr, 0);
            }
            measure("grid playing", pid);
        } else {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            measure("grid playing", pid, floor);
            ::waitpid(floor, nullptr, 0);
            // The floor's work, asserted: its lights move as often as the clicks.
            const std::string floorLog = readFile(home / "floor.txt");
            long frames = 0, lights = 0;
            double ran = 0.0;
            const auto at = floorLog.rfind("bench-repaint-floor: ");
            if (at == std::string::npos ||
                std::sscanf(floorLog.c_str() + at, "bench-repaint-floor: %ld frames, %ld lights moved in %lf s",
                            &frames, &lights, &ran) != 3 ||
                lights < static_cast<long>(0.9 * floorLightsPerSecond() * floorSeconds)) {
                std::fprintf(stderr, "PlayingProgramLoad: the floor moved too few lights: %s\n", floorLog.c_str());
                status = 1;
            } else {
                std::printf("PlayingProgramLoad: the floor painted %ld frames and moved %ld lights in %.1f s\n", frames,
                            lights, ran);
            }
        }
    }
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
    if (std::getenv("TACTIVO_LOAD_KEEP"))
        std::printf("PlayingProgramLoad: kept %s\n", home.c_str());
    else {
        std::error_code error;
        std::filesystem::remove_all(home, error);
    }
    return status;
}
