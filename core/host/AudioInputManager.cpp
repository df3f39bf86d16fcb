/*
 * The microphone tap's buffers enter through processInputBuffer, which on a run's first buffer
 * calls alignInputTimeline to work out sampleShift and then, for every buffer, cuts the first
 * channel into slicesPerBuffer equal slices and stores each slice's RMS level as an AudioEvent
 * placed on the output's sample timeline. Each of the two recording files sits behind its own
 * mutex as a shared pointer, so createRecordingFiles can swap it while the tap threads write
 * through processInputBuffer and writeOutputTapBuffer. Static helpers find, open and create the
 * recordings and the inspector export. Clock arithmetic goes through saturating helpers so device
 * values never reach undefined conversions.
 */
#include "core/host/AudioInputManager.h"

#include <cmath>
#include <exception>
#include <limits>
#include <string>

#include "core/engine/GlobalSampleRate.h"
#include "core/engine/MetronomeNotificationEvent.h"
#include "core/engine/SubdivisionManager.h"
#include "core/storage/MetronomeFileSystemInterface.h"
#include "core/storage/StorageFiles.h"
#include "platform/audio/AudioEngine.h"
#include "platform/audio/AudioInputNode.h"
#include "platform/audio/AudioMixerNode.h"
#include "platform/audio/AudioOutputNode.h"
#include "platform/audio/AudioSession.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/HostTime.h"

namespace tactivo {

namespace {

// Device clocks are outside input: a value no int64 holds saturates instead
// of being undefined.
std::int64_t truncated(double value)
{
    // NaN has no integer value and maps to 0.
    if (std::isnan(value))
        return 0;
    // 9.2e18 lies just below the int64 maximum of about 9.223e18, so every value that reaches the
    // cast below fits.
    if (value >= 9.2e18)
        return std::numeric_limits<std::int64_t>::max();
    if (value <= -9.2e18)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

std::int64_t saturatingSubtract(std::int64_t lhs, std::int64_t rhs)
{
    std::int64_t result = 0;
    // On overflow, the sign of rhs gives the direction: for example, max minus -1 would run past
    // the top and returns max.
    if (__builtin_sub_overflow(lhs, rhs, &result))
        return rhs < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return result;
}

// Output samples per input sample. Sample counts only compare at one rate;
// a microphone at another rate is placed by time, not by sample count.
double outputSamplesPerInputSample(double inputRate)
{
    const double outputRate = getGlobalSampleRate();
    // Invalid or equal rates give 1, so positions stay in raw input samples. For example, input
    // 48000 and output 44100 give 0.91875.
    if (!(inputRate > 0.0) || !std::isfinite(inputRate) || !(outputRate > 0.0) || inputRate == outputRate)
        return 1.0;
    return outputRate / inputRate;
}

float rootMeanSquare(const float* samples, std::uint32_t count)
{
    double sum = 0.0;
    for (std::uint32_t i = 0; i < count; ++i)
        sum += static_cast<double>(samples[i]) * static_cast<double>(samples[i]);
    // Callers pass a count above zero; processInputBuffer checks sliceLength before it calls this.
    return static_cast<float>(std::sqrt(sum / static_cast<double>(count)));
}

std::unique_ptr<platform::AudioFile> openRecording(const char* name)
{
    // Any error text is dropped, and an exception from the folder lookup or the open also yields
    // nullptr.
    std::string error; // an unreadable recording is simply absent
    try {
        return platform::AudioFile::open(AudioInputManager::recordingsFolder() / name, error);
    } catch (const std::exception&) {
        return nullptr;
    }
}

} // namespace

AudioInputManager::AudioInputManager(std::shared_ptr<SubdivisionManager> manager, platform::AudioSession* session)
    : subdivisionManager(std::move(manager)), session_(session ? session : &platform::AudioSession::sharedInstance())
{ }

AudioInputManager::~AudioInputManager() = default;

std::shared_ptr<InspectorRecordingFile> AudioInputManager::inputRecordingFile() const
{
    // Hands out a copy of the pointer under the lock, so the caller's file outlives a later reset
    // by createRecordingFiles.
    std::lock_guard lock(inputMutex_);
    return inputRecordingFile_;
}

std::shared_ptr<InspectorRecordingFile> AudioInputManager::outputRecordingFile() const
{
    std::lock_guard lock(outputMutex_);
    return outputRecordingFile_;
}

void AudioInputManager::processInputBuffer(const platform::PCMBuffer& buffer, const platform::AudioTime& time)
{
    const double rate = buffer.format().sampleRate();
    // Alignment has to run before any position is computed, because start below subtracts
    // sampleShift.
    if (!state.hasRun) {
        state.firstTimeStamp = time.hostTime;
        alignInputTimeline(time, rate);
        state.hasRun = true;
    }

    // Integer division drops the remainder: 512 frames give 32-frame slices, while 1000 frames
    // give 62-frame slices and leave the last 8 frames unmeasured.
    const std::uint32_t sliceLength = buffer.frameLength() / slicesPerBuffer;
    const float* const* channels = buffer.floatChannelData();
    // Slices of no frames say nothing about loudness.
    if (sliceLength > 0 && channels && buffer.format().channelCount() > 0 && subdivisionManager) {
        const double ratio = outputSamplesPerInputSample(rate);
        // The input sample time, scaled to output samples, minus both shifts. For example,
        // sampleTime 96000 at ratio 1 with sampleShift 1000 and latencyShift 200 gives 94800.
        const std::int64_t start = saturatingSubtract(
            saturatingSubtract(truncated(time.sampleTime * ratio), state.sampleShift), state.latencyShift);
        MetronomeEventStorage& storage = subdivisionManager->eventStorage();
        for (std::uint32_t k = 0; k < slicesPerBuffer; ++k) {
            AudioEvent event;
            event.audioValue = rootMeanSquare(channels[0] + std::size_t{k} * sliceLength, sliceLength);
            // Slice k starts k slice lengths later in output samples: with 32-frame slices and
            // ratio 1, slice 3 sits at start + 96.
            event.samplePosition = static_cast<double>(k * sliceLength) * ratio + static_cast<double>(start);
            event.lengthInSamples = static_cast<double>(sliceLength) * ratio;
            storage.addAudioEvent(event);
        }
    }

    // The write happens under inputMutex_, so createRecordingFiles cannot release the file in the
    // middle of it.
    std::lock_guard lock(inputMutex_);
    if (inputRecordingFile_) {
        std::string error; // a failed write loses this buffer only
        inputRecordingFile_->write(buffer, error);
    }
}

void AudioInputManager::alignInputTimeline(const platform::AudioTime& time, double sampleRate)
{
    using platform::Console;
    Console::print("Reported latency:", session_->outputLatency() * sampleRate, session_->inputLatency() * sampleRate);
    Console::print("First input timestamp:", time.sampleTime, true, time.sampleRate, time.hostTime, time.hostTime != 0,
                   "sampleRate:", sampleRate);

    // Without a manager, the output start stays at MetronomeState's defaults.
    MetronomeState output;
    if (subdivisionManager)
        output = subdivisionManager->metronomeState();
    Console::print("First output timestamp:", output.startTimestampSample, output.startTimestampHost);

    // The unsigned difference converted to signed becomes negative when the input's first buffer
    // came before the output started.
    const auto hostShift = static_cast<std::int64_t>(time.hostTime - output.startTimestampHost);
    state.hostTimeShift = hostShift;
    Console::print("Shift in host time:", hostShift);
    Console::print("Seconds for 1 host time:", platform::HostTime::toSeconds(1));

    // The host clock's distance in output samples; equal to the buffer's
    // rate whenever input and output agree.
    const double ratio = outputSamplesPerInputSample(sampleRate);
    const double outputRate = sampleRate * ratio;
    // The magnitude is taken in unsigned arithmetic, so even the most negative shift converts
    // without overflow; the sign is restored after the conversion to seconds.
    const std::uint64_t distance = hostShift < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(hostShift)
                                                 : static_cast<std::uint64_t>(hostShift);
    double samplesShift = platform::HostTime::toSeconds(distance) * outputRate;
    if (hostShift < 0)
        samplesShift = -samplesShift;
    Console::print("Samples shift (based on host time):", samplesShift);

    const std::int64_t sampleDifference = truncated(time.sampleTime * ratio - output.startTimestampSample);
    Console::print("Sample time diff:", sampleDifference);
    // The counters' offset is their sample difference minus the real time between them. For
    // example, input sampleTime 10000, output start sample 2000 and a host shift worth 480 samples
    // give 8000 - 480 = 7520, and input sample 10000 then maps to output 2480, which is 480 after
    // the start.
    state.sampleShift = saturatingSubtract(sampleDifference, truncated(samplesShift));
    Console::print("Final sample shift:", state.sampleShift);
}

void AudioInputManager::createRecordingFiles(platform::AudioEngine& engine)
{
    using platform::Console;
    // Last run's recordings are about to go; their writers must not go on.
    {
        std::lock_guard lock(inputMutex_);
        inputRecordingFile_.reset();
    }
    {
        std::lock_guard lock(outputMutex_);
        outputRecordingFile_.reset();
    }
    std::filesystem::path folder;
    // A failure to find the folder is logged once and leaves both recordings absent.
    try {
        folder = recordingsFolder();
    } catch (const std::exception& error) {
        Console::printLine(std::string("Couldn't make files: ") + error.what());
        return;
    }
    const std::filesystem::path inputPath = folder / inputRecordingName;
    const std::filesystem::path outputPath = folder / outputRecordingName;
    Console::printLine("Creating file at: " + StorageFiles::fileURLString(inputPath));

    // unlink takes away a link itself, never what it points at.
    std::error_code ignored;
    std::filesystem::remove(inputPath, ignored);
    std::filesystem::remove(outputPath, ignored);

    std::string error;
    const platform::AudioFormat inputFormat = engine.inputNode()->outputFormat(0);
    Console::print("Input format:", inputFormat.description());
    // The input file is installed before the output file is tried, so a failed output file still
    // leaves the microphone recording in place, with no notice sent.
    auto input = InspectorRecordingFile::create(inputPath, inputFormat, error);
    if (!input) {
        Console::printLine("Couldn't make files: " + error);
        return;
    }
    {
        std::lock_guard lock(inputMutex_);
        inputRecordingFile_ = std::move(input);
    }

    const platform::AudioFormat outputFormat = engine.mainMixerNode()->inputFormat(0);
    Console::print("Output format:", outputFormat.description());
    auto output = InspectorRecordingFile::create(outputPath, outputFormat, error);
    if (!output) {
        Console::printLine("Couldn't make files: " + error);
        return;
    }
    {
        std::lock_guard lock(outputMutex_);
        outputRecordingFile_ = std::move(output);
    }

    // The delegate hears of the files only when both were made.
    if (subdivisionManager)
        subdivisionManager->notifyDelegate(MetronomeNotificationEvent::playbackFilesCreated(), 0.0);
}

void AudioInputManager::writeOutputTapBuffer(const platform::PCMBuffer& buffer)
{
    std::lock_guard lock(outputMutex_);
    if (outputRecordingFile_) {
        std::string error; // a failed write loses this buffer only
        outputRecordingFile_->write(buffer, error);
    }
}

std::filesystem::path AudioInputManager::recordingsFolder()
{
    return platform::Folders::temporaryDirectory();
}

std::unique_ptr<platform::AudioFile> AudioInputManager::openOutputRecording()
{
    return openRecording(outputRecordingName);
}

std::unique_ptr<platform::AudioFile> AudioInputManager::openInputRecording()
{
    return openRecording(inputRecordingName);
}

std::unique_ptr<platform::AudioFileWriter> AudioInputManager::createInspectorExportFile(platform::AudioEngine& engine)
{
    // Without an exports location, nullptr is returned and nothing is logged.
    const std::optional<std::filesystem::path> url = MetronomeFileSystemInterface::urlForExport();
    if (!url)
        return nullptr;
    platform::Console::print("Generating export at:", StorageFiles::fileURLString(*url));
    const platform::AudioFormat format = engine.outputNode()->outputFormat(0);
    std::string error;
    // A CAF writer at the output node's rate and channel count; the reason for a failure is
    // logged.
    auto file = platform::AudioFileWriter::create(*url, platform::AudioFileWriter::Container::caf, format.sampleRate(),
                                                  format.channelCount(), error);
    if (!file)
        platform::Console::printLine(error);
    return file;
}

} // namespace tactivo
