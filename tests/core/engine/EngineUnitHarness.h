#pragma once

#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/engine/GlobalSampleRate.h"
#include "core/engine/SubdivisionManager.h"
#include "core/host/TactivoAudioUnit.h"
#include "platform/foundation/ConsoleCapture.h"
#include "tests/core/engine/EngineTestHarness.h"
#include "platform/foundation/DispatchQueue.h"

namespace tactivo::testing {

// CPU time of the calling thread, in seconds: leaves out the time other
// programs take the core.
inline double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

inline std::shared_ptr<platform::PCMBuffer> constantBuffer(float value, std::uint32_t frames)
{
    auto buffer = platform::PCMBuffer::make(platform::AudioFormat::standard(getGlobalSampleRate(), 2), frames);
    buffer->setFrameLength(frames);
    for (std::uint32_t c = 0; c < 2; ++c)
        std::fill(buffer->floatChannelData()[c], buffer->floatChannelData()[c] + frames, value);
    return buffer;
}

// A manager (events drained by hand), its click engine and an audio unit
// hosting it, with sound files replaced by in-memory buffers named by sample
// file name.
class UnitHarness {
public:
    explicit UnitHarness(double sampleRate = 48000.0,
                         SubdivisionManager::EventDrainMode drain = SubdivisionManager::EventDrainMode::manual,
                         std::optional<double> engineRate = std::nullopt)
    {
        setGlobalSampleRate(sampleRate);
        platform::DispatchQueue::setMainRunner(nullptr);
        manager = std::make_shared<SubdivisionManager>(drain, engineRate);
        unit = std::make_unique<TactivoAudioUnit>();
        unit->setSubdivisionManager(manager);
        manager->setSoundLocators(
            [](const std::string& name, bool) { return std::optional<std::filesystem::path>("/sounds/" + name); },
            [this](const std::string& name, bool) -> std::optional<std::filesystem::path> {
                if (customSounds.count(name))
                    return std::filesystem::path("/custom/" + name);
                return std::nullopt;
            });
        manager->setSoundDecoder([this](const std::filesystem::path& path, bool normalise, auto completion) {
            decoded.push_back(path.string() + (normalise ? " normalised" : ""));
            const auto& table = path.parent_path() == "/custom" ? customSounds : sounds;
            auto found = table.find(path.filename().string());
            completion(found == table.end() ? nullptr : found->second);
        });
    }

    // Plays `metronome` from a fresh start, every subdivision's sounds loaded.
    void start(const Metronome& metronome)
    {
        manager->currentMetronome.set(metronome);
        for (const auto& subdivision : metronome.subdivisions)
            manager->loadSound(subdivision, subdivision.sampleName, false);
        runMain();
        manager->setupMetronome();
        manager->setIsPlaying(true);
    }

    // Triplets of a long click at an odd tempo: clicks cross every call and
    // piece boundary at fractional positions.
    void startTriplets()
    {
        sounds["Clave"] = constantBuffer(0.5f, 3000);
        Subdivision triplets = soundingLayer("Clave");
        triplets.numerator = 3;
        start(metronomeWith(137.0f, {triplets}));
    }

    static void runMain() { platform::DispatchQueue::mainRunner()->runDue(); }

    // One render call of the engine; answers the channels.
    std::vector<std::vector<float>> render(double sampleTime, std::uint32_t frames, std::uint32_t channels = 2,
                                           std::uint64_t hostTime = 0)
    {
        std::vector<std::vector<float>> output(channels, std::vector<float>(frames, 9.0f));
        std::vector<float*> pointers;
        for (auto& channel : output)
            pointers.push_back(channel.data());
        manager->engine().render(sampleTime, hostTime, frames, pointers.data(), channels);
        return output;
    }

    platform::ConsoleCapture console; // first, so it outlives the engine's lines
    std::map<std::string, std::shared_ptr<platform::PCMBuffer>> sounds;
    std::map<std::string, std::shared_ptr<platform::PCMBuffer>> customSounds;
    std::vector<std::string> decoded;
    std::shared_ptr<SubdivisionManager> manager;
    std::unique_ptr<TactivoAudioUnit> unit;
};

} // namespace tactivo::testing
