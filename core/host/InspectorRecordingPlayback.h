#pragma once

#include <cstdint>
#include <memory>

#include "core/engine/inspector/PlaybackExportType.h"
#include "platform/audio/AudioPlayerNode.h"

namespace tactivo {

namespace platform {
class AudioEngine;
class AudioSession;
} // namespace platform

// The engine that plays the inspector's last two recordings back in step: one
// player for the metronome's recording, one for the microphone's.
struct InspectorPlaybackGraph {
    std::shared_ptr<platform::AudioEngine> engine;
    std::shared_ptr<platform::AudioPlayerNode> outputPlayerNode; // "output_recording.caf"
    std::shared_ptr<platform::AudioPlayerNode> inputPlayerNode;  // "input_recording.caf"
};

// Building blocks of the audio engine's inspector playback and playback
// export. Call them from one thread (the main thread, or the export's).
class InspectorRecordingPlayback {
public:
    static constexpr std::uint32_t exportMaximumFrames = 8096;

    // A new engine on `session` (null: the shared one) with two new players.
    static InspectorPlaybackGraph makeGraph(platform::AudioSession* session = nullptr);

    // Attaches both players to the main mixer and schedules the recordings
    // that can be opened: the metronome's from the start, the microphone's
    // moved earlier by `latencyShift` output samples, as the timeline placed
    // it. Each completion runs once its recording has played back.
    static void scheduleRecordings(InspectorPlaybackGraph& graph, std::int64_t latencyShift,
                                   platform::AudioPlayerNode::Completion outputPlayedBack,
                                   platform::AudioPlayerNode::Completion inputPlayedBack);

    // Volumes and pans of the players for one export mix.
    static void applyExportMix(InspectorPlaybackGraph& graph, PlaybackExportType type);

    // Renders a scheduled graph offline, as long as the metronome recording,
    // into "Tactivo Export.caf" in the chosen mix, then stops the engine and
    // both players. Answers the frames rendered (0 without a metronome
    // recording). A failed render or write ends the export there.
    static std::int64_t renderExport(InspectorPlaybackGraph& graph, PlaybackExportType type);
};

} // namespace tactivo
