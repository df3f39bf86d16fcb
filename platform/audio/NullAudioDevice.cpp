/*
 * Stands in for an audio device: a render thread calls the client's renderCycle once per buffer,
 * paced to a clock in real time or run as fast as possible. Input channels come from an optional
 * file converted to the device format, else silence. When a capture path is set, each cycle's
 * output goes into a FrameRing that a writer thread drains into a WAV file, which stop() finishes.
 * open() sizes the buffers, start() launches the threads, stop() joins the render thread before
 * the writer, and close() stops and marks the device closed.
 */
#include "platform/audio/NullAudioDevice.h"

#include "platform/audio/AudioConverter.h"
#include "platform/audio/AudioFile.h"
#include "platform/foundation/HostTime.h"
#include "platform/foundation/SystemLog.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <sys/prctl.h>
#include <time.h>

namespace tactivo::platform {

namespace {

// Largest framesPerBuffer open() accepts.
constexpr std::uint32_t maximumFramesPerBuffer = 8192;
// Seconds of output the capture ring holds while the writer catches up.
constexpr double captureRingSeconds = 4.0;

// An unset variable gives an empty path, which turns that feature off.
std::filesystem::path environmentPath(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::filesystem::path(value) : std::filesystem::path();
}

class HostClock final : public NullAudioDevice::Clock {
public:
    std::uint64_t now() override { return HostTime::now(); }
    // A stop waits out at most one cycle's sleep.
    void sleepUntil(std::uint64_t deadline) override
    {
        // Absolute monotonic deadline split into seconds and nanoseconds, e.g. 2500000000 gives 2
        // s and 500000000 ns; with TIMER_ABSTIME a retry after EINTR keeps the same deadline.
        timespec when{};
        when.tv_sec = static_cast<time_t>(deadline / 1000000000u);
        when.tv_nsec = static_cast<long>(deadline % 1000000000u);
        while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &when, nullptr) == EINTR) {
        }
    }
};

} // namespace

std::shared_ptr<NullAudioDevice::Clock> NullAudioDevice::hostClock()
{
    // One clock for all devices, made on the first call.
    static const std::shared_ptr<Clock> clock = std::make_shared<HostClock>();
    return clock;
}

NullAudioDevice::Options NullAudioDevice::optionsFromEnvironment()
{
    return {environmentPath("TACTIVO_AUDIO_CAPTURE"), environmentPath("TACTIVO_AUDIO_INPUT")};
}

// Without a clock in the options, the shared host clock is used.
NullAudioDevice::NullAudioDevice(Options options)
    : options_(std::move(options)), clock_(options_.clock ? options_.clock : hostClock())
{ }

NullAudioDevice::~NullAudioDevice()
{
    close();
}

bool NullAudioDevice::open(const AudioDeviceSettings& settings, std::string& error)
{
    // Reopening stops a running device first.
    close();
    // Written as a negation so a NaN rate fails too.
    if (!(settings.sampleRate >= 1000.0 && settings.sampleRate <= 768000.0) || settings.framesPerBuffer == 0 ||
        settings.framesPerBuffer > maximumFramesPerBuffer || settings.outputChannels > AudioFormat::maxChannelCount ||
        settings.inputChannels > AudioFormat::maxChannelCount) {
        error = "The null audio device cannot run with these settings";
        return false;
    }
    settings_ = settings;
    inputAudio_.reset();
    if (settings.inputChannels > 0 && !options_.inputPath.empty()) {
        // A file that cannot be used leaves the input silent: it must not
        // keep the program from playing.
        std::string reason;
        auto file = AudioFile::open(options_.inputPath, reason);
        std::shared_ptr<PCMBuffer> audio;
        if (file) {
            audio = PCMBuffer::make(file->processingFormat(), static_cast<std::uint32_t>(file->length()));
            if (!audio || !file->read(*audio, reason))
                audio.reset();
        }
        if (audio) {
            AudioFormat target = AudioFormat::standard(settings.sampleRate, settings.inputChannels);
            auto converter = AudioConverter::make(audio->format(), target);
            // Sizes the converted buffer: a 44100-frame file at 44100 Hz on a 48000 Hz device
            // needs ceil(48000) + 1 = 48001 frames.
            double ratio = settings.sampleRate / audio->format().sampleRate();
            auto converted =
                PCMBuffer::make(target, static_cast<std::uint32_t>(std::ceil(audio->frameLength() * ratio)) + 1);
            if (converter && converted && converter->convert(*audio, *converted, reason))
                inputAudio_ = std::move(converted);
        }
        // reason holds the last step that failed.
        if (!inputAudio_)
            SystemLog::log("audio", "Null device input " + options_.inputPath.string() + " not used: " + reason);
    }
    // Made once per open and reused every cycle; the pointer lists stay valid because storage
    // changes only in open(), which stops first.
    outputStorage_.assign(settings.outputChannels, std::vector<float>(settings.framesPerBuffer, 0.0f));
    outputs_.clear();
    for (auto& channel : outputStorage_)
        outputs_.push_back(channel.data());
    inputStorage_.assign(settings.inputChannels, std::vector<float>(settings.framesPerBuffer, 0.0f));
    inputs_.clear();
    for (auto& channel : inputStorage_)
        inputs_.push_back(channel.data());
    open_ = true;
    return true;
}

bool NullAudioDevice::start(AudioDeviceClient& client, std::string& error)
{
    if (!open_) {
        error = "The null audio device is not open";
        return false;
    }
    // A thread that ended at the cycle limit is still joinable and is joined before restarting.
    if (isRunning())
        return true;
    if (thread_.joinable())
        thread_.join();
    // Capture needs a path and output channels; the ring holds four seconds, 192000 frames at
    // 48000 Hz.
    if (!options_.capturePath.empty() && settings_.outputChannels > 0) {
        writer_ = AudioFileWriter::create(options_.capturePath, AudioFileWriter::Container::wav, settings_.sampleRate,
                                          settings_.outputChannels, error);
        if (!writer_)
            return false;
        ring_ = std::make_unique<FrameRing>(settings_.outputChannels,
                                            static_cast<std::uint32_t>(settings_.sampleRate * captureRingSeconds));
        writerStop_.store(false, std::memory_order_release);
        captureFailed_.store(false, std::memory_order_release);
        writerThread_ = std::thread([this] { writeCapture(); });
    }
    inputPosition_ = 0;
    {
        std::lock_guard lock(finishedMutex_);
        finished_ = false;
    }
    stopRequested_.store(false, std::memory_order_release);
    running_.store(true, std::memory_order_release);
    // client is held by reference and must outlive the render thread.
    thread_ = std::thread([this, &client] { run(client); });
    return true;
}

void NullAudioDevice::stop()
{
    // The render thread is joined before writerStop_ is set, so the writer drains everything
    // already rendered.
    stopRequested_.store(true, std::memory_order_release);
    if (thread_.joinable()) {
        clock_->interrupt();
        thread_.join();
    }
    running_.store(false, std::memory_order_release);
    if (writerThread_.joinable()) {
        writerStop_.store(true, std::memory_order_release);
        writerThread_.join();
        std::string error;
        // A capture that could not be written whole is not put in place.
        if (writer_ && !captureFailed_.load(std::memory_order_acquire) && !writer_->finish(error))
            SystemLog::log("audio", "Null device capture not written: " + error);
    }
    // On a failed capture the writer is dropped without finish(), so no file is put in place.
    writer_.reset();
    ring_.reset();
}

void NullAudioDevice::close()
{
    stop();
    open_ = false;
}

// Time of cycle n is start + n * frames * 1e9 / rate: at 48000 Hz with 256 frames, cycle 3 is
// 16000000 ns after start. For whole rates the product is exact in 128 bits.
std::uint64_t NullAudioDevice::deadline(std::uint64_t start, std::uint64_t cycle) const
{
    // From the cycle number each time, never by adding periods, so rounding
    // cannot accumulate into drift.
    double rate = settings_.sampleRate;
    if (rate == std::floor(rate)) {
        unsigned __int128 nanoseconds = static_cast<unsigned __int128>(cycle) * settings_.framesPerBuffer * 1000000000u;
        return start + static_cast<std::uint64_t>(nanoseconds / static_cast<std::uint64_t>(rate));
    }
    // Fractional rates use long double.
    return start + static_cast<std::uint64_t>(static_cast<long double>(cycle) * settings_.framesPerBuffer * 1e9L /
                                              static_cast<long double>(rate));
}

void NullAudioDevice::run(AudioDeviceClient& client)
{
    const bool realTime = options_.pacing == Pacing::realTime;
    if (realTime) {
        sched_param parameters{};
        parameters.sched_priority = 10;
        // Real-time priority when the system grants it; the deadlines hold
        // either way. Never for a thread that does not sleep.
        ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &parameters);
        // The default 50 us timer slack would make every wake-up that late.
        ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    }

    const std::uint32_t frames = settings_.framesPerBuffer;
    const std::uint64_t start = clock_->now();
    for (std::uint64_t cycle = 0; !stopRequested_.load(std::memory_order_acquire); ++cycle) {
        // cycleLimit 0 means no limit; a limit of 100 renders cycles 0 to 99.
        if (options_.cycleLimit != 0 && cycle == options_.cycleLimit)
            break;
        std::uint64_t due = deadline(start, cycle);
        if (realTime)
            clock_->sleepUntil(due);
        // Checked again after sleeping so a stop during the sleep renders nothing.
        if (stopRequested_.load(std::memory_order_acquire))
            break;
        // Cleared each cycle so a client that writes nothing gives silence.
        for (auto& channel : outputStorage_)
            std::fill(channel.begin(), channel.end(), 0.0f);
        for (std::uint32_t c = 0; c < settings_.inputChannels; ++c) {
            float* target = inputStorage_[c].data();
            std::uint32_t copied = 0;
            // Copies from the file position and zeroes what is left; past the file's end the
            // buffer is all silence.
            if (inputAudio_ && inputPosition_ < inputAudio_->frameLength()) {
                copied = static_cast<std::uint32_t>(
                    std::min<std::uint64_t>(frames, inputAudio_->frameLength() - inputPosition_));
                std::memcpy(target, inputAudio_->floatChannelData()[c] + inputPosition_, copied * sizeof(float));
            }
            std::fill(target + copied, target + frames, 0.0f);
        }
        if (inputAudio_)
            inputPosition_ += frames;

        AudioDeviceCycle deviceCycle;
        deviceCycle.inputs = inputs_.empty() ? nullptr : inputs_.data();
        deviceCycle.inputChannels = settings_.inputChannels;
        deviceCycle.outputs = outputs_.data();
        deviceCycle.outputChannels = settings_.outputChannels;
        deviceCycle.frames = frames;
        // Sample time is cycle * frames, e.g. 5120 for cycle 10 with 512 frames.
        deviceCycle.sampleTime = static_cast<double>(cycle * frames);
        deviceCycle.hostTime = due;
        client.renderCycle(deviceCycle);
        // Offline pacing waits for free space so no frame is lost; in real time write() drops what
        // does not fit.
        if (ring_) {
            // Nobody listens in real time here: wait for the writer instead of dropping.
            while (!realTime && ring_->frameCapacity() - (ring_->framesWritten() - ring_->framesRead()) < frames &&
                   !stopRequested_.load(std::memory_order_acquire))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ring_->write(outputs_.data(), settings_.outputChannels, frames);
        }
    }
    {
        // Set on a stop as well as at the cycle limit, so waitUntilCycleLimit also returns after
        // stop().
        std::lock_guard lock(finishedMutex_);
        finished_ = true;
    }
    finishedChanged_.notify_all();
}

void NullAudioDevice::waitUntilCycleLimit()
{
    std::unique_lock lock(finishedMutex_);
    finishedChanged_.wait(lock, [this] { return finished_; });
}

void NullAudioDevice::writeCapture()
{
    constexpr std::uint32_t chunk = 4096;
    std::vector<std::vector<float>> storage(settings_.outputChannels, std::vector<float>(chunk));
    std::vector<float*> channels;
    for (auto& channel : storage)
        channels.push_back(channel.data());
    bool failed = false;
    for (;;) {
        // Read before the ring, so a break happens only when the ring was empty after the stop was
        // seen.
        bool stopping = writerStop_.load(std::memory_order_acquire);
        std::uint32_t count = ring_->read(channels.data(), chunk);
        // After a failure the ring is still drained, so an offline render waiting for space does
        // not stall.
        if (count > 0 && !failed) {
            std::string error;
            if (!writer_->write(channels.data(), settings_.outputChannels, count, error)) {
                SystemLog::log("audio", "Null device capture: " + error);
                failed = true;
                captureFailed_.store(true, std::memory_order_release);
            }
        }
        if (count == 0) {
            if (stopping)
                break;
            // An empty ring is polled every 5 ms until the stop.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
}

} // namespace tactivo::platform
