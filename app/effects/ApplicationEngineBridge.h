#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

#include "core/host/AudioExportResult.h"
#include "core/host/MetronomeInputType.h"
#include "core/engine/inspector/PlaybackExportType.h"
#include "core/midi/MIDIExporter.h"

namespace tactivo {

class SubdivisionManager;

// What the program's engine effects ask of its engine bridge: the running
// metronome, the MIDI listen channel and the three exports. The program's
// bridge adopts it through a thin adapter; tests use a fake. Main thread,
// except where an export says otherwise.
class ApplicationEngineBridge {
public:
    virtual ~ApplicationEngineBridge() = default;

    virtual SubdivisionManager& subdivisionManager() = 0;
    // Does nothing while the engine already runs. Latencies are frames, -1 for
    // not measured.
    virtual void start(MetronomeInputType inputType, bool mixWithOthers, std::int64_t audioInputLatency,
                       std::int64_t midiInputLatency) = 0;
    virtual void stop() = 0;
    // The MIDI channel whose incoming events the inspector records; -1 for none.
    virtual void setEventListenerChannel(std::int64_t channel) = 0;

    // What a finished audio or recording export reports: the file it names
    // and whether it was written, or why not.
    using AudioExportCompletion =
        std::function<void(const std::filesystem::path& finished, const AudioExportResult& result)>;

    // Renders and compresses the metronome to `url`; `completion` gets the
    // outcome on the converter's (or the export's own) thread, once.
    virtual void exportAudio(const std::filesystem::path& url, std::int64_t runTimeInSeconds,
                             std::int64_t runTimeInMeasures, AudioExportCompletion completion) = 0;
    // Writes a Standard MIDI File to `url` and calls `completion` with the
    // outcome before it returns.
    virtual void exportMIDI(const std::filesystem::path& url, std::int64_t runTimeInMeasures, std::int64_t midiChannel,
                            std::int64_t startNote, std::int64_t noteInterval,
                            std::function<void(const MIDIExportResult& result)> completion) = 0;
    // The inspector's recorded takes, delivered like exportAudio's.
    virtual void exportInspectorPlayback(PlaybackExportType playbackExportType, const std::filesystem::path& url,
                                         AudioExportCompletion completion) = 0;
};

} // namespace tactivo
