/*
 * A fake audio device for tests, driven by the test itself: open sizes one zeroed scratch buffer
 * per output channel and a matching array of pointers to them, and start stores the client that
 * will fill them. Each renderCycle call clears the buffers and passes the client a cycle that
 * points at them, stamped with a running sample time. It then appends what the client wrote to the
 * public `output` vectors. Calls go open, start, then renderCycle. After stop or close,
 * renderCycle returns false, because the client pointer is cleared.
 */
#pragma once

// A device whose cycles the test renders itself, on its own thread and when
// it chooses, keeping every output frame: playback through a real graph
// without a clock to race.

#include "platform/audio/AudioDevice.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace tactivo::testing {

class SteppedAudioDevice : public platform::AudioDevice {
public:
    std::string name() const override { return "Stepped audio device"; }
    bool open(const platform::AudioDeviceSettings& settings, std::string&) override
    {
        settings_ = settings;
        // The client writes through the raw pointers collected below, so `storage_` must not be
        // resized between open calls. Each open rebuilds both the buffers and the pointer array
        // together.
        storage_.assign(settings.outputChannels, std::vector<float>(settings.framesPerBuffer, 0.0f));
        outputs_.clear();
        for (auto& channel : storage_)
            outputs_.push_back(channel.data());
        // Reopening drops every frame captured so far, leaving one empty vector per output
        // channel.
        output.assign(settings.outputChannels, {});
        open_ = true;
        return true;
    }
    bool isOpen() const override { return open_; }
    bool start(platform::AudioDeviceClient& client, std::string&) override
    {
        // The client is held by plain pointer, not owned; it must stay alive until stop or close
        // clears it.
        client_ = &client;
        running_ = true;
        return true;
    }
    void stop() override
    {
        running_ = false;
        client_ = nullptr;
    }
    void close() override
    {
        stop();
        open_ = false;
    }
    bool isRunning() const override { return running_; }
    double sampleRate() const override { return settings_.sampleRate; }
    std::uint32_t framesPerBuffer() const override { return settings_.framesPerBuffer; }
    std::uint32_t inputChannels() const override { return 0; }
    std::uint32_t outputChannels() const override { return settings_.outputChannels; }
    std::uint32_t outputLatencyFrames() const override { return 0; }
    std::uint32_t inputLatencyFrames() const override { return 0; }

    // Renders one cycle into `output`; false when the device is not running.
    bool renderCycle()
    {
        if (!running_ || !client_)
            return false;
        // Zeroing first means a client that writes nothing to a channel yields silence there
        // rather than the previous cycle's samples.
        for (auto& channel : storage_)
            std::fill(channel.begin(), channel.end(), 0.0f);
        platform::AudioDeviceCycle cycle;
        cycle.outputs = outputs_.data();
        cycle.outputChannels = settings_.outputChannels;
        cycle.frames = settings_.framesPerBuffer;
        // The sample time counts frames since the first rendered cycle: with 256 frames per
        // buffer, the third cycle is stamped 512.
        cycle.sampleTime = static_cast<double>(sampleTime_);
        client_->renderCycle(cycle);
        sampleTime_ += settings_.framesPerBuffer;
        // Each cycle appends framesPerBuffer samples per channel, so after n cycles each output
        // vector holds n × framesPerBuffer floats.
        for (std::size_t c = 0; c < storage_.size(); ++c)
            output[c].insert(output[c].end(), storage_[c].begin(), storage_[c].end());
        return true;
    }

    // Every frame rendered so far, per channel.
    std::vector<std::vector<float>> output;

private:
    platform::AudioDeviceSettings settings_;
    std::vector<std::vector<float>> storage_;
    std::vector<float*> outputs_;
    platform::AudioDeviceClient* client_ = nullptr;
    std::atomic<bool> running_{false};
    bool open_ = false;
    std::uint64_t sampleTime_ = 0;
};

} // namespace tactivo::testing
