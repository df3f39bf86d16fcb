/*
 * Adapts a shared MetronomeToEngineBridge to the ApplicationEngineBridge interface. Every call
 * forwards to the wrapped bridge, which must not be null because each method dereferences it.
 * start is skipped while the engine is already running, the listener channel is narrowed to a
 * value int can hold, and the audio export completions get the destination path back along with
 * the result.
 */
#include "app/shell/ProgramEngineBridge.h"

#include "core/host/MetronomeToEngineBridge.h"
#include "core/engine/SubdivisionManager.h"
#include "core/midi/MIDIBridge.h"
#include "core/midi/MIDIExporter.h"
#include "platform/foundation/SystemLog.h"

#include <limits>

namespace tactivo {

ProgramEngineBridge::ProgramEngineBridge(std::shared_ptr<MetronomeToEngineBridge> bridge) : bridge_(std::move(bridge))
{ }

SubdivisionManager& ProgramEngineBridge::subdivisionManager()
{
    return bridge_->subdivisionManager();
}

void ProgramEngineBridge::start(MetronomeInputType inputType, bool mixWithOthers, std::int64_t audioInputLatency,
                                std::int64_t midiInputLatency)
{
    // A second start while running is ignored rather than restarting, so its arguments take effect
    // only after a stop.
    if (bridge_->isRunning())
        return;
    bridge_->start(inputType, mixWithOthers, audioInputLatency, midiInputLatency);
}

void ProgramEngineBridge::stop()
{
    bridge_->stop();
}

void ProgramEngineBridge::setEventListenerChannel(std::int64_t channel)
{
    // A stored channel outside the MIDI range listens to nothing.
    if (channel < -1 || channel > std::numeric_limits<int>::max())
        channel = -1;
    // For example, 5 stays 5, while -7 or 2^40 become -1, so the cast never truncates.
    bridge_->midiBridge().setEventListenerChannel(static_cast<int>(channel));
}

void ProgramEngineBridge::exportAudio(const std::filesystem::path& url, std::int64_t runTimeInSeconds,
                                      std::int64_t runTimeInMeasures, AudioExportCompletion completion)
{
    // The wrapped bridge reports only the result. The lambda keeps a copy of the path so the
    // caller gets both, and a null completion just drops the result.
    bridge_->exportAudio(url, runTimeInSeconds, runTimeInMeasures,
                         [url, completion = std::move(completion)](const AudioExportResult& result) {
                             if (completion)
                                 completion(url, result);
                         });
}

void ProgramEngineBridge::exportMIDI(const std::filesystem::path& url, std::int64_t runTimeInMeasures,
                                     std::int64_t midiChannel, std::int64_t startNote, std::int64_t noteInterval,
                                     std::function<void(const MIDIExportResult&)> completion)
{
    // The bridge stops the live engine first: the scheduler must not run on
    // the device and the export at once.
    bridge_->exportMIDI(url, runTimeInMeasures, midiChannel, startNote, noteInterval, std::move(completion));
}

void ProgramEngineBridge::exportInspectorPlayback(PlaybackExportType playbackExportType,
                                                  const std::filesystem::path& url, AudioExportCompletion completion)
{
    // Wrapped the same way as exportAudio, so the caller learns which file the result belongs to.
    bridge_->exportInspectorPlayback(playbackExportType, url,
                                     [url, completion = std::move(completion)](const AudioExportResult& result) {
                                         if (completion)
                                             completion(url, result);
                                     });
}

} // namespace tactivo
