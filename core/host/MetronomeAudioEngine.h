#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include "core/host/AudioExportResult.h"
#include "core/host/InspectorRecordingPlayback.h"
#include "core/host/MetronomeInputType.h"
#include "core/engine/inspector/PlaybackExportType.h"
#include "platform/audio/AudioComponentDescription.h"
#include "platform/foundation/NotificationCenter.h"

namespace tactivo {

class AudioInputManager;
class MIDIBridge;
class SubdivisionManager;

namespace platform {
class AudioEngine;
class AudioSession;
class AudioUnitNode;
class M4AStreamWriter;
class PCMBuffer;
struct AudioTime;
} // namespace platform

// Plays the metronome inside the program: the device graph with the
// metronome unit connected to the main mixer, the audio session set up for
// what the run listens to, and the offline export of the metronome.
// Main thread, except the export operations (a background thread).
class MetronomeAudioEngine {
public:
    enum class RenderError { unknownRenderError };
    struct RenderFailure : std::runtime_error {
        explicit RenderFailure(RenderError error);
        RenderError error;
    };

    static constexpr std::uint32_t maximumFramesToRender = 4096;
    static constexpr std::uint32_t offlineFramesPerRender = 1024;
    // Cycles of offlineFramesPerRender frames an export by time may render in one call.
    static constexpr std::uint32_t offlineCyclesPerRender = 8;
    // ... and for a dense metronome, whose calls mix on several threads: they
    // wait for one another once a call, so long calls pay. A light one's
    // export would pay for the larger buffers' pages and gain nothing.
    static constexpr std::uint32_t offlineCyclesPerDenseRender = 32;

    // The metronome unit's kind: music device 'Tact' by 'Tact', registered
    // in-process as "Tactivo", version 2.
    static platform::AudioComponentDescription componentDescription();

    // `session`: null takes the shared one. `midiBridge` may be null (no MIDI
    // synthesizer, input or program changes); it must outlive the engine.
    MetronomeAudioEngine(std::shared_ptr<SubdivisionManager> manager, MIDIBridge* midiBridge,
                         platform::AudioSession* session = nullptr);
    ~MetronomeAudioEngine();
    MetronomeAudioEngine(const MetronomeAudioEngine&) = delete;
    MetronomeAudioEngine& operator=(const MetronomeAudioEngine&) = delete;

    const std::shared_ptr<SubdivisionManager>& subdivisionManager() const { return manager_; }
    MIDIBridge* midiBridge() const { return midiBridge_; }
    platform::AudioEngine& audioEngine() { return *audioEngine_; }
    // The metronome node once an instantiation completed.
    std::shared_ptr<platform::AudioUnitNode> tactivoAudioUnit() const { return unitNode_; }
    AudioInputManager& inputManager() { return *inputManager_; }

    // Builds a new graph and configures the session; does not start.
    void initializeAudio(bool mixWithOthers, bool installTap, std::int64_t audioInputLatency);
    // A device that goes away while the engine plays (a route change) starts
    // it again with the same arguments, on the device the session finds then.
    // Each start that finds only the null device posts the session's
    // silentFallbackNotification.
    void start(MetronomeInputType inputType, bool mixWithOthers, std::int64_t audioInputLatency,
               std::int64_t midiInputLatency);
    void stop();
    bool isRunning() const;

    // Plays the inspector's last recordings back on a graph of their own;
    // the metronome stops playing first. Main thread.
    void startPlayback();
    // Renders the inspector's last recordings in the chosen mix into the
    // exports folder's "Tactivo Export.caf". Export thread.
    void renderPlaybackExport(PlaybackExportType type);

    void addMIDITap(std::int64_t midiInputLatency);
    void removeMIDITap();

    // Renders the metronome into the exports folder's "Tactivo Export.caf"
    // on the current graph (stopped and reset by the caller). Lengths of -1
    // are not used; throws nothing. The graph is back in device mode
    // afterwards, whatever the outcome; a failed render leaves no file.
    // `compressing`, when given, takes every block the file takes, as it is
    // rendered; its failure fails the render.
    AudioExportResult setupAndPerformOfflineRender(std::int64_t runTimeInSeconds, std::int64_t runTimeInMeasures,
                                                   platform::M4AStreamWriter* compressing = nullptr);
    // The threads an export by time mixes its cycles on, in all (0, the
    // default: what suits this machine for a dense metronome, the export
    // thread alone for a light one; 1: the export thread alone). The
    // file is the same whatever the number. Set it between exports.
    void setOfflineMixThreads(unsigned threads) { offlineMixThreads_ = threads; }
    // The render loop; throws on a render or file error.
    void doOfflineRendering(std::int64_t runTimeInSeconds, std::int64_t runTimeInMeasures,
                            platform::M4AStreamWriter* compressing = nullptr);
    // Begins an AAC .m4a at `to` that a thread of its own compresses while
    // the next render (stereo, at the global sample rate) goes on; nullptr
    // with `error` when the file cannot be begun. Destroyed unfinished, it
    // stops and leaves nothing.
    std::unique_ptr<platform::M4AStreamWriter> startCompressing(const std::filesystem::path& to, std::string& error);
    // The render into the scratch file `from` is complete: the compression
    // ends on its thread, then removes `from` and calls `callback` there with
    // the outcome, as exportCompressedAudio does.
    void finishCompressing(std::unique_ptr<platform::M4AStreamWriter> compression, const std::filesystem::path& from,
                           std::function<void(const AudioExportResult&)> callback);
    // Compresses `from` into an AAC .m4a at `to` on a thread of its own,
    // then calls `callback` there with the outcome. The scratch file `from`
    // is removed either way when it lies in the exports folder.
    void exportCompressedAudio(const std::filesystem::path& from, const std::filesystem::path& to,
                               std::function<void(const AudioExportResult&)> callback);
    // Removes what an export that was killed left in the exports folder: the
    // scratch CAF and the hidden partial files of the CAF and the .m4a.
    // Nothing while a compression runs (it still reads and writes them).
    void removeStaleExportFiles();
    // Waits for the compressions started so far (tests, shutdown).
    void waitForCompressions();
    // The program is ending: the export being rendered or compressed stops
    // and is waited for, later ones are refused, and what they left in the
    // exports folder goes. Before the process's statics are destroyed, which
    // an export thread still running would read. Gives up at `deadline`, as
    // the exports folder may lie on a file system that stopped answering:
    // false when an export or the removal still runs then (it goes on
    // alone). With no time left, the removal waits for the next start.
    bool endExports(std::chrono::steady_clock::time_point deadline);
    // Counts a render, compression or whole export on its thread, which
    // endExports() waits for; false once the program is ending, when the
    // work must not begin. Each true is matched by endExportWork().
    bool beginExportWork();
    void endExportWork();
    static constexpr const char* exportStopped = "The export was stopped: the program is quitting";

private:
    void instantiateMetronomeUnit();
    void attachMetronomeUnit(std::shared_ptr<platform::AudioUnitNode> node, const std::string* error);
    void configureSession(bool mixWithOthers, bool installTap);
    void renderAtSessionRate();
    void installInputTap();
    bool activateSession(bool playAndRecord, std::uint32_t options);
    // `outputPlayedBack`: what runs once the metronome recording has played.
    void preparePlaybackEngine(platform::AudioPlayerNode::Completion outputPlayedBack);
    // Ends the playback of `generation`; a later playback or export took
    // over when it is not the current one.
    void outputRecordingPlayedBack(std::uint64_t generation);
    // Tap thread.
    static void trackPlaybackPosition(const std::weak_ptr<MetronomeAudioEngine*>& alive,
                                      const platform::PCMBuffer& buffer, const platform::AudioTime& when);

    struct Compressions;
    // removeStaleExportFiles() on its own: what a thread that may outlive the engine runs.
    static void removeStaleExportFiles(Compressions& compressions);
    struct StartArguments {
        MetronomeInputType inputType = MetronomeInputType::none;
        bool mixWithOthers = false;
        std::int64_t audioInputLatency = -1;
        std::int64_t midiInputLatency = -1;
    };
    void routeChanged(int reason);
    // Posts the session's silent fallback when it plays on the null device
    // because no other opened.
    void tellIfSilent();

    std::shared_ptr<SubdivisionManager> manager_;
    MIDIBridge* midiBridge_;
    platform::AudioSession* session_;
    std::unique_ptr<platform::AudioEngine> audioEngine_;
    std::shared_ptr<platform::AudioUnitNode> unitNode_;
    std::unique_ptr<AudioInputManager> inputManager_;
    InspectorPlaybackGraph playback_;
    std::shared_ptr<Compressions> compressions_;
    std::optional<StartArguments> playing_; // from start() until stop()
    // Set for a restart after a lost device: where its timeline ended.
    std::optional<double> continuedTimeline_;
    unsigned offlineMixThreads_ = 0;
    // Each playback and playback export takes the next one.
    std::atomic<std::uint64_t> playbackGeneration_{0};
    std::shared_ptr<MetronomeAudioEngine*> alive_;
    platform::ObserverToken routeObserver_;
};

} // namespace tactivo
