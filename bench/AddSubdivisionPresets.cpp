// How long the add-subdivision screen takes to show a large preset library:
// from building the screen and its preset loader over a list of 500 preset
// files on disk (real reads on the background queue) until every preset has
// its row and the screen is laid out (median milliseconds of nine openings,
// offscreen). Goal: under 300 ms.
#include "app/editors/AddSubdivisionView.h"
#include "app/editors/FilesystemRepresentationListDownloader.h"
#include "core/engine/SubdivisionManager.h"
#include "core/model/Subdivision.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/ManualRunner.h"
#include "platform/foundation/PropertyListWriter.h"
#include "platform/foundation/Published.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace tactivo;
namespace fs = std::filesystem;

// Also the loop's exit condition below: an opening is done once 500 rows exist.
constexpr int presetCount = 500;

// Builds a temporary folder of 500 preset files once per benchmark run, outside the timed loop,
// and deletes the folder with everything in it when destroyed.
struct Library {
    fs::path folder;
    std::vector<FilesystemRepresentation> files;

    Library()
    {
        std::string pattern = (fs::temp_directory_path() / "tactivo-bench-XXXXXX").string();
        // mkdtemp rewrites the XXXXXX in place, so the pattern buffer must be writable; folder
        // receives the created path.
        folder = ::mkdtemp(pattern.data());
        fs::create_directories(folder / "presets");
        for (int index = 0; index < presetCount; ++index) {
            Subdivision preset;
            preset.isFromPreset = true;
            // Numerators cycle 1 to 7 and denominators 1 to 3; index 10 gives 4/2.
            preset.numerator = 1 + index % 7;
            preset.denominator = 1 + index % 3;
            preset.presetName = "Preset " + std::to_string(index);
            // 7919 shares no factor with 500, so (index*7919)%500 takes each value 0 to 499
            // exactly once and all filenames stay distinct; index 1 gives Groove 419, index 2
            // Groove 338.
            FilesystemRepresentation file;
            // Names out of order, so every row is inserted among the others.
            file.filename = "Groove " + std::to_string((index * 7919) % presetCount) + ".preset";
            file.url = folder / "presets" / file.filename;
            file.baseURL = folder;
            file.subdirectories = {"presets"};
            std::ofstream(file.url.path()) << platform::PropertyListWriter::xmlData(preset.encode());
            files.push_back(file);
        }
    }
    ~Library()
    {
        std::error_code error;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        fs::remove_all(folder, error);
    }
};

void BM_AddSubdivisionScreenWithPresets(benchmark::State& state)
{
    Library library;
    auto runner = std::make_shared<platform::ManualRunner>();
    // Main-queue work now runs only when runPending is called below; the runner is cleared again
    // after the loop.
    platform::DispatchQueue::setMainRunner(runner);
    auto manager = std::make_shared<SubdivisionManager>(SubdivisionManager::EventDrainMode::manual);
    auto samples = std::make_shared<platform::Published<AddSubdivisionView::FileList>>();
    for (auto _ : state) {
        // A fresh list each iteration makes every opening load from scratch; it is made before the
        // clock starts, so it is not timed.
        auto presets = std::make_shared<platform::Published<AddSubdivisionView::FileList>>(library.files);
        const auto start = std::chrono::steady_clock::now();
        auto loader = std::make_shared<FilesystemRepresentationListDownloader>(*presets, presets);
        AddSubdivisionView screen(manager, loader, {samples.get(), samples}, [](const TactivoActions&) {}, {"Clave"});
        screen.resize(480, 800);
        screen.show();
        // Both the manual runner and Qt's event loop are pumped, since loaded presets reach the
        // screen through both.
        while (screen.presetRows().size() < static_cast<std::size_t>(presetCount)) {
            runner->runPending();
            QApplication::processEvents();
        }
        // One more pass lets the layout after the last row land inside the timed span.
        QApplication::processEvents();
        const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start);
        state.SetIterationTime(elapsed.count());
    }
    platform::DispatchQueue::setMainRunner(nullptr);
}
// With manual time, one iteration per repetition and nine repetitions, aggregates give the median
// opening.
BENCHMARK(BM_AddSubdivisionScreenWithPresets)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The offscreen platform is set first, so no display is needed.
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
