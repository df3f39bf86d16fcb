#pragma once

// An audio engine of the program over a private session on the null device,
// a MIDI bridge on the capture backend, the exports folder in a temporary
// folder, and click sounds replaced by one-sample impulses, so a rendered
// file can be compared sample by sample with the engine's own positions.

#include "core/engine/GlobalSampleRate.h"
#include "core/host/MetronomeAudioEngine.h"
#include "core/engine/SubdivisionManager.h"
#include "core/midi/MIDIBridge.h"
#include "platform/audio/AudioEngine.h"
#include "platform/audio/AudioFile.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/NullAudioDevice.h"
#include "platform/audio/PCMBuffer.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainRunner.h"
#include "platform/midi/CaptureMIDIBackend.h"
#include "tests/core/engine/EngineTestHarness.h"
#include "tests/support/TemporaryFolder.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#if defined(__SANITIZE_THREAD__)
// The internal synthesizer's FluidSynth runs an OpenMP pool; libgomp is not
// built for ThreadSanitizer, so its own allocations look like races.
extern "C" const char* __tsan_default_suppressions();
extern "C" const char* __tsan_default_suppressions()
{
    return "called_from_lib:libgomp.so.1\n";
}
#endif

namespace tactivo::testing {

inline std::shared_ptr<platform::PCMBuffer> impulseBuffer(double rate)
{
    auto buffer = platform::PCMBuffer::make(platform::AudioFormat::standard(rate, 2), 64);
    buffer->setFrameLength(64);
    for (std::uint32_t c = 0; c < 2; ++c) {
        std::fill(buffer->floatChannelData()[c], buffer->floatChannelData()[c] + 64, 0.0f);
        buffer->floatChannelData()[c][0] = 1.0f;
    }
    return buffer;
}

// Where the click engine itself puts the first sample of each click of a
// one-layer metronome, below `until`.
inline std::vector<std::int64_t> enginePositions(float bpm, double rate, std::int64_t until)
{
    EngineHarness harness(metronomeWith(bpm, {soundingLayer("Clave")}), rate);
    std::set<std::int64_t> frames;
    for (double t = 0; t < static_cast<double>(until); t += 1024) {
        harness.schedule(t, 1024);
        for (double position : harness.positions(0))
            if (position < static_cast<double>(until))
                frames.insert(static_cast<std::int64_t>(std::floor(position)));
    }
    return {frames.begin(), frames.end()};
}

inline std::vector<std::int64_t> onsetsOf(const std::vector<float>& samples, float threshold = 0.5f)
{
    std::vector<std::int64_t> found;
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (samples[i] > threshold && (i == 0 || samples[i - 1] <= threshold))
            found.push_back(static_cast<std::int64_t>(i));
    return found;
}

inline std::vector<std::vector<float>> readAll(platform::AudioFile& file)
{
    std::vector<std::vector<float>> channels(file.processingFormat().channelCount());
    if (file.length() == 0)
        return channels;
    auto buffer = platform::PCMBuffer::make(file.processingFormat(), static_cast<std::uint32_t>(file.length()));
    std::string error;
    if (!buffer || !file.read(*buffer, error))
        return channels;
    for (std::uint32_t c = 0; c < channels.size(); ++c)
        channels[c].assign(buffer->floatChannelData()[c], buffer->floatChannelData()[c] + buffer->frameLength());
    return channels;
}

class AudioFixture {
public:
    // `capture`: where the null device writes what it plays (empty: nowhere).
    explicit AudioFixture(double rate, std::filesystem::path capture = {})
    {
        if (const char* old = std::getenv("TACTIVO_GROUP_CONTAINER"))
            savedContainer_ = old;
        ::setenv("TACTIVO_GROUP_CONTAINER", (folder / "group").c_str(), 1);
        preferredGlobalSampleRate.store(rate);
        setGlobalSampleRate(rate);
        platform::DispatchQueue::setMainRunner(nullptr);
        manager = std::make_shared<SubdivisionManager>(SubdivisionManager::EventDrainMode::manual, rate);
        manager->setSoundLocators(
            [](const std::string& name, bool) { return std::optional<std::filesystem::path>("/sounds/" + name); },
            [](const std::string&, bool) { return std::optional<std::filesystem::path>(); });
        auto impulse = impulseBuffer(rate);
        manager->setSoundDecoder(
            [impulse](const std::filesystem::path&, bool, auto completion) { completion(impulse); });
        session.setDeviceOpener([capture](platform::AudioBackend, const platform::AudioDeviceSettings& settings,
                                          std::string& error) -> std::shared_ptr<platform::AudioDevice> {
            auto device = std::make_shared<platform::NullAudioDevice>(platform::NullAudioDevice::Options{capture, {}});
            if (!device->open(settings, error))
                return nullptr;
            return device;
        });
        midiBridge = std::make_shared<MIDIBridge>(midiBackend, std::chrono::milliseconds(0));
        engine_ = std::make_unique<MetronomeAudioEngine>(manager, midiBridge.get(), &session);
    }
    ~AudioFixture()
    {
        engine_.reset();
        if (savedContainer_)
            ::setenv("TACTIVO_GROUP_CONTAINER", savedContainer_->c_str(), 1);
        else
            ::unsetenv("TACTIVO_GROUP_CONTAINER");
    }

    MetronomeAudioEngine& engine() { return *engine_; }

    void load(const Metronome& metronome)
    {
        manager->currentMetronome.set(metronome);
        for (const auto& subdivision : metronome.subdivisions)
            manager->loadSound(subdivision, subdivision.sampleName, false);
        platform::DispatchQueue::mainRunner()->runDue();
    }

    // What the program's bridge does around an export.
    void prepareExport()
    {
        engine_->audioEngine().stop();
        engine_->audioEngine().reset();
        manager->setIsExporting(true);
        manager->setupMetronome();
        manager->setIsPlaying(true);
    }
    void finishExport()
    {
        manager->setIsPlaying(false);
        manager->setIsExporting(false);
    }

    TemporaryFolder folder;
    platform::AudioSession session;
    std::shared_ptr<SubdivisionManager> manager;
    // What the MIDI bridge's port sent.
    std::shared_ptr<platform::CaptureMIDIBackend> midiBackend = std::make_shared<platform::CaptureMIDIBackend>();
    std::shared_ptr<MIDIBridge> midiBridge;

private:
    std::optional<std::string> savedContainer_;
    std::unique_ptr<MetronomeAudioEngine> engine_;
};

} // namespace tactivo::testing
