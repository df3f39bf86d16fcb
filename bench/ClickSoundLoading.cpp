// Cost of turning the built-in sample files into click buffers (what every
// sound change pays off the render thread).
#include "core/engine/ClickSoundDecoder.h"
#include "core/engine/GlobalSampleRate.h"
#include "platform/foundation/ConsoleCapture.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

std::vector<std::filesystem::path> builtInSamples()
{
    const char* resources = std::getenv("TACTIVO_RESOURCES");
    std::filesystem::path folder = std::filesystem::path(resources ? resources : "resources") / "sounds";
    std::vector<std::filesystem::path> paths;
    // The error_code overload makes a missing or unreadable sounds folder end the loop with an
    // empty list instead of throwing, which the benchmark then reports as an error.
    std::error_code status;
    for (const auto& entry : std::filesystem::directory_iterator(folder, status))
        if (entry.path().extension() == ".wav")
            paths.push_back(entry.path());
    return paths;
}

void decodeBuiltInSet(benchmark::State& state)
{
    // The benchmark argument, 44100 or 48000, becomes the global sample rate before any file in
    // this run is decoded.
    tactivo::setGlobalSampleRate(static_cast<double>(state.range(0)));
    const auto paths = builtInSamples();
    if (paths.empty()) {
        state.SkipWithError("no built-in samples: set TACTIVO_RESOURCES to <build>/resources");
        return;
    }
    tactivo::platform::ConsoleCapture quiet;
    for (auto _ : state) {
        // Each iteration decodes the whole set once, so the reported time is for all files
        // together; the result is passed to DoNotOptimize so the decode is kept.
        for (const auto& path : paths)
            benchmark::DoNotOptimize(tactivo::ClickSoundDecoder::decodeClickSoundSynchronously(path, true));
        // Drops what this pass printed, so the capture does not keep growing across iterations.
        quiet.clear();
    }
    // Dividing the time per iteration by this count gives the cost of one file.
    state.counters["files"] = static_cast<double>(paths.size());
}
BENCHMARK(decodeBuiltInSet)->Arg(44100)->Arg(48000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
