#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "core/host/AudioExportResult.h"
#include "core/host/MetronomeBridge.h"
#include "core/engine/inspector/PlaybackExportType.h"
#include "core/midi/MIDIExporter.h"

namespace tactivo {

class ABLLinkManager;
class LinkTempoFollowing;
class MetronomeAudioEngine;

namespace platform {
class AudioSession;
}

// The program's bridge: owns the subdivision manager, the audio engine that
// plays it on a device, the MIDI bridge and the Link session the manager
// follows; Link's transport starts and stops it. Main thread, except the
// audio export (a background thread).
class MetronomeToEngineBridge : public MetronomeBridge {
public:
    // `session`: null takes the shared one. `midiBridge`: null makes one over
    // the shared MIDI device manager. `linkManager`: null makes one over the
    // system's Link.
    explicit MetronomeToEngineBridge(platform::AudioSession* session = nullptr,
                                     std::shared_ptr<MIDIBridge> midiBridge = nullptr,
                                     std::shared_ptr<SubdivisionManager> manager = nullptr,
                                     std::shared_ptr<ABLLinkManager> linkManager = nullptr);
    ~MetronomeToEngineBridge() override;

    SubdivisionManager& subdivisionManager() override { return *manager_; }
    const std::shared_ptr<SubdivisionManager>& sharedSubdivisionManager() const { return manager_; }
    MIDIBridge& midiBridge() override { return *midiBridge_; }
    MetronomeAudioEngine& audioEngine() { return *audioEngine_; }
    ABLLinkManager& linkManager() { return *linkManager_; }

    double getSampleRate() override;
    bool isRunning() const;
    void start(MetronomeInputType inputType, bool mixWithOthers, std::int64_t audioInputLatency,
               std::int64_t midiInputLatency) override;
    void stop() override;
    // Renders the metronome for the given length (-1: not used) into the
    // exports folder's "Tactivo Export.caf", then compresses it into `toUrl`
    // and calls `callback` once with the outcome: on the converter's thread,
    // or on this one when the render failed. What an earlier export that was
    // killed left behind goes first. Leaves the engine stopped, its graph in
    // device mode.
    void exportAudio(const std::filesystem::path& toUrl, std::int64_t runTimeInSeconds, std::int64_t runTimeInMeasures,
                     std::function<void(const AudioExportResult&)> callback);
    // Writes the current metronome as a Standard MIDI File to `toUrl` and
    // calls `callback` once with the outcome before returning. The scheduler
    // runs here, so the live engine is stopped first and left so.
    void exportMIDI(const std::filesystem::path& toUrl, std::int64_t runTimeInMeasures, std::int64_t midiChannel,
                    std::int64_t startNote, std::int64_t noteInterval,
                    std::function<void(const MIDIExportResult&)> callback);
    // Plays the inspector's last recordings back. Main thread.
    void startInspectorPlayback();
    // Renders the inspector's last recordings in the chosen mix into the
    // exports folder's "Tactivo Export.caf", then compresses it into `toUrl`
    // and calls `callback` once with the outcome, on the converter's thread.
    void exportInspectorPlayback(PlaybackExportType playbackExportType, const std::filesystem::path& toUrl,
                                 std::function<void(const AudioExportResult&)> callback);

private:
    void setupLink();
    static void linkStartStopCallback(bool isPlaying, void* context);

    std::shared_ptr<SubdivisionManager> manager_;
    std::shared_ptr<MIDIBridge> midiBridge_;
    std::shared_ptr<ABLLinkManager> linkManager_;
    std::unique_ptr<LinkTempoFollowing> linkTempoFollowing_;
    std::unique_ptr<MetronomeAudioEngine> audioEngine_;
    // Set by an export that found the metronome stopped, cleared by a
    // start: the MIDI port heard nothing since the stop that silenced it, so
    // the stop that follows the export sends it nothing either.
    std::atomic<bool> exportLeftPortQuiet_{false};
};

} // namespace tactivo
