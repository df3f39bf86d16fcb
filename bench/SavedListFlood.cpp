// The saved lists under floods of files made by another program, through the
// document tracker and the file-system middleware into the saved-items state
// as the program keeps it. Prints, with the goal beside each:
//  - the main thread's time per file added by another program with 2,000
//    items in the store (median and 90th percentile of 41 files; < 5 ms);
//  - a cold start over 10,000 files, another process's 20,000 creates and
//    renames, and link loops with deep nesting: the longest main-thread pause
//    (< 100 ms) and the resident memory (< 100 MB at 20,000 items, back near
//    the baseline once the files are gone).
// Each part checks the items it waited for are listed, and fails otherwise.
//
//   bench_SavedListFlood [store folder]   (default: under $TMPDIR)
#include <algorithm>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/effects/DocumentTracker.h"
#include "app/effects/FileSystemMiddleware.h"
#include "app/store/MainReducers.h"
#include "core/engine/SubdivisionManager.h"
#include "core/storage/StoreRoots.h"
#include "platform/foundation/ConsoleCapture.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/ManualRunner.h"
#include "platform/foundation/UserDefaults.h"

using namespace tactivo;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double milliseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

double percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5)];
}

// Resident and peak resident memory of this process, in MB.
double statusMegabytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field))
            return std::strtod(line.c_str() + std::strlen(field), nullptr) / 1024.0;
    }
    return 0.0;
}

void writeFile(const fs::path& path)
{
    std::ofstream(path, std::ios::binary) << "<plist/>";
}

// Another program: this benchmark started again to do one job (see main).
pid_t another(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), "/proc/self/exe");
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = -1;
    if (::posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    return child;
}

// The other program's jobs.
int otherProgram(const std::string& job, const fs::path& path)
{
    if (job == "--write") {
        writeFile(path);
    } else if (job == "--flood") {
        // 20,000 files written aside and renamed into place, as a sync client does.
        for (int folder = 0; folder < 200; ++folder) {
            const fs::path inside = path / ("Synced " + std::to_string(folder));
            fs::create_directories(inside);
            for (int file = 0; file < 100; ++file) {
                const fs::path aside = inside / ("Take " + std::to_string(file) + ".metronome.part");
                writeFile(aside);
                fs::rename(aside, inside / ("Take " + std::to_string(file) + ".metronome"));
            }
        }
    } else if (job == "--remove") {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(path, error))
            fs::remove_all(entry.path(), error);
    } else {
        return 2;
    }
    return 0;
}

// The program's main thread in miniature: the middleware over the real
// tracker, its actions reduced into the saved-items state, the main queue run
// in turns whose lengths are the main thread's pauses.
struct Program {
    explicit Program(const fs::path& root) : root(root)
    {
        fs::create_directories(root / "group" / "metronomes");
        ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        ::setenv("TACTIVO_GROUP_CONTAINER", (root / "group").c_str(), 1);
        platform::UserDefaults::resetForTesting();
        StoreRoots::use(StoreRoots{root / "group", std::nullopt, root / "caches", platform::Folders::resources()});
        platform::DispatchQueue::setMainRunner(runner);
        manager = std::make_shared<SubdivisionManager>(SubdivisionManager::EventDrainMode::manual);
        reducers = std::make_unique<MainReducers>(manager);
        middleware = std::make_shared<FileSystemMiddleware>(manager);
        handler = middleware->middleware([this](const TactivoActions& action) { handler(action); },
                                         [] { return std::shared_ptr<const AppState>(); })(
            [this](const TactivoActions& action) { state = reducers->reduceSavedItemState(action, &state); });
    }

    ~Program()
    {
        handler = nullptr;
        middleware.reset();
        platform::DispatchQueue::setMainRunner(nullptr);
        StoreRoots::use(std::nullopt);
        // The settings are written on a thread of their own: written now, so
        // no file appears in the folder while it is being removed.
        platform::UserDefaults::resetForTesting();
        std::error_code error;
        fs::remove_all(root, error);
    }

    // One turn of the main queue; its length counts when it did work.
    void turn()
    {
        if (runner->pendingCount() == 0)
            return;
        const auto start = Clock::now();
        runner->runPending();
        const double length = milliseconds(Clock::now() - start);
        mainTime += length;
        longestPause = std::max(longestPause, length);
    }

    // Runs the main thread until `done` holds, at most `limit`.
    bool runUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(120))
    {
        const auto deadline = Clock::now() + limit;
        while (!done()) {
            if (Clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            turn();
        }
        return true;
    }

    std::size_t listedMetronomeFiles() const
    {
        return static_cast<std::size_t>(
            std::count_if(state.metronomes.begin(), state.metronomes.end(),
                          [](const auto& f) { return f.filetype == FilesystemRepresentation::FileType::file; }));
    }

    bool lists(const std::string& filename) const
    {
        return std::any_of(state.metronomes.begin(), state.metronomes.end(),
                           [&](const auto& file) { return file.filename == filename; });
    }

    void start() { handler(TactivoActions::initAction()); }

    fs::path root;
    std::shared_ptr<platform::ManualRunner> runner = std::make_shared<platform::ManualRunner>();
    std::shared_ptr<SubdivisionManager> manager;
    std::unique_ptr<MainReducers> reducers;
    std::shared_ptr<FileSystemMiddleware> middleware;
    DispatchFunction handler;
    SavedItemState state;
    double mainTime = 0.0;
    double longestPause = 0.0;
};

void makeLibrary(const fs::path& metronomes, int folders, int perFolder)
{
    for (int folder = 0; folder < folders; ++folder) {
        const fs::path path = metronomes / ("Folder " + std::to_string(folder));
        fs::create_directories(path);
        for (int file = 0; file < perFolder; ++file)
            writeFile(path / ("Metronome " + std::to_string(file) + ".metronome"));
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]).starts_with("--"))
        return otherProgram(argv[1], argv[2]);
    const char* temporary = std::getenv("TMPDIR");
    const fs::path base = argc > 1 ? fs::path(argv[1]) : fs::path(temporary ? temporary : "/tmp");
    const fs::path root = base / ("tactivo-saved-flood-" + std::to_string(::getpid()));
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    platform::ConsoleCapture quiet;
    bool failed = false;
    const double baseline = statusMegabytes("VmRSS:");
    std::printf("resident at start: %.1f MB\n", baseline);

    {
        Program program(root);
        makeLibrary(root / "group" / "metronomes", 80, 25);
        program.start();
        if (!program.runUntil([&] { return program.listedMetronomeFiles() == 2000; })) {
            std::printf("the 2,000 items were never listed\n");
            return 1;
        }
        std::vector<double> perChange;
        for (int added = 0; added < 41; ++added) {
            const std::string name = "Added " + std::to_string(added) + ".metronome";
            const fs::path folder = root / "group" / "metronomes" / ("Folder " + std::to_string(added * 7 % 80));
            const pid_t child = another({"--write", (folder / name).string()});
            ::waitpid(child, nullptr, 0);
            program.mainTime = 0.0;
            if (!program.runUntil([&] { return program.lists(name); }, std::chrono::seconds(10))) {
                std::printf("%s was never listed\n", name.c_str());
                failed = true;
                continue;
            }
            // What arrives after the file is listed belongs to the change too.
            FileSystemMiddleware::waitForLibraryWork();
            program.turn();
            perChange.push_back(program.mainTime);
        }
        if (!perChange.empty())
            std::printf("a file added by another program, 2,000 items in the store: main thread %.2f ms median, "
                        "%.2f ms p90 per change (%zu changes; goal < 5 ms)\n",
                        percentile(perChange, 0.5), percentile(perChange, 0.9), perChange.size());
    }

    {
        Program program(root);
        makeLibrary(root / "group" / "metronomes", 400, 25);
        const auto start = Clock::now();
        program.start();
        const bool listed = program.runUntil([&] { return program.listedMetronomeFiles() == 10000; });
        std::printf("cold start over 10,000 files: listed %s in %.0f ms, longest main-thread pause %.1f ms, "
                    "resident %.1f MB\n",
                    listed ? "all" : "NOT all", milliseconds(Clock::now() - start), program.longestPause,
                    statusMegabytes("VmRSS:"));
        failed = failed || !listed;
    }

    {
        Program program(root);
        program.start();
        for (int round = 0; round < 3; ++round) {
            FileSystemMiddleware::waitForLibraryWork();
            program.turn();
        }
        program.longestPause = 0.0;
        const fs::path flood = root / "group" / "metronomes";
        const pid_t child = another({"--flood", flood.string()});
        bool childDone = false;
        const bool listed = program.runUntil([&] {
            if (!childDone && ::waitpid(child, nullptr, WNOHANG) == child)
                childDone = true;
            return childDone && program.listedMetronomeFiles() == 20000;
        });
        std::printf("another process's 20,000 creates and renames: listed %s, longest main-thread pause %.1f ms "
                    "(goal < 100 ms), resident %.1f MB, peak %.1f MB (goal < 100 MB)\n",
                    listed ? "all" : "NOT all", program.longestPause, statusMegabytes("VmRSS:"),
                    statusMegabytes("VmHWM:"));
        failed = failed || !listed;

        program.longestPause = 0.0;
        const pid_t remover = another({"--remove", flood.string()});
        ::waitpid(remover, nullptr, 0);
        const bool emptied = program.runUntil([&] { return program.state.metronomes.empty(); });
        // What the lists let go of is freed off the main thread.
        FileSystemMiddleware::waitForLibraryWork();
        std::printf("the 20,000 files removed: list %s, longest main-thread pause %.1f ms, resident %.1f MB "
                    "(%.1f MB at start)\n",
                    emptied ? "empty" : "NOT empty", program.longestPause, statusMegabytes("VmRSS:"), baseline);
        failed = failed || !emptied;
    }

    {
        Program program(root);
        const fs::path metronomes = root / "group" / "metronomes";
        // Links that loop back to the store and a folder nested 200 deep.
        fs::create_directory_symlink(root / "group", metronomes / "Loop");
        fs::create_directory_symlink(metronomes, metronomes / "Back");
        fs::path deep = metronomes;
        for (int level = 0; level < 200; ++level) {
            fs::create_directory_symlink(root / "group", deep / ("Link " + std::to_string(level)));
            deep /= "Level " + std::to_string(level);
            fs::create_directory(deep);
        }
        writeFile(metronomes / "Top.metronome");
        program.start();
        const bool listed = program.runUntil([&] { return program.lists("Top.metronome"); });
        std::printf("link loops and 200 folders deep: listed %s, longest main-thread pause %.1f ms, resident %.1f MB, "
                    "%zu entries\n",
                    listed ? "the top file" : "NOT the top file", program.longestPause, statusMegabytes("VmRSS:"),
                    program.state.metronomes.size());
        failed = failed || !listed;
    }
    return failed ? 1 : 0;
}
