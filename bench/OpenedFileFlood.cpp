// Floods the file-system middleware with opened files as a desktop would
// (one importFile action each, all in one main-queue turn) and prints the
// seconds to the summary alert, the alerts shown and the peak resident
// memory; then how soon an import of a large package stops when the
// middleware goes away, as it does when the program quits.
//
//   bench_OpenedFileFlood [store folder]   (default: under $TMPDIR)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "app/effects/FileSystemMiddleware.h"
#include "core/engine/SubdivisionManager.h"
#include "core/storage/MetronomeFileSystemInterface.h"
#include "core/storage/StoreRoots.h"
#include "platform/foundation/ConsoleCapture.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/ManualRunner.h"
#include "platform/foundation/PropertyListWriter.h"
#include "platform/foundation/UserDefaults.h"

using namespace tactivo;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Returns the steady-clock time elapsed since the given point, in seconds.
double seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// ru_maxrss is the process's high-water mark so far and never drops, so each later phase prints
// the peak of the whole run up to that point, not of its own phase alone.
long peakKilobytes()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Only the name is set, so every file and package item built from it shares one name.
Metronome metronomeNamed(const std::string& name)
{
    Metronome metronome;
    metronome.metronomeName = name;
    return metronome;
}

// The stream is a temporary, so the file is closed and complete by the end of the statement,
// before any import reads it.
void write(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Gives each phase a fresh tree under root, with config, data and group container pointed inside
// it, and a manual runner standing in for the main queue, so main-queue work runs only when
// runPending is called.
struct Store {
    explicit Store(const fs::path& root) : root(root)
    {
        // Every phase reuses the same root, so it is emptied first.
        fs::remove_all(root);
        fs::create_directories(root / "group");
        fs::create_directories(root / "outside");
        ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        ::setenv("TACTIVO_GROUP_CONTAINER", (root / "group").c_str(), 1);
        platform::UserDefaults::resetForTesting();
        StoreRoots::use(StoreRoots{root / "group", std::nullopt, root / "caches", platform::Folders::resources()});
        // The runner is installed before the middleware is built, so anything the middleware
        // queues to the main queue lands in this runner.
        platform::DispatchQueue::setMainRunner(runner);
        manager = std::make_shared<SubdivisionManager>(SubdivisionManager::EventDrainMode::manual);
        middleware = std::make_shared<FileSystemMiddleware>(manager);
        handler = middleware->middleware(
            [this](const TactivoActions& action) {
                if (action.description().starts_with("route(type: showAlert"))
                    ++alerts;
                handler(action);
            },
            [] { return std::shared_ptr<const AppState>(); })([](const TactivoActions&) {});
    }
    // The handler is dropped before the middleware because its lambda captures this; both go
    // before the runner and store roots they use are cleared.
    ~Store()
    {
        handler = nullptr;
        middleware.reset();
        platform::DispatchQueue::setMainRunner(nullptr);
        StoreRoots::use(std::nullopt);
        // The settings are written on a thread of their own: written now, so
        // no file appears in the folder while it is being removed.
        platform::UserDefaults::resetForTesting();
        fs::remove_all(root);
    }

    // Every file opened at once; the time until the batch's alert is shown.
    double importAll(const std::vector<fs::path>& files)
    {
        const auto start = Clock::now();
        for (const fs::path& file : files)
            handler(TactivoActions::importFile(file));
        // Each round runs the queued main-queue work, then waits on the middleware's imports,
        // which may queue more main-queue work such as the summary alert; the last runPending
        // delivers whatever remains.
        for (int round = 0; round < 3; ++round) {
            runner->runPending();
            middleware->waitForImports();
        }
        runner->runPending();
        return seconds(start);
    }

    fs::path root;
    std::shared_ptr<platform::ManualRunner> runner = std::make_shared<platform::ManualRunner>();
    std::shared_ptr<SubdivisionManager> manager;
    std::shared_ptr<FileSystemMiddleware> middleware;
    DispatchFunction handler;
    int alerts = 0;
};

// Encodes count copies of one named metronome as an XML property-list array.
std::string packageOf(std::size_t count, const std::string& name)
{
    platform::PropertyList::Array array;
    for (std::size_t i = 0; i < count; ++i)
        array.push_back(metronomeNamed(name).encode());
    return platform::PropertyListWriter::xmlData(platform::PropertyList(std::move(array)));
}

} // namespace

int main(int argc, char** argv)
{
    const char* temporary = std::getenv("TMPDIR");
    const fs::path base = argc > 1 ? fs::path(argv[1]) : fs::path(temporary ? temporary : "/tmp");
    // The process id in the folder name keeps simultaneous runs in separate trees.
    const fs::path root = base / ("tactivo-flood-" + std::to_string(::getpid()));
    platform::ConsoleCapture quiet;

    {
        Store store(root);
        std::vector<fs::path> files;
        const std::string bytes = MetronomeFileSystemInterface::dataForItem(metronomeNamed("Groove")).value_or("");
        // All 2,000 files carry the same metronome name under different file names.
        for (int i = 0; i < 2000; ++i) {
            files.push_back(store.root / "outside" / ("Groove " + std::to_string(i) + ".metronome"));
            write(files.back(), bytes);
        }
        const double elapsed = store.importAll(files);
        std::fprintf(stderr, "2,000 opened metronome files (one name): %.2f s, %d alert(s), peak %ld MB\n", elapsed,
                     store.alerts, peakKilobytes() / 1024);
    }
    {
        Store store(root);
        std::vector<fs::path> files;
        // These paths are never written, so each import finds no file.
        for (int i = 0; i < 10000; ++i)
            files.push_back(store.root / "outside" / ("Missing " + std::to_string(i) + ".metronome"));
        const double elapsed = store.importAll(files);
        std::fprintf(stderr, "10,000 missing files: %.2f s, %d alert(s), peak %ld MB\n", elapsed, store.alerts,
                     peakKilobytes() / 1024);
    }
    {
        Store store(root);
        const fs::path package = store.root / "outside" / "Set.metronomes";
        write(package, packageOf(2000, "Groove"));
        const double elapsed = store.importAll({package});
        std::fprintf(stderr, "a package of 2,000 items with one name: %.2f s, %d alert(s)\n", elapsed, store.alerts);
    }
    {
        Store store(root);
        const fs::path package = store.root / "outside" / "Big.metronomes";
        write(package, packageOf(3000, "Take"));
        // Dispatched directly instead of through importAll, so nothing waits for the import to
        // finish.
        store.handler(TactivoActions::importFile(package));
        store.runner->runPending();
        const fs::path imported = store.root / "group" / "metronomes" / "Imported";
        // Polls until the first item appears in Imported, which shows the import is under way,
        // then waits 200 ms more so the stop lands mid-import.
        while (!fs::exists(imported) || fs::is_empty(imported))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // The timer covers only dropping the handler and the middleware, so the printed figure is
        // how long that takes to return.
        const auto start = Clock::now();
        store.handler = nullptr;
        store.middleware.reset();
        const double elapsed = seconds(start);
        // Counts the entries in Imported after the stop, showing how many of the 3,000 were
        // written before it.
        std::size_t written = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(imported))
            ++written;
        std::fprintf(stderr, "stop during a 3,000-item import: %.3f s to stop, %zu of 3,000 written\n", elapsed,
                     written);
    }
    return 0;
}
