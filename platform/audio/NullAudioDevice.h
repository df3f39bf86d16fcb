#pragma once

#include "platform/audio/AudioDevice.h"
#include "platform/audio/AudioFileWriter.h"
#include "platform/audio/FrameRing.h"
#include "platform/audio/PCMBuffer.h"

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tactivo::platform {

// A device without sound hardware: one thread wakes at absolute
// CLOCK_MONOTONIC deadlines, start + k x frames / rate, so it never drifts.
// Cycle k has sample time k x frames and the deadline as host time; a late
// wake-up renders the missed cycles at once, so sample time stays
// contiguous. Output is discarded, or written to a WAV file by a writer
// thread fed through a ring; input is silence, or a file's frames.
// For tests it can keep its deadlines on a clock of theirs, or render cycle
// after cycle without waiting.
class NullAudioDevice : public AudioDevice {
public:
    // What the deadlines are kept on.
    class Clock {
    public:
        virtual ~Clock() = default;
        // Nanoseconds.
        virtual std::uint64_t now() = 0;
        // The device thread: returns once now() reaches deadline, or early
        // for an interrupt() made since the last return.
        virtual void sleepUntil(std::uint64_t deadline) = 0;
        // Any thread: stop() calls it so that a sleep need not run out.
        virtual void interrupt() { }
    };
    // CLOCK_MONOTONIC.
    static std::shared_ptr<Clock> hostClock();

    enum class Pacing {
        realTime,
        // No waiting: each cycle follows the last at once, its host time
        // still on the deadline grid; the capture loses no frame.
        asFastAsPossible,
    };

    struct Options {
        std::filesystem::path capturePath; // empty: discard
        std::filesystem::path inputPath;   // empty: silence
        Pacing pacing = Pacing::realTime;
        std::shared_ptr<Clock> clock = nullptr; // null: hostClock()
        // Cycles rendered per start before the device falls silent (0: no limit).
        std::uint64_t cycleLimit = 0;
    };
    // TACTIVO_AUDIO_CAPTURE and TACTIVO_AUDIO_INPUT.
    static Options optionsFromEnvironment();

    explicit NullAudioDevice(Options options = optionsFromEnvironment());
    ~NullAudioDevice() override;

    std::string name() const override { return "Null audio device"; }
    bool open(const AudioDeviceSettings& settings, std::string& error) override;
    bool isOpen() const override { return open_; }
    // The capture file is written from start to stop.
    bool start(AudioDeviceClient& client, std::string& error) override;
    void stop() override;
    void close() override;
    bool isRunning() const override { return running_.load(std::memory_order_acquire); }

    double sampleRate() const override { return settings_.sampleRate; }
    std::uint32_t framesPerBuffer() const override { return settings_.framesPerBuffer; }
    std::uint32_t inputChannels() const override { return settings_.inputChannels; }
    std::uint32_t outputChannels() const override { return settings_.outputChannels; }
    std::uint32_t outputLatencyFrames() const override { return 0; }
    std::uint32_t inputLatencyFrames() const override { return 0; }

    // Frames the capture ring could not take (the writer fell behind).
    std::uint64_t capturedFramesDropped() const { return ring_ ? ring_->framesDropped() : 0; }
    // Returns once the run has rendered its cycle limit (or ended otherwise).
    void waitUntilCycleLimit();

private:
    void run(AudioDeviceClient& client);
    void writeCapture();
    std::uint64_t deadline(std::uint64_t start, std::uint64_t cycle) const;

    Options options_;
    std::shared_ptr<Clock> clock_;
    AudioDeviceSettings settings_;
    bool open_ = false;
    std::shared_ptr<PCMBuffer> inputAudio_;
    std::uint64_t inputPosition_ = 0;
    std::vector<std::vector<float>> outputStorage_;
    std::vector<float*> outputs_;
    std::vector<std::vector<float>> inputStorage_;
    std::vector<const float*> inputs_;

    std::unique_ptr<FrameRing> ring_;
    std::unique_ptr<AudioFileWriter> writer_;
    std::thread thread_;
    std::thread writerThread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> writerStop_{false};
    std::atomic<bool> captureFailed_{false};
    std::mutex finishedMutex_;
    std::condition_variable finishedChanged_;
    bool finished_ = true;
};

} // namespace tactivo::platform
