/*
 * Connects the metronome model to the audio engine by holding a subdivision manager, a MIDI bridge
 * and the MetronomeAudioEngine built on both. start and stop keep the manager, the MIDI notes and
 * the delegate in step with the engine. exportAudio reuses the same manager for an offline render
 * and then compresses the result. Every sample rate read here comes from the global rate, not from
 * the engine.
 */
#include "core/engine/MetronomeToEngineBridge.h"

#include "core/engine/GlobalSampleRate.h"
#include "core/engine/MetronomeAudioEngine.h"
#include "core/engine/MetronomeNotificationEvent.h"
#include "core/engine/SubdivisionManager.h"
#include "core/midi/MIDIBridge.h"
#include "core/storage/MetronomeFileSystemInterface.h"
#include "platform/audio/AudioEngine.h"
#include "platform/foundation/Console.h"

namespace tactivo {

// A null manager or bridge is replaced by a newly made default one, so both are set before the
// audio engine is built with them.
MetronomeToEngineBridge::MetronomeToEngineBridge(platform::AudioSession* session,
                                                 std::shared_ptr<MIDIBridge> midiBridge,
                                                 std::shared_ptr<SubdivisionManager> manager)
    : manager_(manager ? std::move(manager) : std::make_shared<SubdivisionManager>()),
      midiBridge_(midiBridge ? std::move(midiBridge) : std::make_shared<MIDIBridge>())
{
    platform::Console::printLine("Setting sub manager...");
    audioEngine_ = std::make_unique<MetronomeAudioEngine>(manager_, midiBridge_.get(), session);
    // The manager gets the bridge's MIDI outputs only after the engine exists.
    manager_->setMIDIOutputs(midiBridge_->midiOutputs());
}

MetronomeToEngineBridge::~MetronomeToEngineBridge() = default;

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
    // Starting while already running does nothing, so the manager is not set up again and no
    // second started event is sent.
    if (audioEngine_->isRunning())
        return;
    manager_->setupMetronome();
    manager_->setIsPlaying(true);
    // The started event goes out with no delay, before the audio engine actually starts.
    manager_->notifyDelegate(MetronomeNotificationEvent::metronomeStarted(), 0.0);
    audioEngine_->start(inputType, mixWithOthers, audioInputLatency, midiInputLatency);
}

void MetronomeToEngineBridge::stop()
{
    // Unlike start, stop has no running check, so it resets the manager, turns off all notes and
    // sends a stopped event every time it is called.
    audioEngine_->stop();
    manager_->resetMetronome();
    midiBridge_->allNotesOff();
    manager_->notifyDelegate(MetronomeNotificationEvent::metronomeStopped(), 0.0);
}

void MetronomeToEngineBridge::exportAudio(const std::filesystem::path& toUrl, std::int64_t runTimeInSeconds,
                                          std::int64_t runTimeInMeasures, std::function<void()> callback)
{
    // The live engine is stopped and reset before the offline render uses it.
    audioEngine_->audioEngine().stop();
    audioEngine_->audioEngine().reset();
    // The exporting flag is set before setupMetronome so the setup sees it. It is cleared again
    // once the render returns.
    manager_->setIsExporting(true);
    manager_->setupMetronome();
    manager_->setIsPlaying(true);
    audioEngine_->setupAndPerformOfflineRender(runTimeInSeconds, runTimeInMeasures);
    manager_->setIsPlaying(false);
    manager_->setIsExporting(false);
    auto source = MetronomeFileSystemInterface::urlForExport();
    // When no export location is available, an empty path is passed as the source.
    audioEngine_->exportCompressedAudio(source.value_or(std::filesystem::path()), toUrl, std::move(callback));
}

} // namespace tactivo
