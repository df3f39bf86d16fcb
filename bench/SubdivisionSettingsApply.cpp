// What the subdivision settings form costs. In process (offscreen): one
// apply() after an edit of the subdivision shown, and one apply() of a store
// change that leaves the metronome as it was (every beat while playing), on a
// metronome of eight subdivisions (median microseconds of nine repetitions).
// Whole program: the real program playing that metronome at 240 bpm, the form
// opened from a subdivision's icon (through the widget probe the real-click
// tests use, so tests_program must be built), the main thread's CPU time
// over 5 s as % of one core, beside the same figure without the form.
// Goal: the main thread under 10 % of a core with the form open.
#include "app/editors/ObservedSubdivisionManager.h"
#include "app/editors/SubdivisionSettingsScreenView.h"
#include "bench/ProgramProcess.h"
#include "core/model/Metronome.h"
#include "core/model/Subdivision.h"
#include "core/storage/MetronomeUserDefaultsInterface.h"
#include "platform/foundation/Published.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

// measureProgram walks this to copy the process environment for the program it starts.
extern char** environ;

namespace {

using namespace tactivo;
using namespace tactivo::bench;

// Length of each CPU window in measureProgram. share divides by the clock time actually measured,
// so a late wake-up does not skew the percentage.
constexpr double measuredSeconds = 5.0;

// Keeps the default metronome's first subdivision and appends LAYER0 to LAYER6 with numerators 3
// to 9, giving eight subdivisions at 240 bpm. Odd layers (LAYER1, LAYER3, LAYER5) are sequenced,
// and volumes run from 0.2 to 0.8.
Metronome busyMetronome()
{
    Metronome metronome = Metronome::defaultMetronome();
    metronome.metronomeName = "Busy";
    metronome.setTempo(240);
    metronome.subdivisions.resize(1);
    for (int i = 0; i < 7; ++i) {
        Subdivision layer;
        layer.subdivisionID = "LAYER" + std::to_string(i);
        layer.numerator = i + 3;
        layer.denominator = 1;
        layer.sequenceLengthInSubdivisions = layer.numerator;
        layer.isSequenced = i % 2 == 1;
        layer.sampleName = {"Woodblock (Medium)"};
        layer.volumeLevel = 0.1f * static_cast<float>(i + 2);
        if (i % 2 == 0)
            layer.color = 0x2040A0 + i * 0x101000;
        metronome.subdivisions.push_back(layer);
    }
    return metronome;
}

// The form on LAYER3 (sequenced, six clicks a beat) over a metronome the benchmark sets.
struct FormFixture {
    std::shared_ptr<platform::Published<Metronome>> metronome =
        std::make_shared<platform::Published<Metronome>>(busyMetronome());
    std::shared_ptr<ObservedSubdivisionManager> manager;
    std::unique_ptr<SubdivisionSettingsScreenView> screen;

    FormFixture()
    {
        ObservedSubdivisionManager::Source source;
        source.currentMetronome = metronome.get();
        source.owner = metronome;
        manager = std::make_shared<ObservedSubdivisionManager>(source);
        screen = std::make_unique<SubdivisionSettingsScreenView>(manager, "LAYER3", [](const TactivoActions&) {});
        screen->resize(480, 756);
        // The first apply() happens here, outside any timed loop, so both benchmarks time only the
        // applies that follow it.
        screen->apply({});
    }
};

// Each iteration flips the shown subdivision's probability between 60 and 50 with timing paused,
// so every timed apply() follows a real change to the store.
void BM_SubdivisionSettingsApplyAfterAnEdit(benchmark::State& state)
{
    FormFixture fixture;
    Metronome edited = fixture.metronome->get();
    std::int64_t probability = 50;
    for (auto _ : state) {
        state.PauseTiming();
        probability = probability == 50 ? 60 : 50;
        // Index 4 is LAYER3: index 0 is the kept default subdivision and LAYER0 to LAYER2 fill 1
        // to 3.
        edited.subdivisions[4].probability = probability;
        fixture.metronome->set(edited);
        state.ResumeTiming();
        fixture.screen->apply({});
    }
}
BENCHMARK(BM_SubdivisionSettingsApplyAfterAnEdit)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

// The store never changes here, so every apply() sees the same metronome as the one before it.
void BM_SubdivisionSettingsApplyUnchanged(benchmark::State& state)
{
    FormFixture fixture;
    for (auto _ : state)
        fixture.screen->apply({});
}
BENCHMARK(BM_SubdivisionSettingsApplyUnchanged)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

// ---- the whole program ----

struct Sample {
    double mainThreadSeconds = 0.0;
    std::chrono::steady_clock::time_point when;
};

// On Linux the main thread's task id equals the process id, so /proc/<pid>/task/<pid> is the main
// thread. The clock is read right after its CPU seconds.
Sample sample(pid_t pid)
{
    const std::filesystem::path process = "/proc/" + std::to_string(pid);
    return Sample{threadCpuSeconds(process / "task" / std::to_string(pid)), std::chrono::steady_clock::now()};
}

// For example, 0.4 CPU seconds over 5.0 clock seconds gives 8 %.
double share(const Sample& before, const Sample& after)
{
    return 100.0 * (after.mainThreadSeconds - before.mainThreadSeconds) /
           std::chrono::duration<double>(after.when - before.when).count();
}

// The first element of command is the program and the rest are its arguments. Answers the raw
// waitpid status, or -1 when spawn gave no child.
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

// Asks the widget probe for a listing of the screen; its text, or nothing.
std::optional<std::string> listing(const std::filesystem::path& probe)
{
    // A stale reply is removed first, so only a reply to this request ends the wait below.
    const auto listingFile = probe / "widgets.txt";
    std::filesystem::remove(probe / "reply");
    {
        // The request is written under another name and closed at the end of this block, and only
        // then renamed. The probe therefore never finds a half-written request.
        std::ofstream request(probe / "request.part");
        request << "dump " << listingFile.string() << "\n";
    }
    std::filesystem::rename(probe / "request.part", probe / "request");
    // Gives up after 100 polls at 100 ms, about ten seconds.
    for (int i = 0; i < 100; ++i) {
        if (std::filesystem::exists(probe / "reply"))
            return readFile(listingFile);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return std::nullopt;
}

// The centre of the second subdivision icon (the first is the downbeat's).
std::optional<std::pair<int, int>> secondIcon(const std::string& widgets)
{
    // Lines hold tab-separated kind, type and name, then x, y, width and height. ++seen runs only
    // on widget lines whose type contains SubdivisionIcon, because && stops before it otherwise;
    // an icon at 40,100 sized 48 by 48 gives (64, 124).
    std::istringstream lines(widgets);
    int seen = 0;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string kind, type, name;
        int x = 0, y = 0, width = 0, height = 0;
        std::getline(fields, kind, '\t');
        std::getline(fields, type, '\t');
        std::getline(fields, name, '\t');
        fields >> x >> y >> width >> height;
        if (kind == "widget" && type.find("SubdivisionIcon") != std::string::npos && ++seen == 2)
            return std::make_pair(x + width / 2, y + height / 2);
    }
    return std::nullopt;
}

// Starts the real program in scratch XDG folders with the busy metronome saved as current, and
// takes one CPU window on the main screen. It then clicks the second subdivision icon and takes
// another window with the form open. Status is 0 only when the form opened.
int measureProgram()
{
    const std::filesystem::path folder = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    const std::filesystem::path program = folder / "tactivo";
    const std::filesystem::path plugins = folder / "test-plugins";
    if (!std::filesystem::exists(program) || !std::filesystem::exists(plugins)) {
        std::fprintf(stderr, "SubdivisionSettingsApply: build tactivo and tests_program first\n");
        return 1;
    }
    char pattern[] = "/tmp/tactivo-settings-load-XXXXXX";
    if (!::mkdtemp(pattern))
        return 1;
    const std::filesystem::path home = pattern;
    std::vector<std::string> variables;
    // Drops every variable starting with XDG_, TACTIVO_ or QT_ (rfind at 0 tests the prefix), so
    // none of the caller's settings reach the child. DISPLAY passes through for the program and
    // xdotool.
    for (char** entry = environ; *entry; ++entry) {
        const std::string variable = *entry;
        if (variable.rfind("XDG_", 0) != 0 && variable.rfind("TACTIVO_", 0) != 0 && variable.rfind("QT_", 0) != 0)
            variables.push_back(variable);
    }
    // Owner-only folders (0700), the mode the XDG base directory rules require of XDG_RUNTIME_DIR.
    for (const char* name : {"config", "data", "cache", "runtime", "probe"}) {
        std::filesystem::create_directory(home / name);
        std::filesystem::permissions(home / name, std::filesystem::perms::owner_all);
    }
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    // The setenv calls above make this save land in the scratch folders the child is given below.
    MetronomeUserDefaultsInterface::saveMetronomeAsCurrent(busyMetronome());
    variables.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
    variables.push_back("XDG_DATA_HOME=" + (home / "data").string());
    variables.push_back("XDG_CACHE_HOME=" + (home / "cache").string());
    variables.push_back("XDG_RUNTIME_DIR=" + (home / "runtime").string());
    variables.push_back("TACTIVO_MIDI=null");
    variables.push_back("TACTIVO_AUDIO=null");
    variables.push_back("TACTIVO_TRACE=actions,startup");
    variables.push_back("QT_PLUGIN_PATH=" + plugins.string());
    variables.push_back("QT_QPA_GENERIC_PLUGINS=tactivoprobe");
    variables.push_back("TACTIVO_PROBE_DIR=" + (home / "probe").string());
    // With scaling fixed at 1, the probe's listing positions are the pixels xdotool clicks.
    variables.push_back("QT_ENABLE_HIGHDPI_SCALING=0");
    variables.push_back("QT_SCALE_FACTOR=1");
    const std::filesystem::path log = home / "stderr.txt";

    int status = 1;
    const pid_t pid = spawn(program, {}, variables, log);
    std::optional<std::pair<int, int>> icon;
    if (pid < 0) {
        std::fprintf(stderr, "SubdivisionSettingsApply: cannot start %s\n", program.c_str());
    } else if (!waitForLine(log, "startup: first paint", 30)) {
        std::fprintf(stderr, "SubdivisionSettingsApply: the window was never painted\n");
    } else if (run({program.string(), "--shortcut", "StartMetronome"}, variables, home / "starter.txt"),
               !waitForLine(log, "metronomeStarted", 10)) {
        std::fprintf(stderr, "SubdivisionSettingsApply: the metronome did not start\n");
    } else if (auto widgets = listing(home / "probe"); !widgets || !(icon = secondIcon(*widgets))) {
        std::fprintf(stderr, "SubdivisionSettingsApply: no subdivision icon on screen\n");
    } else {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        Sample before = sample(pid);
        std::this_thread::sleep_for(std::chrono::duration<double>(measuredSeconds));
        const double withoutForm = share(before, sample(pid));

        // One xdotool chain: move, wait 0.3 s, press button 1.
        run({"xdotool", "mousemove", std::to_string(icon->first), std::to_string(icon->second), "sleep", "0.3", "click",
             "1"},
            variables, home / "xdotool.txt");
        if (!waitForLine(log, "linkPressed(type: subdivisionInfo", 10)) {
            std::fprintf(stderr, "SubdivisionSettingsApply: the form did not open\n");
        } else {
            status = 0;
            std::this_thread::sleep_for(std::chrono::seconds(1));
            before = sample(pid);
            std::this_thread::sleep_for(std::chrono::duration<double>(measuredSeconds));
            const double withForm = share(before, sample(pid));
            std::printf("SubdivisionSettingsApply: playing 8 subdivisions at 240 bpm: main thread %.2f %% of a core "
                        "with the form open, %.2f %% on the main screen (goal under 10 %%)\n",
                        withForm, withoutForm);
        }
    }
    // The program is stopped and reaped whatever happened, so no child outlives the benchmark.
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
    std::error_code error;
    std::filesystem::remove_all(home, error);
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    runUnderXvfbIfNoDisplay(argc, argv);
    int status = 0;
    {
        // The form alone draws offscreen; the program gets the display.
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        QApplication application(argc, argv);
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    ::unsetenv("QT_QPA_PLATFORM");
    // The exit status comes only from measureProgram; benchmark results never change it.
    status = measureProgram();
    return status;
}
