#pragma once

// What the export benchmark and its export runner share: the program's
// set-up for an export, the metronome prepared, and one export to the CAF.

#include "bench/HeavyMetronome.h"
#include "core/engine/GlobalSampleRate.h"
#include "core/engine/SubdivisionManager.h"
#include "core/host/MetronomeAudioEngine.h"
#include "core/host/MetronomeToEngineBridge.h"
#include "core/midi/MIDIBridge.h"
#include "core/model/Metronome.h"
#include "platform/audio/AudioEngine.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/NullAudioDevice.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/midi/CaptureMIDIBackend.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace tactivo::bench {

constexpr double exportSampleRate = 44100.0;
constexpr std::int64_t exportSeconds = 20 * 60;

// Everything the program needs before it can export: its settings folder,
// the sample rate, a session on the null device and the MIDI bridge.
struct ExportSetup {
    explicit ExportSetup(const std::filesystem::path& folder)
    {
        ::setenv("TACTIVO_GROUP_CONTAINER", (folder / "group").c_str(), 1);
        useBuiltResources();
        platform::DispatchQueue::setMainRunner(nullptr);
        preferredGlobalSampleRate.store(exportSampleRate);
        setGlobalSampleRate(exportSampleRate);
        session.setDeviceOpener([](platform::AudioBackend, const platform::AudioDeviceSettings& settings,
                                   std::string& error) -> std::shared_ptr<platform::AudioDevice> {
            auto device = std::make_shared<platform::NullAudioDevice>(platform::NullAudioDevice::Options{});
            return device->open(settings, error) ? device : nullptr;
        });
    }

    platform::AudioSession session;
    std::shared_ptr<MIDIBridge> midi =
        std::make_shared<MIDIBridge>(std::make_shared<platform::CaptureMIDIBackend>(), std::chrono::milliseconds(0));
};

// The metronome set and every one of its sounds loaded; false when they never load.
inline bool prepareExport(MetronomeToEngineBridge& bridge, const Metronome& metronome)
{
    SubdivisionManager& manager = bridge.subdivisionManager();
    manager.currentMetronome.set(metronome);
    for (const auto& subdivision : manager.currentMetronome.get().subdivisions)
        manager.loadSound(subdivision, subdivision.sampleName, false);
    if (!waitForSounds(manager, manager.currentMetronome.get()))
        return false;
    bridge.audioEngine().initializeAudio(false, false, -1);
    return true;
}

// One export to the CAF of a prepared bridge, as the bridge renders it.
inline bool exportCaf(MetronomeToEngineBridge& bridge, std::int64_t seconds)
{
    SubdivisionManager& manager = bridge.subdivisionManager();
    MetronomeAudioEngine& engine = bridge.audioEngine();
    engine.audioEngine().stop();
    engine.audioEngine().reset();
    manager.setIsExporting(true);
    manager.setupMetronome();
    manager.setIsPlaying(true);
    const bool written = engine.setupAndPerformOfflineRender(seconds, -1).written;
    manager.setIsPlaying(false);
    manager.setIsExporting(false);
    return written;
}

} // namespace tactivo::bench
