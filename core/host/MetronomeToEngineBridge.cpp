#include "core/host/MetronomeToEngineBridge.h"

#include "core/engine/GlobalSampleRate.h"
#include "core/link/ABLLink.h"
#include "core/link/ABLLinkManager.h"
#include "core/host/LinkTempoFollowing.h"
#include "core/host/MetronomeAudioEngine.h"
#include "core/engine/MetronomeNotificationEvent.h"
#include "core/engine/SubdivisionManager.h"
#include "core/midi/MIDIBridge.h"
#include "core/midi/MIDIBridgeInternal.h"
#include "core/midi/MIDIExporter.h"
#include "core/storage/MetronomeFileSystemInterface.h"
#include "platform/audio/AudioEngine.h"
#include "platform/audio/M4AFileWriter.h"
#include "platform/foundation/Console.h"

namespace tactivo {

MetronomeToEngineBridge::MetronomeToEngineBridge(platform::AudioSession* session,
                                                 std::shared_ptr<MIDIBridge> midiBridge,
                                                 std::shared_ptr<SubdivisionManager> manager,
                                                 std::shared_ptr<ABLLinkManager> linkManager)
    : manager_(manager ? std::move(manager) : std::make_shared<SubdivisionManager>()),
      midiBridge_(midiBridge ? std::move(midiBridge) : std::make_shared<MIDIBridge>()),
      linkManager_(linkManager ? std::move(linkManager) : std::make_shared<ABLLinkManager>())
{
    platform::Console::printLine("Setting sub manager...");
    audioEngine_ = std::make_unique<MetronomeAudioEngine>(manager_, midiBridge_.get(), session);
    manager_->setMIDIOutputs(midiBridge_->midiOutputs());
    setupLink();
}

MetronomeToEngineBridge::~MetronomeToEngineBridge()
{
    // Link may outlive the bridge: it must not call back into it.
    ABLLinkSetStartStopCallback(linkManager_->linkRef(), nullptr, nullptr);
    linkTempoFollowing_.reset();
    manager_->setLinkSession(nullptr);
}

void MetronomeToEngineBridge::setupLink()
{
    // Made at the metronome's tempo: a peer that finds this session alone reads it.
    linkManager_->setup(manager_->currentMetronome.get().bpm(), ABLLinkManager::QUANTUM_DEFAULT);
    ABLLinkSetStartStopCallback(linkManager_->linkRef(), &MetronomeToEngineBridge::linkStartStopCallback, this);
    manager_->setLinkSession(linkManager_.get());
    // Joined, the metronome shows the session's tempo, playing or stopped.
    linkTempoFollowing_ = std::make_unique<LinkTempoFollowing>(*linkManager_, manager_);
}

void MetronomeToEngineBridge::linkStartStopCallback(bool isPlaying, void* context)
{
    if (!context)
        return;
    auto* bridge = static_cast<MetronomeBridge*>(context);
    bool playing = bridge->subdivisionManager().metronomeState().isPlaying;
    if (isPlaying && !playing)
        bridge->start(MetronomeInputType::none, true, -1, -1);
    else if (!isPlaying && playing)
        bridge->stop();
}

double MetronomeToEngineBridge::getSampleRate()
{
    return getGlobalSampleRate();
}

bool MetronomeToEngineBridge::isRunning() const
{
    return audioEngine_->isRunning();
}

void MetronomeToEngineBridge::start(MetronomeInputType inputType, bool mixWithOthers, std::int64_t audioInputLatency,
                                    std::int64_t midiInputLatency)
{
    if (audioEngine_->isRunning())
        return;
    exportLeftPortQuiet_.store(false, std::memory_order_relaxed);
    manager_->setupMetronome();
    manager_->setIsPlaying(true);
    linkManager_->requestTransportStart();
    manager_->notifyDelegate(MetronomeNotificationEvent::metronomeStarted(), 0.0);
    audioEngine_->start(inputType, mixWithOthers, audioInputLatency, midiInputLatency);
}

void MetronomeToEngineBridge::stop()
{
    audioEngine_->stop();
    manager_->resetMetronome();
    // The internal synthesizer may hold a note the export's end cut.
    if (exportLeftPortQuiet_.exchange(false, std::memory_order_relaxed))
        midiBridge_->internalSynth().allNotesOff();
    else
        midiBridge_->allNotesOff();
    linkManager_->requestTransportStop();
    manager_->notifyDelegate(MetronomeNotificationEvent::metronomeStopped(), 0.0);
}

namespace {
// A whole export counted, so a quit waits until it no longer touches the graph or the manager.
class ExportWork {
public:
    explicit ExportWork(MetronomeAudioEngine& engine) : engine_(engine), begun_(engine.beginExportWork()) { }
    ExportWork(const ExportWork&) = delete;
    ExportWork& operator=(const ExportWork&) = delete;
    ~ExportWork()
    {
        if (begun_)
            engine_.endExportWork();
    }
    bool begun() const { return begun_; }

private:
    MetronomeAudioEngine& engine_;
    const bool begun_;
};

void reportStopped(const std::function<void(const AudioExportResult&)>& callback)
{
    AudioExportResult stopped;
    stopped.error = MetronomeAudioEngine::exportStopped;
    if (callback)
        callback(stopped);
}
} // namespace

void MetronomeToEngineBridge::exportAudio(const std::filesystem::path& toUrl, std::int64_t runTimeInSeconds,
                                          std::int64_t runTimeInMeasures,
                                          std::function<void(const AudioExportResult&)> callback)
{
    // Before the export counts itself: only a compression still running keeps its files.
    audioEngine_->removeStaleExportFiles();
    // Set before any callback, whose caller may stop at once. An export that
    // stops a live run leaves its notes for that stop to end.
    if (!audioEngine_->isRunning())
        exportLeftPortQuiet_.store(true, std::memory_order_relaxed);
    const ExportWork working(*audioEngine_);
    if (!working.begun()) {
        reportStopped(callback);
        return;
    }
    audioEngine_->audioEngine().stop();
    audioEngine_->audioEngine().reset();
    // The encoder is the slow part: it compresses each block while the next is rendered.
    AudioExportResult begun;
    std::unique_ptr<platform::M4AStreamWriter> compression = audioEngine_->startCompressing(toUrl, begun.error);
    if (!compression) {
        if (callback)
            callback(begun);
        return;
    }
    manager_->setIsExporting(true);
    manager_->setupMetronome();
    manager_->setIsPlaying(true);
    const AudioExportResult rendered =
        audioEngine_->setupAndPerformOfflineRender(runTimeInSeconds, runTimeInMeasures, compression.get());
    manager_->setIsPlaying(false);
    manager_->setIsExporting(false);
    if (!rendered.written) {
        // The compression stops and leaves nothing: the render's own reason is the export's.
        compression.reset();
        if (callback)
            callback(rendered);
        return;
    }
    auto source = MetronomeFileSystemInterface::urlForExport();
    audioEngine_->finishCompressing(std::move(compression), source.value_or(std::filesystem::path()),
                                    std::move(callback));
}

void MetronomeToEngineBridge::exportMIDI(const std::filesystem::path& toUrl, std::int64_t runTimeInMeasures,
                                         std::int64_t midiChannel, std::int64_t startNote, std::int64_t noteInterval,
                                         std::function<void(const MIDIExportResult&)> callback)
{
    // The file is written apart from the port; a stopped metronome's port
    // has nothing to end afterwards.
    if (!audioEngine_->isRunning())
        exportLeftPortQuiet_.store(true, std::memory_order_relaxed);
    // The device thread would run the scheduler beside the export's.
    audioEngine_->stop();
    audioEngine_->audioEngine().reset();
    const MIDIExportResult result =
        MIDIExporter::exportMIDI(*manager_, toUrl, runTimeInMeasures, midiChannel, startNote, noteInterval, nullptr);
    if (callback)
        callback(result);
}

void MetronomeToEngineBridge::startInspectorPlayback()
{
    audioEngine_->startPlayback();
}

void MetronomeToEngineBridge::exportInspectorPlayback(PlaybackExportType playbackExportType,
                                                      const std::filesystem::path& toUrl,
                                                      std::function<void(const AudioExportResult&)> callback)
{
    platform::Console::printLine("Export");
    audioEngine_->removeStaleExportFiles();
    const ExportWork working(*audioEngine_);
    if (!working.begun()) {
        reportStopped(callback);
        return;
    }
    audioEngine_->renderPlaybackExport(playbackExportType);
    auto source = MetronomeFileSystemInterface::urlForExport();
    audioEngine_->exportCompressedAudio(source.value_or(std::filesystem::path()), toUrl, std::move(callback));
}

} // namespace tactivo
