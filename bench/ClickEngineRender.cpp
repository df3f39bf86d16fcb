// Renders ten minutes of a metronome on the built-in sounds at 48000 Hz in
// 512-frame calls on one thread and prints how many times faster than real
// time the render calls ran and the clicks counted in what they rendered,
// then the heap one engine instance takes (manager, render state, tables,
// queues and the program of the heavy metronome; no sounds).
#include <malloc.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/HeavyMetronome.h"
#include "core/engine/GlobalSampleRate.h"
#include "core/engine/SubdivisionManager.h"
#include "core/host/TactivoAudioUnit.h"
#include "platform/foundation/ConsoleCapture.h"
#include "platform/foundation/DispatchQueue.h"

using namespace tactivo;

namespace {

constexpr double sampleRate = 48000.0;
constexpr std::uint32_t framesPerCall = 512;
constexpr double seconds = 600.0;

// How many times faster than real time the metronome renders; 0 when its
// sounds never load. `clicks`: those counted in what was rendered;
// `soundedSeconds`: its whole seconds that hold sound.
double realTimeFactor(const Metronome& metronome, long long& clicks, long long& soundedSeconds)
{
    auto manager = std::make_shared<SubdivisionManager>(SubdivisionManager::EventDrainMode::manual);
    manager->currentMetronome.set(metronome);
    for (const auto& subdivision : metronome.subdivisions)
        manager->loadSound(subdivision, subdivision.sampleName, false);
    if (!bench::waitForSounds(*manager, metronome))
        return 0.0;
    manager->setupMetronome();
    manager->setIsPlaying(true);

    TactivoAudioUnit unit;
    unit.setSubdivisionManager(manager);
    constexpr std::int64_t batch = 64;
    std::vector<float> left(framesPerCall * batch), right(framesPerCall * batch);
    const auto calls = static_cast<std::int64_t>(seconds * sampleRate / framesPerCall);

    // Only the render calls are timed; the events they leave are drained and
    // delivered between batches, as the drain thread would on another core.
    std::chrono::duration<double> elapsed{0.0};
    bench::OnsetCounter counter(sampleRate);
    bench::SoundedSeconds sounded(sampleRate);
    for (std::int64_t first = 0; first < calls; first += batch) {
        const auto start = std::chrono::steady_clock::now();
        std::int64_t call = first;
        for (; call < first + batch && call < calls; ++call) {
            const auto at = static_cast<std::size_t>((call - first) * framesPerCall);
            float* buffers[] = {left.data() + at, right.data() + at};
            unit.render(static_cast<double>(call * framesPerCall), 0, framesPerCall, buffers, 2);
        }
        elapsed += std::chrono::steady_clock::now() - start;
        counter.add(left.data(), static_cast<std::size_t>((call - first) * framesPerCall), 1);
        sounded.add(left.data(), static_cast<std::size_t>((call - first) * framesPerCall), 1);
        manager->drainEvents();
        platform::DispatchQueue::mainRunner()->runDue();
    }
    clicks = counter.onsets();
    soundedSeconds = sounded.sounded();
    return seconds / elapsed.count();
}

std::size_t heapInUse()
{
    return mallinfo2().uordblks;
}

std::size_t bytesPerInstance()
{
    const Metronome metronome = bench::heavyMetronome();
    const std::size_t before = heapInUse();
    auto manager = std::make_shared<SubdivisionManager>(SubdivisionManager::EventDrainMode::manual);
    manager->currentMetronome.set(metronome);
    manager->setupMetronome();
    manager->setIsPlaying(true);
    const std::size_t after = heapInUse();
    return after > before ? after - before : 0;
}

} // namespace

int main()
{
    bench::useBuiltResources();
    setGlobalSampleRate(sampleRate);
    double defaultFactor = 0.0;
    double heavyFactor = 0.0;
    long long defaultClicks = 0;
    long long heavyClicks = 0;
    long long defaultSounded = 0;
    long long heavySounded = 0;
    {
        platform::ConsoleCapture quiet;
        defaultFactor = realTimeFactor(Metronome::defaultMetronome(), defaultClicks, defaultSounded);
        heavyFactor = realTimeFactor(bench::heavyMetronome(), heavyClicks, heavySounded);
    }
    // Ten minutes at 120 bpm hold 1200 beats, a click each; the heavy mix is
    // too dense for onsets and holds sound in every second instead.
    const auto wholeSeconds = static_cast<long long>(seconds);
    if (defaultFactor <= 0.0 || heavyFactor <= 0.0 || defaultClicks != wholeSeconds * 2 ||
        heavySounded != wholeSeconds) {
        std::fprintf(stderr,
                     "ClickEngineRender: sounds not loaded or clicks missing (%lld clicks in the default render, "
                     "sound in %lld seconds of the heavy one)\n",
                     defaultClicks, heavySounded);
        return 1;
    }
    std::printf("default: %.0fx real time (%lld clicks)\n", defaultFactor, defaultClicks);
    std::printf("heavy: %.0fx real time (sound in all %lld seconds)\n", heavyFactor, heavySounded);
    std::size_t bytes = 0;
    {
        platform::ConsoleCapture quiet;
        bytes = bytesPerInstance();
    }
    std::printf("memory per instance: %.0f KB\n", static_cast<double>(bytes) / 1024.0);
    return 0;
}
