// Renders ten minutes of a metronome at 48000 Hz in 512-frame calls on one
// thread and prints how many times faster than real time the render calls
// ran, then the heap one engine instance takes (manager, render state,
// tables, queues and the program of the heavy metronome; no sounds).
#include <malloc.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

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

// A 60 ms decaying tone standing in for a click sample.
std::shared_ptr<platform::PCMBuffer> clickSound(double pitch)
{
    const auto frames = static_cast<std::uint32_t>(0.06 * sampleRate);
    auto buffer = platform::PCMBuffer::make(platform::AudioFormat::standard(sampleRate, 2), frames);
    buffer->setFrameLength(frames);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double t = i / sampleRate;
        const auto sample = static_cast<float>(std::sin(2.0 * M_PI * pitch * t) * std::exp(-t * 60.0));
        buffer->floatChannelData()[0][i] = sample;
        buffer->floatChannelData()[1][i] = sample;
    }
    return buffer;
}

Subdivision layer(std::int64_t numerator, std::int64_t denominator, std::vector<std::string> sounds,
                  std::int64_t sequenceLength)
{
    Subdivision subdivision;
    subdivision.numerator = numerator;
    subdivision.denominator = denominator;
    subdivision.sampleName = std::move(sounds);
    subdivision.sequenceLengthInSubdivisions = sequenceLength;
    return subdivision;
}

Metronome heavyMetronome()
{
    Metronome metronome = Metronome::defaultMetronome();
    metronome.setTempo(240.0f);
    Subdivision sixteenths = layer(4, 1, {"Clave", "Snare"}, 16);
    Subdivision septuplets = layer(7, 1, {"Tick"}, 7);
    Subdivision fiveOverFour = layer(5, 4, {"Shaker"}, 5);
    fiveOverFour.swings = true;
    fiveOverFour.swingPercentage = 0.6f;
    fiveOverFour.offsetIncrement = 1;
    fiveOverFour.offsetNumerator = 4;
    Subdivision triplets = layer(3, 1, {"Bongo", "Tabla"}, 12);
    triplets.volumeVariation = true;
    Subdivision eighths = layer(2, 1, {"Rimshot", "Clap"}, 8);
    eighths.swings = true;
    Subdivision sextuplets = layer(6, 1, {"Tambourine"}, 24);
    sextuplets.probability = 80;
    metronome.subdivisions.push_back(sixteenths);
    metronome.subdivisions.push_back(septuplets);
    metronome.subdivisions.push_back(fiveOverFour);
    metronome.subdivisions.push_back(triplets);
    metronome.subdivisions.push_back(eighths);
    metronome.subdivisions.push_back(sextuplets);
    return metronome;
}

double realTimeFactor(const Metronome& metronome)
{
    auto manager = std::make_shared<SubdivisionManager>(SubdivisionManager::EventDrainMode::manual);
    double pitch = 600.0;
    manager->setSoundDecoder(
        [&pitch](const std::filesystem::path&, bool, auto completion) { completion(clickSound(pitch += 150.0)); });
    manager->setSoundLocators(
        [](const std::string& name, bool) { return std::optional<std::filesystem::path>("/" + name); },
        [](const std::string&, bool) { return std::optional<std::filesystem::path>(); });
    manager->currentMetronome.set(metronome);
    for (const auto& subdivision : metronome.subdivisions)
        manager->loadSound(subdivision, subdivision.sampleName, false);
    platform::DispatchQueue::mainRunner()->runDue();
    manager->setupMetronome();
    manager->setIsPlaying(true);

    TactivoAudioUnit unit;
    unit.setSubdivisionManager(manager);
    std::vector<float> left(framesPerCall), right(framesPerCall);
    float* buffers[] = {left.data(), right.data()};
    const auto calls = static_cast<std::int64_t>(seconds * sampleRate / framesPerCall);

    // Only the render calls are timed; the events they leave are drained and
    // delivered between batches, as the drain thread would on another core.
    std::chrono::duration<double> elapsed{0.0};
    constexpr std::int64_t batch = 64;
    for (std::int64_t first = 0; first < calls; first += batch) {
        const auto start = std::chrono::steady_clock::now();
        for (std::int64_t call = first; call < first + batch && call < calls; ++call)
            unit.render(static_cast<double>(call * framesPerCall), 0, framesPerCall, buffers, 2);
        elapsed += std::chrono::steady_clock::now() - start;
        manager->drainEvents();
        platform::DispatchQueue::mainRunner()->runDue();
    }
    return seconds / elapsed.count();
}

std::size_t heapInUse()
{
    return mallinfo2().uordblks;
}

std::size_t bytesPerInstance()
{
    const Metronome metronome = heavyMetronome();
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
    setGlobalSampleRate(sampleRate);
    double defaultFactor = 0.0;
    double heavyFactor = 0.0;
    {
        platform::ConsoleCapture quiet;
        defaultFactor = realTimeFactor(Metronome::defaultMetronome());
        heavyFactor = realTimeFactor(heavyMetronome());
    }
    std::printf("default: %.0fx real time\n", defaultFactor);
    std::printf("heavy: %.0fx real time\n", heavyFactor);
    std::size_t bytes = 0;
    {
        platform::ConsoleCapture quiet;
        bytes = bytesPerInstance();
    }
    std::printf("memory per instance: %.0f KB\n", static_cast<double>(bytes) / 1024.0);
    return 0;
}
