#pragma once

// What the render and export benchmarks share: the heavy metronome (eight
// layers at 240 bpm on the built-in sounds), the built resources beside the
// benchmark, waiting until every sound is really loaded, and counting the
// clicks (or, in a dense mix, the seconds with sound) in what was rendered.

#include "core/engine/SubdivisionManager.h"
#include "core/model/Metronome.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainRunner.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tactivo::bench {

inline Subdivision soundLayer(std::int64_t numerator, std::int64_t denominator, std::vector<std::string> sounds,
                              std::int64_t sequenceLength)
{
    Subdivision subdivision;
    subdivision.numerator = numerator;
    subdivision.denominator = denominator;
    subdivision.sampleName = std::move(sounds);
    subdivision.sequenceLengthInSubdivisions = sequenceLength;
    return subdivision;
}

// The default metronome's two layers and six busy ones, at 240 bpm.
inline Metronome heavyMetronome()
{
    Metronome metronome = Metronome::defaultMetronome();
    metronome.setTempo(240.0f);
    Subdivision sixteenths = soundLayer(4, 1, {"Clave", "Snare"}, 16);
    Subdivision septuplets = soundLayer(7, 1, {"Tick"}, 7);
    Subdivision fiveOverFour = soundLayer(5, 4, {"Shaker"}, 5);
    fiveOverFour.swings = true;
    fiveOverFour.swingPercentage = 0.6f;
    fiveOverFour.offsetIncrement = 1;
    fiveOverFour.offsetNumerator = 4;
    Subdivision triplets = soundLayer(3, 1, {"Bongo", "Tabla"}, 12);
    triplets.volumeVariation = true;
    Subdivision eighths = soundLayer(2, 1, {"Rimshot", "Clap"}, 8);
    eighths.swings = true;
    Subdivision sextuplets = soundLayer(6, 1, {"Tambourine"}, 24);
    sextuplets.probability = 80;
    for (Subdivision* busy : {&sixteenths, &septuplets, &fiveOverFour, &triplets, &eighths, &sextuplets}) {
        busy->subdivisionID = "busy" + std::to_string(metronome.subdivisions.size());
        metronome.subdivisions.push_back(*busy);
    }
    return metronome;
}

// The built-in sounds the build made beside this benchmark, unless
// TACTIVO_RESOURCES names others.
inline void useBuiltResources()
{
    if (std::getenv("TACTIVO_RESOURCES"))
        return;
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    ::setenv("TACTIVO_RESOURCES", (self.parent_path() / "resources").c_str(), 1);
}

// Every layer's sounds decoded (a silent placeholder of no frames stands in
// until then), running the main queue meanwhile; false after `seconds`.
inline bool waitForSounds(const SubdivisionManager& manager, const Metronome& metronome, double seconds = 20.0)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    const auto loaded = [&] {
        for (const auto& subdivision : metronome.subdivisions) {
            const auto buffers = manager.pcmBuffers(subdivision.subdivisionID);
            if (!buffers || buffers->size() != subdivision.sampleName.size())
                return false;
            for (const auto& buffer : *buffers)
                if (!buffer || buffer->frameLength() == 0)
                    return false;
        }
        return true;
    };
    while (!loaded()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        platform::DispatchQueue::mainRunner()->runDue();
        // Short: a timed process pays for the poll's rest after its last sound.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// Counts the clicks in a mono signal: a 64-frame block whose peak is clearly
// above silence and at least three times the loudest of the four blocks
// before it starts one, and no other starts within 10 ms of it.
class OnsetCounter {
public:
    explicit OnsetCounter(double sampleRate) : refractoryBlocks_(static_cast<int>(0.010 * sampleRate / block)) { }

    void add(const float* samples, std::size_t count, std::size_t stride)
    {
        for (std::size_t i = 0; i < count; ++i) {
            peak_ = std::max(peak_, std::fabs(samples[i * stride]));
            if (++filled_ < block)
                continue;
            float before = 0.0f;
            for (float earlier : history_)
                before = std::max(before, earlier);
            if (peak_ > 0.02f && peak_ >= 3.0f * before && blocksSinceOnset_ >= refractoryBlocks_) {
                ++onsets_;
                blocksSinceOnset_ = 0;
            } else {
                ++blocksSinceOnset_;
            }
            std::rotate(history_.begin(), history_.begin() + 1, history_.end());
            history_.back() = peak_;
            peak_ = 0.0f;
            filled_ = 0;
        }
    }
    long long onsets() const { return onsets_; }

private:
    static constexpr int block = 64;
    int refractoryBlocks_;
    std::array<float, 4> history_{};
    float peak_ = 0.0f;
    int filled_ = 0;
    int blocksSinceOnset_ = 1 << 20;
    long long onsets_ = 0;
};

// Counts the whole seconds of a mono signal that hold sound (a peak above
// 0.05): in a mix as dense as the heavy metronome's the clicks run into one
// another, so its work shows as sound in every second rather than as onsets.
class SoundedSeconds {
public:
    explicit SoundedSeconds(double sampleRate) : second_(static_cast<long long>(sampleRate)) { }

    void add(const float* samples, std::size_t count, std::size_t stride)
    {
        for (std::size_t i = 0; i < count; ++i) {
            peak_ = std::max(peak_, std::fabs(samples[i * stride]));
            if (++filled_ < second_)
                continue;
            if (peak_ > 0.05f)
                ++sounded_;
            ++seconds_;
            peak_ = 0.0f;
            filled_ = 0;
        }
    }
    long long sounded() const { return sounded_; }
    long long seconds() const { return seconds_; }

private:
    long long second_;
    long long filled_ = 0;
    float peak_ = 0.0f;
    long long sounded_ = 0;
    long long seconds_ = 0;
};

} // namespace tactivo::bench
