#pragma once

#include "platform/audio/AudioDevice.h"
#include "platform/audio/AudioFormat.h"
#include "platform/audio/AudioNode.h"
#include "platform/audio/PCMBuffer.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tactivo::platform {

class AudioInputNode;
class AudioMixerNode;
class AudioOutputNode;
class AudioSession;

enum class AudioEngineManualRenderingMode {
    offline,
    realtime,
};

enum class AudioEngineManualRenderingStatus {
    error = -1,
    success = 0,
    insufficientDataFromInputNode = 1,
    cannotDoInCurrentContext = 2,
};

// A small pull graph: nodes are attached, connected towards the output
// node, and rendered each device cycle (or each offline render) in one pass
// over a plan built on the main thread. The render pass takes no lock and
// allocates nothing; taps and player completions leave it through rings
// drained by the engine's delivery thread, which polls only while the plan
// holds a tap or a player and otherwise sleeps until the plan changes.
class AudioEngine : private AudioDeviceClient {
public:
    // Cycles longer than this are rendered in slices.
    static constexpr std::uint32_t defaultMaximumFrames = 4096;

    // The device comes from the session (activated by start() when it is
    // not active), unless one is given with setDevice().
    explicit AudioEngine(AudioSession* session = nullptr);
    ~AudioEngine() override;
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    void setDevice(std::shared_ptr<AudioDevice> device);

    void attach(const std::shared_ptr<AudioNode>& node);
    void detach(const std::shared_ptr<AudioNode>& node);
    // Into the destination's first free input bus. False when a node is not
    // attached here, the destination takes no (more) inputs, or the link
    // would close a loop.
    bool connect(const std::shared_ptr<AudioNode>& source, const std::shared_ptr<AudioNode>& destination,
                 std::optional<AudioFormat> format);
    bool connect(const std::shared_ptr<AudioNode>& source, const std::shared_ptr<AudioNode>& destination,
                 std::uint32_t sourceBus, std::uint32_t destinationBus, std::optional<AudioFormat> format);
    void disconnectNodeOutput(const std::shared_ptr<AudioNode>& node);
    void disconnectNodeInput(const std::shared_ptr<AudioNode>& node);

    // Made and attached on first use; the main mixer feeds the output node.
    std::shared_ptr<AudioMixerNode> mainMixerNode();
    std::shared_ptr<AudioOutputNode> outputNode();
    std::shared_ptr<AudioInputNode> inputNode();
    std::size_t attachedNodeCount() const;

    // The rate and channels the graph renders at: the manual rendering
    // format, else the device's (the session's rate before a device is open).
    AudioFormat outputFormat() const;
    AudioFormat inputFormat() const;

    void prepare();
    bool start(std::string& error);
    void pause() { stop(); }
    // Returns after the last render cycle and the last delivery. May be
    // called from a tap block or completion (the delivery thread then ends
    // after it returns).
    void stop();
    // Drops the render state of every node; stops first when running.
    void reset();
    bool isRunning() const { return running_.load(std::memory_order_acquire); }
    // Only while stopped: from the next start() on, the device's first cycle is timed at
    // `sampleTime` and the rest follow it: a graph rebuilt on another device
    // goes on along the timeline the last one played.
    void continueTimelineFrom(double sampleTime);
    // The sample time just past the last device cycle rendered (0 before any).
    double renderedUntil() const { return renderedUntil_.load(std::memory_order_acquire); }

    // Offline rendering: only while stopped.
    bool enableManualRenderingMode(AudioEngineManualRenderingMode mode, const AudioFormat& format,
                                   std::uint32_t maximumFrameCount, std::string& error);
    void disableManualRenderingMode();
    bool isInManualRenderingMode() const { return manual_; }
    AudioFormat manualRenderingFormat() const { return manualFormat_; }
    std::uint32_t manualRenderingMaximumFrameCount() const { return manualMaximumFrames_; }
    std::int64_t manualRenderingSampleTime() const { return manualSampleTime_.load(std::memory_order_acquire); }
    // Renders frames into buffer (in the manual rendering format) and sets
    // its frame length. Needs a started engine in manual mode, frames within
    // the maximum and a buffer that can hold them.
    AudioEngineManualRenderingStatus renderOffline(std::uint32_t frames, PCMBuffer& buffer,
                                                   std::string* error = nullptr);

private:
    friend class AudioNode;
    friend class AudioInputNode;
    friend class AudioPlayerNode;

    struct Connection {
        std::shared_ptr<AudioNode> source;
        std::shared_ptr<AudioNode> destination;
        std::uint32_t destinationBus = 0;
    };
    struct Plan;

    void renderCycle(const AudioDeviceCycle& cycle) override;
    // Renders one cycle; `target`, when it has the output's channels, is
    // where the output's last writer renders, so nothing is copied there.
    // Afterwards the output's samples are in outputBuffers(plan).
    void renderPlan(Plan& plan, const AudioTime& time, std::uint32_t frames, float* const* target,
                    std::uint32_t targetChannels);
    void graphChanged();
    std::unique_ptr<Plan> buildPlan();
    void installPlan();
    bool isAttached(const AudioNode* node) const;
    bool reaches(const AudioNode* from, const AudioNode* to) const;
    void startDelivery();
    void stopDelivery();
    void wakeDelivery();
    void deliveryLoop();
    bool deliverAll();
    bool renderingNow() const;
    void deviceWillClose();

    AudioSession* session_;
    std::shared_ptr<AudioDevice> injectedDevice_;
    std::shared_ptr<AudioDevice> device_;

    mutable std::recursive_mutex graphMutex_;
    std::vector<std::shared_ptr<AudioNode>> nodes_;
    std::vector<Connection> connections_;
    std::shared_ptr<AudioMixerNode> mainMixer_;
    std::shared_ptr<AudioOutputNode> output_;
    std::shared_ptr<AudioInputNode> input_;
    std::vector<std::shared_ptr<AudioNode>> detachedWhileRunning_;

    std::unique_ptr<Plan> plan_;
    std::vector<std::unique_ptr<Plan>> retiredPlans_;
    std::atomic<Plan*> renderPlan_{nullptr};
    std::atomic<int> rendersInFlight_{0};

    bool manual_ = false;
    AudioFormat manualFormat_;
    std::uint32_t manualMaximumFrames_ = 0;
    std::atomic<std::int64_t> manualSampleTime_{0};

    // Set before start() on the main side, then the render thread's.
    double timelineStart_ = 0.0;
    bool timelineStartPending_ = false;
    double timelineOffset_ = 0.0;
    std::atomic<double> renderedUntil_{0.0};

    std::atomic<bool> running_{false};
    std::thread delivery_;
    std::mutex deliveryMutex_;
    std::condition_variable deliveryWake_;
    bool deliveryStop_ = false;  // under deliveryMutex_
    bool deliveryWoken_ = false; // under deliveryMutex_
    std::thread::id deliveryThreadId_;
    int sessionObserver_ = 0;

    // Render thread: this cycle's device input.
    const float* const* cycleInputs_ = nullptr;
    std::uint32_t cycleInputChannels_ = 0;
    std::uint32_t cycleInputOffset_ = 0;
};

} // namespace tactivo::platform
