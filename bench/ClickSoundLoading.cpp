// Cost of turning the built-in sample files into click buffers (what every
// sound change pays off the render thread), and of one ring-buffer write.
#include "core/engine/ClickSoundDecoder.h"
#include "core/engine/GlobalSampleRate.h"
#include "core/engine/RingBuffer.h"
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
    std::error_code status;
    for (const auto& entry : std::filesystem::directory_iterator(folder, status))
        if (entry.path().extension() == ".wav")
            paths.push_back(entry.path());
    return paths;
}

void decodeBuiltInSet(benchmark::State& state)
{
    tactivo::setGlobalSampleRate(static_cast<double>(state.range(0)));
    const auto paths = builtInSamples();
    if (paths.empty()) {
        state.SkipWithError("no built-in samples: set TACTIVO_RESOURCES to <build>/resources");
        return;
    }
    tactivo::platform::ConsoleCapture quiet;
    for (auto _ : state) {
        for (const auto& path : paths)
            benchmark::DoNotOptimize(tactivo::ClickSoundDecoder::decodeClickSoundSynchronously(path, true));
        quiet.clear();
    }
    state.counters["files"] = static_cast<double>(paths.size());
}
BENCHMARK(decodeBuiltInSet)->Arg(44100)->Arg(48000)->Unit(benchmark::kMillisecond);

struct Stamp {
    double position;
    int step;
};

void ringBufferWrite(benchmark::State& state)
{
    tactivo::RingBuffer<Stamp> ring(256);
    int step = 0;
    for (auto _ : state) {
        ring.write(Stamp{static_cast<double>(step), step});
        ++step;
    }
    benchmark::DoNotOptimize(ring[0]);
}
BENCHMARK(ringBufferWrite);

} // namespace

BENCHMARK_MAIN();
