#pragma once

#include "platform/audio/AudioBackend.h"
#include "platform/audio/AudioDevice.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct rtaudio;

namespace tactivo::platform {

struct RtAudioLibrary;

// Tells a running device whose clock stopped: the frames it has played have
// not moved for the stall limit. A backend that goes away without a word
// (RtAudio hears of a JACK server's shutdown but tells no one) shows itself
// this way. Times are nanoseconds of one monotonic clock, given by the caller.
class DeviceClockWatchdog {
public:
    explicit DeviceClockWatchdog(std::uint64_t stallLimit) : stallLimit_(stallLimit) { }

    // Watching begins: the device has played `frames` at `now`.
    void begin(std::uint64_t frames, std::uint64_t now);
    // True once, at the first look where `frames` has stood still since a
    // moment at least the stall limit before `now`.
    bool stalled(std::uint64_t frames, std::uint64_t now);

private:
    std::uint64_t stallLimit_;
    std::uint64_t frames_ = 0;
    std::uint64_t movedAt_ = 0;
    bool reported_ = false;
};

// A sound device through RtAudio's C interface: PulseAudio, ALSA or JACK.
// The library is opened by the first open; when it cannot be, the open fails
// and says why. The stream is opened non-interleaved on the backend's default
// devices (with input when asked for), at the requested rate when the device
// offers it and at its preferred rate otherwise (a JACK server runs at one
// rate). Sample time is counted here, cycle by cycle, so it stays contiguous
// across underruns. While it runs, a watchdog thread reports the device gone
// (the disconnect handler, once) when no cycle has come for the stall limit.
class RtAudioDevice : public AudioDevice {
public:
    // The JACK client name.
    static constexpr const char* clientName = "Tactivo";

    explicit RtAudioDevice(AudioBackend backend);
    // Through the RtAudio library of that name.
    RtAudioDevice(AudioBackend backend, std::string library);
    ~RtAudioDevice() override;

    std::string name() const override;
    bool open(const AudioDeviceSettings& settings, std::string& error) override;
    bool isOpen() const override { return open_; }
    bool start(AudioDeviceClient& client, std::string& error) override;
    void stop() override;
    void close() override;
    bool isRunning() const override { return running_.load(std::memory_order_acquire); }

    double sampleRate() const override { return rate_; }
    std::uint32_t framesPerBuffer() const override { return frames_; }
    std::uint32_t inputChannels() const override { return inputChannels_; }
    std::uint32_t outputChannels() const override { return outputChannels_; }
    std::uint32_t outputLatencyFrames() const override { return outputLatency_; }
    std::uint32_t inputLatencyFrames() const override { return inputLatency_; }

    // Far longer than any device goes between two cycles while it runs,
    // short enough that a lost one is replaced before the user wonders.
    static constexpr std::chrono::milliseconds stallLimit{2000};
    static constexpr std::chrono::milliseconds watchInterval{100};

    // Cycles the backend reported as underruns or overruns.
    std::uint64_t xrunCount() const { return xruns_.load(std::memory_order_relaxed); }

    // libasound (loaded with RtAudio) writes its diagnostics to standard
    // error unless told not to.
    static void silenceAlsaDiagnostics(const RtAudioLibrary& library);
    // An error RtAudio reports on an open stream (starting or stopping it)
    // counts as a lost device; every open device hears of it.
    static void reportDisconnection();
    // Streams of a lost JACK server that were let go still open: RtAudio
    // closes each when libjack tells it the server is gone.
    static std::size_t lostStreamsStillOpen();
    // Runs a JACK shutdown handler with its thread's cancellation off, for
    // the rest of the thread's life. RtAudio's handler starts a close of the
    // client, which cancels the very thread still in the handler; one that
    // lands in the handler's print ends the whole process, one taken after
    // it leaves libjack's locks locked.
    static void runJackShutdownHandler(void (*handler)(void*), void* argument);
    // How long closing a lost JACK stream waits for RtAudio's own close.
    static constexpr std::chrono::milliseconds lostStreamCloseWait{3000};
    // How long opening, starting, stopping or closing waits for the sound
    // server (a stopped JACK server never answers); the device then counts as
    // unavailable and the caller falls back.
    static constexpr std::chrono::milliseconds serverAnswerLimit{3000};
    // False while a call into the backend's server is still out past that
    // limit, and from a JACK stream's stall until its server answers a
    // question put to it in the background: meanwhile nothing more is asked
    // of it (an open fails at once), so no caller waits on it again.
    static bool serverAnswers(AudioBackend backend);

private:
    static int callback(void* output, void* input, unsigned int frames, double streamTime, unsigned int status,
                        void* user);
    int render(float* output, const float* input, unsigned int frames, unsigned int status);
    void watchClock();
    void stopWatching();

    // What RtAudio's callback reaches: cleared before a lost stream is let go,
    // so a cycle it still runs finds no device.
    struct CallbackTarget {
        std::atomic<RtAudioDevice*> device{nullptr};
        std::uint32_t outputChannels = 0;
    };
    bool lostJackStream() const;
    void letLostStreamGo();
    // A call of ours still waits inside the stream: it is never closed or freed.
    void keepForever();

    struct Opening;
    static void openOn(Opening& opening, AudioBackend backend, int api, AudioDeviceSettings settings);

    AudioBackend backend_;
    std::string libraryName_;
    // Set by the first open.
    const RtAudioLibrary* library_ = nullptr;
    rtaudio* audio_ = nullptr;
    std::unique_ptr<CallbackTarget> target_;
    // Its clock stalled or the backend reported an error since it was opened.
    std::atomic<bool> lost_{false};
    bool keptForever_ = false;
    std::string deviceName_;
    bool open_ = false;
    double rate_ = 0.0;
    std::uint32_t frames_ = 0;
    std::uint32_t inputChannels_ = 0;
    std::uint32_t outputChannels_ = 0;
    std::uint32_t outputLatency_ = 0;
    std::uint32_t inputLatency_ = 0;
    AudioDeviceClient* client_ = nullptr;
    std::atomic<bool> running_{false};
    std::atomic<std::uint64_t> xruns_{0};
    // Written by the render thread, read by the watchdog.
    std::atomic<std::uint64_t> framesPlayed_{0};
    std::thread watchdog_;
    std::mutex watchMutex_;
    std::condition_variable watchWake_;
    bool watchStop_ = false;
    // Render thread only.
    std::uint64_t sampleTime_ = 0;
    std::vector<float*> outputs_;
    std::vector<const float*> inputs_;
};

} // namespace tactivo::platform
