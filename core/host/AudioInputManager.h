#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>

#include "core/host/InputManagerState.h"
#include "core/engine/inspector/InspectorRecordingFile.h"
#include "platform/audio/AudioFile.h"
#include "platform/audio/AudioFileWriter.h"
#include "platform/audio/AudioTime.h"
#include "platform/audio/PCMBuffer.h"

namespace tactivo {

class SubdivisionManager;

namespace platform {
class AudioEngine;
class AudioSession;
} // namespace platform

// Turns the microphone tap's buffers into loudness records on the clicks' own
// sample timeline for the inspector, and keeps the run's two recordings (what
// the microphone heard, what the metronome played) in the process's private
// temporary folder.
//
// Threads: the engine sets `subdivisionManager` and `state` and calls
// createRecordingFiles() before the taps deliver; afterwards the microphone
// tap's thread alone calls processInputBuffer() and the output tap's thread
// alone writeOutputTapBuffer(). Neither is ever the render thread.
class AudioInputManager {
public:
    static constexpr const char* inputRecordingName = "input_recording.caf";
    static constexpr const char* outputRecordingName = "output_recording.caf";
    static constexpr std::uint32_t slicesPerBuffer = 16;

    // `session` gives the reported latencies; null takes the shared one.
    explicit AudioInputManager(std::shared_ptr<SubdivisionManager> subdivisionManager,
                               platform::AudioSession* session = nullptr);
    ~AudioInputManager();
    AudioInputManager(const AudioInputManager&) = delete;
    AudioInputManager& operator=(const AudioInputManager&) = delete;

    std::shared_ptr<SubdivisionManager> subdivisionManager;
    InputManagerState state;

    // Open for writing from the run's set-up on; absent when none could be made.
    std::shared_ptr<InspectorRecordingFile> inputRecordingFile() const;
    std::shared_ptr<InspectorRecordingFile> outputRecordingFile() const;

    // One microphone buffer (32-bit float, one or more channels) with its
    // time: sixteen level records for the event store, and the buffer into
    // the microphone recording. The run's first buffer aligns the timeline.
    void processInputBuffer(const platform::PCMBuffer& buffer, const platform::AudioTime& time);
    // Places the input on the output timeline by host-clock distance from the
    // output's start, so the two sample counters need not agree.
    void alignInputTimeline(const platform::AudioTime& time, double sampleRate);

    // Replaces both recordings for a run of `engine`: the microphone's in the
    // input node's format, the metronome's in the main mixer's input format.
    // Announces them to the delegate, or says once why the run cannot record.
    void createRecordingFiles(platform::AudioEngine& engine);
    // The output tap's block: the buffer into the metronome recording.
    void writeOutputTapBuffer(const platform::PCMBuffer& buffer);

    // The process's private temporary folder, where the recordings live.
    static std::filesystem::path recordingsFolder();
    // Opened for reading; nullptr when missing or unreadable.
    static std::unique_ptr<platform::AudioFile> openOutputRecording();
    static std::unique_ptr<platform::AudioFile> openInputRecording();
    // "Tactivo Export.caf" in the exports folder, in the engine output node's
    // format; nullptr when there is no exports folder or the file cannot be
    // made. The file appears under its name at finish().
    static std::unique_ptr<platform::AudioFileWriter> createInspectorExportFile(platform::AudioEngine& engine);

private:
    platform::AudioSession* session_;
    mutable std::mutex inputMutex_;
    mutable std::mutex outputMutex_;
    std::shared_ptr<InspectorRecordingFile> inputRecordingFile_;
    std::shared_ptr<InspectorRecordingFile> outputRecordingFile_;
};

} // namespace tactivo
