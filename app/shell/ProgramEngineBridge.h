/*
 * Declares the adapter that lets the engine effects drive the shared MetronomeToEngineBridge
 * through the ApplicationEngineBridge interface.
 */
#pragma once

#include "app/effects/ApplicationEngineBridge.h"

#include <memory>

namespace tactivo {

class MetronomeToEngineBridge;

// The program's engine bridge as the engine effects see it.
class ProgramEngineBridge : public ApplicationEngineBridge {
public:
    explicit ProgramEngineBridge(std::shared_ptr<MetronomeToEngineBridge> bridge);

    // The reference points into the wrapped bridge and stays valid only as long as that bridge
    // lives.
    SubdivisionManager& subdivisionManager() override;
    void start(MetronomeInputType inputType, bool mixWithOthers, std::int64_t audioInputLatency,
               std::int64_t midiInputLatency) override;
    void stop() override;
    void setEventListenerChannel(std::int64_t channel) override;
    void exportAudio(const std::filesystem::path& url, std::int64_t runTimeInSeconds, std::int64_t runTimeInMeasures,
                     AudioExportCompletion completion) override;
    void exportMIDI(const std::filesystem::path& url, std::int64_t runTimeInMeasures, std::int64_t midiChannel,
                    std::int64_t startNote, std::int64_t noteInterval,
                    std::function<void(const MIDIExportResult&)> completion) override;
    void exportInspectorPlayback(PlaybackExportType playbackExportType, const std::filesystem::path& url,
                                 AudioExportCompletion completion) override;

private:
    // Shared with whoever created it, so the adapter keeps the bridge alive for its own lifetime;
    // every override reaches the engine through it.
    std::shared_ptr<MetronomeToEngineBridge> bridge_;
};

} // namespace tactivo
