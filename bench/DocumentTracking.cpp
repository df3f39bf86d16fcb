// The document tracker over a large local store: how long one listing of
// 5,000 files in 200 folders takes, how long watching those folders takes,
// and how soon a file saved into the store (written aside, then renamed in,
// as the library writes) appears in the published list, from the rename to
// the list on the main thread (median and 90th percentile of 41 saves); and
// how long moving the library to the cloud folder and back takes, by rename
// and by the copy used across file systems (each file and its folder flushed
// to disk).
//
//   bench_DocumentTracking
#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "app/effects/CloudMetadataQueryFolder.h"
#include "app/effects/DirectoryMonitorPublisher.h"
#include "app/effects/DocumentTracker.h"
#include "app/effects/DocumentTrackerMigration.h"
#include "core/storage/StoreRoots.h"
#include "platform/foundation/ConsoleCapture.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/ManualRunner.h"

using namespace tactivo;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// 200 folders of 25 files each make the 5,000 files of the large store.
constexpr int folderCount = 200;
constexpr int filesPerFolder = 25;

double milliseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

// Takes the values by copy, so sorting leaves the caller's vector as it was. It picks the nearest
// rank: for 21 values at 0.5 the index is 0.5 × 20 + 0.5 = 10.5, truncated to 10, the middle one;
// for 41 at 0.9 it is 36.5, so 36. Callers pass a non-empty vector, and the latencies are checked
// before use.
double percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5)];
}

std::string folderName(int index)
{
    // The index is zero-padded to three digits, so 7 gives "Folder 007".
    char name[32];
    std::snprintf(name, sizeof name, "Folder %03d", index);
    return name;
}

// Times each call of work on its own and returns one entry per run, in run order.
template <typename Work> std::vector<double> timeRuns(int runs, Work work)
{
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        const auto start = Clock::now();
        work();
        times.push_back(milliseconds(Clock::now() - start));
    }
    return times;
}

} // namespace

int main()
{
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR falls back to /tmp as well. mkdtemp fills in the XXXXXX in place, which is
    // why it is given the string's buffer.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tactivo-bench-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    // Every path the benchmark builds comes from this canonical form, with no symlinked parts.
    const fs::path base = fs::canonical(pattern);
    const fs::path local = base / "group";
    for (int folder = 0; folder < folderCount; ++folder) {
        const fs::path path = local / "metronomes" / folderName(folder);
        fs::create_directories(path);
        for (int file = 0; file < filesPerFolder; ++file)
            std::ofstream(path / ("Metronome " + std::to_string(file) + ".metronome")) << "<plist/>";
    }
    // The store is pointed at the temp tree before any listing or tracker runs.
    // StoreRoots::use(std::nullopt) at the end undoes it.
    StoreRoots::use(StoreRoots{local, std::nullopt, base / "caches", base});
    auto runner = std::make_shared<platform::ManualRunner>();
    // With a manual runner, main-thread work runs only when runPending is called. That lets the
    // save loop decide when published lists are delivered.
    platform::DispatchQueue::setMainRunner(runner);

    std::size_t listed = 0;
    // listed keeps the count from the last of the 21 runs.
    const auto listing = timeRuns(21, [&] { listed = DocumentTracker::enumerateLocalFiles(local).size(); });
    std::printf("local listing of %zu entries (%d files in %d folders): median %.2f ms, min %.2f ms\n", listed,
                folderCount * filesPerFolder, folderCount, percentile(listing, 0.5),
                *std::min_element(listing.begin(), listing.end()));
    const auto scanning = timeRuns(21, [&] { listed = CloudMetadataQueryFolder::scan(local).size(); });
    std::printf("synced-folder scan of %zu items: median %.2f ms\n", listed, percentile(scanning, 0.5));
    std::size_t watched = 0;
    // Each run creates a publisher and stops it again, so the time covers watching every folder
    // and tearing the watches down.
    const auto watching = timeRuns(21, [&] {
        auto publisher = DirectoryMonitorPublisher::create(local);
        watched = publisher->monitors().size();
        publisher->stopAll();
    });
    std::printf("watching %zu folders: median %.2f ms\n", watched, percentile(watching, 0.5));

    std::vector<double> latencies;
    {
        platform::ConsoleCapture quiet;
        auto tracker = DocumentTracker::create();
        tracker->setUseCloud(false);
        // Runs whatever creating the tracker posted to the main runner, before any save is timed.
        runner->runPending();
        std::string awaited;
        bool seen = false;
        // Looks at each published list once, on the main thread.
        platform::Subscription watch =
            tracker->files().subscribe([&](const std::vector<FilesystemRepresentation>& files) {
                // Once a published list holds the awaited name, seen stays true until the next
                // save resets it.
                seen = seen || std::any_of(files.begin(), files.end(),
                                           [&](const auto& file) { return file.filename == awaited; });
            });
        for (int save = 0; save < 41; ++save) {
            // Multiplying by 37 spreads the saves over the folders (0, 37, 74, …). Because 37 and
            // 200 share no factor, all 41 saves land in different folders.
            const fs::path folder = local / "metronomes" / folderName(save * 37 % folderCount);
            awaited = "Saved " + std::to_string(save) + ".metronome";
            seen = false;
            // The hidden temporary file is written before the clock starts, so only the rename up
            // to the published list is timed.
            std::ofstream(folder / ("." + awaited + ".tmp")) << "<plist/>";
            const auto start = Clock::now();
            fs::rename(folder / ("." + awaited + ".tmp"), folder / awaited);
            const auto deadline = start + std::chrono::seconds(10);
            // Polls every 50 µs, running pending main-thread work each time, for up to 10 s after
            // the rename.
            while (!seen && Clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::microseconds(50));
                runner->runPending();
            }
            // A save that never appeared is reported and left out of the latencies.
            if (!seen) {
                std::printf("save %d never listed\n", save);
                continue;
            }
            latencies.push_back(milliseconds(Clock::now() - start));
        }
    }
    if (!latencies.empty())
        std::printf("saved file to published list: median %.2f ms, p90 %.2f ms (%zu saves)\n",
                    percentile(latencies, 0.5), percentile(latencies, 0.9), latencies.size());

    // The copy flushes every file and folder, so it moves a tenth of the library.
    const fs::path cloud = base / "cloud" / "Documents";
    fs::create_directories(cloud);
    // The first pass uses the real rename. The second makes every rename return EXDEV, the
    // cross-device error, so the migration copies as it would between file systems.
    for (const bool acrossFileSystems : {false, true}) {
        DocumentTrackerMigration::Hooks hooks;
        if (acrossFileSystems)
            hooks.rename = [](const fs::path&, const fs::path&) { return EXDEV; };
        const DocumentTrackerMigration migration(local, cloud, hooks);
        std::vector<FilesystemRepresentation> files = DocumentTracker::enumerateLocalFiles(local);
        if (acrossFileSystems)
            files.resize(files.size() / 10);
        const auto moved = std::count_if(files.begin(), files.end(), [](const FilesystemRepresentation& file) {
            return file.filetype == FilesystemRepresentation::FileType::file;
        });
        platform::ConsoleCapture quiet;
        const auto start = Clock::now();
        migration.moveFiles(files, true);
        const double there = milliseconds(Clock::now() - start);
        const auto back = Clock::now();
        // The way back moves whatever the cloud folder now lists, not the original vector.
        migration.moveFiles(DocumentTracker::enumerateLocalFiles(cloud), false);
        const double returned = milliseconds(Clock::now() - back);
        // The per-file figure divides the time there and back by 2 × moved.
        std::printf("%ld files to the cloud folder and back (%s): %.0f ms there, %.0f ms back, %.2f ms a file\n",
                    static_cast<long>(moved), acrossFileSystems ? "copied and flushed" : "renamed", there, returned,
                    (there + returned) / static_cast<double>(2 * moved));
    }

    // The main runner and store roots are reset before the temp tree is removed; the error_code
    // form ignores failures.
    platform::DispatchQueue::setMainRunner(nullptr);
    StoreRoots::use(std::nullopt);
    std::error_code error;
    fs::remove_all(base, error);
    // The exit status is 1 only when no save was ever listed; the listing and migration figures do
    // not affect it.
    return latencies.empty() ? 1 : 0;
}
