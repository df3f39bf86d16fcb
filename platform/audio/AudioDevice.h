#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace tactivo::platform {

// What a device asks for: rate, frames per cycle and channel counts.
struct AudioDeviceSettings {
    double sampleRate = 44100.0;
    std::uint32_t framesPerBuffer = 512;
    std::uint32_t inputChannels = 0;
    std::uint32_t outputChannels = 2;
};

// One device cycle: non-interleaved buffers (outputs arrive zeroed), the
// cycle's first sample time (contiguous from 0 at start, also across
// underruns) and its host time (CLOCK_MONOTONIC nanoseconds).
struct AudioDeviceCycle {
    const float* const* inputs = nullptr;
    std::uint32_t inputChannels = 0;
    float* const* outputs = nullptr;
    std::uint32_t outputChannels = 0;
    std::uint32_t frames = 0;
    double sampleTime = 0.0;
    std::uint64_t hostTime = 0;
};

// Called on the device's real-time thread.
class AudioDeviceClient {
public:
    virtual ~AudioDeviceClient() = default;
    virtual void renderCycle(const AudioDeviceCycle& cycle) = 0;
};

// A sound device: open with settings, then start and stop a client on it.
// Devices may run at another rate than asked; sampleRate() says which.
class AudioDevice {
public:
    virtual ~AudioDevice() = default;

    virtual std::string name() const = 0;
    virtual bool open(const AudioDeviceSettings& settings, std::string& error) = 0;
    virtual bool isOpen() const = 0;
    // The client must outlive the run; stop() returns after its last cycle.
    virtual bool start(AudioDeviceClient& client, std::string& error) = 0;
    virtual void stop() = 0;
    virtual void close() = 0;
    virtual bool isRunning() const = 0;

    // Of the open stream.
    virtual double sampleRate() const = 0;
    virtual std::uint32_t framesPerBuffer() const = 0;
    virtual std::uint32_t inputChannels() const = 0;
    virtual std::uint32_t outputChannels() const = 0;
    virtual std::uint32_t outputLatencyFrames() const = 0;
    virtual std::uint32_t inputLatencyFrames() const = 0;

    // Called off the render thread when the device goes away while open.
    // Once this returns, the handler it replaces is not running; a handler
    // must not wait for whoever replaces it.
    void setDisconnectHandler(std::function<void()> handler)
    {
        std::lock_guard lock(disconnectMutex_);
        disconnectHandler_ = std::move(handler);
    }

protected:
    void deviceDisconnected()
    {
        std::lock_guard lock(disconnectMutex_);
        if (disconnectHandler_)
            disconnectHandler_();
    }

private:
    std::mutex disconnectMutex_;
    std::function<void()> disconnectHandler_;
};

} // namespace tactivo::platform
