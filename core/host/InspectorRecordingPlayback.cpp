/*
 * Builds the inspector's playback engine and carries it from playing to export. A fresh graph gets
 * its two players wired to the main mixer, and the recordings they can open are queued on them.
 * The graph can then be played live, or given an export mix and pulled offline into the export
 * file. The graph struct is the only state these steps share. Each recording is opened anew as a
 * stream, so a missing take only leaves its player idle.
 */
#include "core/host/InspectorRecordingPlayback.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/host/AudioInputManager.h"
#include "platform/audio/AudioEngine.h"
#include "platform/audio/AudioFileStreamReader.h"
#include "platform/audio/AudioMixerNode.h"
#include "platform/audio/AudioOutputNode.h"
#include "platform/foundation/Console.h"

namespace tactivo {

namespace {

// Renders that neither succeed nor fail are tried again, but not forever.
constexpr int maximumRetries = 64;

// NaN or an out-of-range value gives 0 instead of an undefined cast: both comparisons are false
// for NaN, and ±9.2e18 lies inside the int64 range of about ±9.22e18.
std::int64_t truncatedToInt64(double value)
{
    if (!(value > -9.2e18 && value < 9.2e18))
        return 0;
    return static_cast<std::int64_t>(value);
}

// Streamed, so a take of any length plays back; an unreadable one is simply absent.
std::unique_ptr<platform::AudioFileStreamReader> openRecordingStream(const char* name)
{
    std::string error;
    // The open's error text is dropped; callers only test the returned pointer.
    return platform::AudioFileStreamReader::open(AudioInputManager::recordingsFolder() / name, error);
}

} // namespace

InspectorPlaybackGraph InspectorRecordingPlayback::makeGraph(platform::AudioSession* session)
{
    InspectorPlaybackGraph graph;
    graph.engine = std::make_shared<platform::AudioEngine>(session);
    graph.outputPlayerNode = platform::AudioPlayerNode::make();
    graph.inputPlayerNode = platform::AudioPlayerNode::make();
    platform::Console::printLine("Play inspector playback...");
    return graph;
}

void InspectorRecordingPlayback::scheduleRecordings(InspectorPlaybackGraph& graph, std::int64_t latencyShift,
                                                    platform::AudioPlayerNode::Completion outputPlayedBack,
                                                    platform::AudioPlayerNode::Completion inputPlayedBack)
{
    using platform::Console;
    platform::AudioEngine& engine = *graph.engine;
    auto mixer = engine.mainMixerNode();
    // Both players connect in the mixer's input format, so the input player's output rate read
    // below is the mixer's.
    engine.attach(graph.inputPlayerNode);
    engine.connect(graph.inputPlayerNode, mixer, mixer->inputFormat(0));
    engine.attach(graph.outputPlayerNode);
    engine.connect(graph.outputPlayerNode, mixer, mixer->inputFormat(0));

    constexpr auto playedBack = platform::AudioPlayerNodeCompletionCallbackType::dataPlayedBack;
    std::string error;
    if (auto metronome = openRecordingStream(AudioInputManager::outputRecordingName)) {
        // The metronome recording starts at sample 0, counted at its own file rate.
        const platform::AudioTime start{0.0, 0, metronome->fileFormat().sampleRate()};
        if (!graph.outputPlayerNode->scheduleFile(std::move(metronome), start, playedBack, std::move(outputPlayedBack),
                                                  error))
            Console::printLine(error);
    }
    if (auto microphone = openRecordingStream(AudioInputManager::inputRecordingName)) {
        const std::int64_t shift = -latencyShift;
        const double fileRate = microphone->fileFormat().sampleRate();
        const double nodeRate = graph.inputPlayerNode->outputFormat(0).sampleRate();
        // The shift is scaled from file samples to node samples: a latencyShift of 480 with a
        // 48000 Hz file and a 44100 Hz node gives -480 / (48000 / 44100) = -441.
        const std::int64_t adjusted = truncatedToInt64(static_cast<double>(shift) / (fileRate / nodeRate));
        Console::print("Shifting input file:", shift);
        Console::printLine("Input file format: " + microphone->fileFormat().description());
        Console::printLine("Node output format: " + graph.inputPlayerNode->outputFormat(0).description());
        Console::print("Adjusted shift:", adjusted);
        const platform::AudioTime start{static_cast<double>(adjusted), 0, fileRate};
        // The wrapper logs the end and then forwards to the caller's completion, which may be
        // null.
        auto done = [inputPlayedBack =
                         std::move(inputPlayedBack)](platform::AudioPlayerNodeCompletionCallbackType type) {
            Console::printLine("Input file done");
            if (inputPlayedBack)
                inputPlayedBack(type);
        };
        if (!graph.inputPlayerNode->scheduleFile(std::move(microphone), start, playedBack, std::move(done), error))
            Console::printLine(error);
    }
}

void InspectorRecordingPlayback::applyExportMix(InspectorPlaybackGraph& graph, PlaybackExportType type)
{
    platform::AudioPlayerNode& metronome = *graph.outputPlayerNode;
    platform::AudioPlayerNode& microphone = *graph.inputPlayerNode;
    switch (type) {
    // Only the metronome is silenced; pans and the microphone's volume keep whatever an earlier
    // mix set.
    case PlaybackExportType::micAudioOnly:
        metronome.setVolume(0.0f);
        break;
    case PlaybackExportType::micAudioAndMetronomeAudioSeparateChannels:
        platform::Console::printLine("Separate channels");
        // Pans of -1 and 1 put the metronome wholly on the left and the microphone wholly on the
        // right.
        metronome.setPan(-1.0f);
        microphone.setPan(1.0f);
        metronome.setVolume(1.0f);
        microphone.setVolume(1.0f);
        break;
    case PlaybackExportType::micAudioAndMetronomeAudioBothStereo:
        metronome.setPan(0.0f);
        microphone.setPan(0.0f);
        metronome.setVolume(1.0f);
        microphone.setVolume(1.0f);
        break;
    }
}

std::int64_t InspectorRecordingPlayback::renderExport(InspectorPlaybackGraph& graph, PlaybackExportType type)
{
    using platform::Console;
    // A graph that was never made renders nothing.
    if (!graph.engine)
        return 0;
    platform::AudioEngine& engine = *graph.engine;
    std::string error;
    // A failure here is only logged. If the render format then turns out invalid, no buffer is
    // made and the loop below never runs.
    if (!engine.enableManualRenderingMode(platform::AudioEngineManualRenderingMode::offline,
                                          engine.outputNode()->outputFormat(0), exportMaximumFrames, error))
        Console::printLine(error);
    if (engine.start(error)) {
        graph.outputPlayerNode->play();
        graph.inputPlayerNode->play();
        Console::printLine("Started offline render...");
    } else {
        Console::printLine(error);
    }
    // The mix is set before the first renderOffline call, so every rendered frame carries it.
    applyExportMix(graph, type);

    const platform::AudioFormat format = engine.manualRenderingFormat();
    // The recording's length at the rate the export renders at.
    std::int64_t length = 0;
    if (auto metronome = openRecordingStream(AudioInputManager::outputRecordingName)) {
        const double fileRate = metronome->fileFormat().sampleRate();
        length = metronome->length();
        // Example: 441000 frames recorded at 44100 Hz, exported at 48000 Hz, give 441000 × 48000 /
        // 44100 = 480000 frames.
        if (format.isValid() && fileRate != format.sampleRate())
            length = std::llround(static_cast<double>(length) * format.sampleRate() / fileRate);
    }

    std::int64_t rendered = 0;
    auto buffer =
        format.isValid() ? platform::PCMBuffer::make(format, engine.manualRenderingMaximumFrameCount()) : nullptr;
    auto file = AudioInputManager::createInspectorExportFile(engine);
    bool failed = false;
    // `retries` counts consecutive non-success statuses and is reset by each success. The loop
    // ends at the recording's length, on a failure, or when no buffer could be made.
    for (int retries = 0; buffer && !failed && engine.manualRenderingSampleTime() < length;) {
        const std::int64_t left = length - engine.manualRenderingSampleTime();
        // The last call asks only for what is left: with a length of 10000 and a capacity of 8096,
        // the calls take 8096 and then 1904 frames.
        const auto frames = static_cast<std::uint32_t>(std::min<std::int64_t>(buffer->frameCapacity(), left));
        switch (engine.renderOffline(frames, *buffer, &error)) {
        case platform::AudioEngineManualRenderingStatus::success:
            retries = 0;
            // The count adds the frames actually delivered, not the frames requested.
            rendered += buffer->frameLength();
            if (file && !file->write(*buffer, error)) {
                Console::printLine(error);
                failed = true;
            }
            break;
        case platform::AudioEngineManualRenderingStatus::insufficientDataFromInputNode:
        case platform::AudioEngineManualRenderingStatus::cannotDoInCurrentContext:
            // Sixty-four retries are allowed; the 65th consecutive one ends the export.
            failed = ++retries > maximumRetries;
            break;
        case platform::AudioEngineManualRenderingStatus::error:
            Console::printLine(error);
            failed = true;
            break;
        }
    }

    // The engine stops before the file is finished, so nothing more is rendered into it.
    engine.stop();
    graph.inputPlayerNode->stop();
    graph.outputPlayerNode->stop();
    if (file && !file->finish(error))
        Console::printLine(error);
    // After a failure this is the count of frames rendered up to that point.
    return rendered;
}

} // namespace tactivo
