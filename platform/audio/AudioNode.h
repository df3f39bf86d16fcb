#pragma once

#include "platform/audio/AudioFormat.h"
#include "platform/audio/AudioTime.h"
#include "platform/audio/FrameRing.h"
#include "platform/audio/PCMBuffer.h"
#include "platform/audio/SingleProducerQueue.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tactivo::platform {

class AudioEngine;

// A node of the engine's pull graph. Each node has one output bus; mixers
// and the output node take inputs. Volume and pan are the node's settings
// as an input of a mixer, read by the mixer on the render thread.
class AudioNode : public std::enable_shared_from_this<AudioNode> {
public:
    using TapBlock = std::function<void(PCMBuffer& buffer, const AudioTime& when)>;

    virtual ~AudioNode();
    AudioNode(const AudioNode&) = delete;
    AudioNode& operator=(const AudioNode&) = delete;

    virtual std::string name() const = 0;
    // The format the node renders on its output bus.
    virtual AudioFormat outputFormat(std::uint32_t bus = 0) const;
    virtual AudioFormat inputFormat(std::uint32_t bus = 0) const;
    virtual std::uint32_t numberOfInputs() const { return 0; }

    // 0 ... 1 (values outside are clamped), default 1.
    float volume() const { return volume_.load(std::memory_order_relaxed); }
    void setVolume(float volume);
    // -1 (left) ... +1 (right), default 0.
    float pan() const { return pan_.load(std::memory_order_relaxed); }
    void setPan(float pan);

    // Hands the node's output to block, bufferSize frames at a time, on the
    // engine's delivery thread (never the render thread). One tap per node;
    // false when there is one already or bufferSize is 0. A format, when
    // given, sets the channel count delivered.
    bool installTap(std::uint32_t bus, std::uint32_t bufferSize, std::optional<AudioFormat> format, TapBlock block);
    void removeTap(std::uint32_t bus);
    bool hasTap() const;

    // The engine the node is attached to, or nullptr.
    AudioEngine* engine() const { return engine_; }

    // Drops render state; never while the engine renders.
    virtual void reset() { }

protected:
    AudioNode() = default;

    // Render thread: fill frames of each buffer (zeroed on entry, and for a
    // node with inputs already holding the mixed inputs).
    virtual void render(const AudioTime& time, std::uint32_t frames, float* const* buffers,
                        std::uint32_t channelCount) = 0;
    // Render thread, what the graph calls: render(), or for a node with
    // nothing to play this cycle, nothing at all and false; the graph then
    // takes its output as silence and neither zeroes nor mixes it.
    virtual bool renderIfAudible(const AudioTime& time, std::uint32_t frames, float* const* buffers,
                                 std::uint32_t channelCount)
    {
        render(time, frames, buffers, channelCount);
        return true;
    }
    // Whether render() writes every frame of every buffer, so a node without
    // inputs need not be handed zeroed buffers.
    virtual bool overwritesOutput() const { return false; }
    // Main thread, when the engine builds its render plan: the largest
    // cycle the node will be asked to render.
    virtual void prepareToRender(std::uint32_t /*maximumFrames*/) { }
    // The delivery thread: deliver what the render thread left for it.
    virtual void deliver() { }
    // Whether deliver() has anything to do; the delivery thread sleeps
    // while no node in the graph needs it and none has a tap.
    virtual bool delivers() const { return false; }

    // The format of the connection from this node's output, when one was given.
    std::optional<AudioFormat> connectionFormat_;

private:
    friend class AudioEngine;

    struct TapMarker {
        std::uint64_t frame = 0;
        double sampleTime = 0.0;
        std::uint64_t hostTime = 0;
    };

    struct Tap {
        std::uint32_t bufferSize = 0;
        std::uint32_t channelCount = 0;
        double sampleRate = 0.0;
        TapBlock block;
        std::unique_ptr<FrameRing> ring;
        std::shared_ptr<PCMBuffer> buffer;
        SingleProducerQueue<TapMarker, 512> markers;
        TapMarker lastMarker;
    };

    void writeTap(Tap& tap, const AudioTime& time, std::uint32_t frames, float* const* buffers,
                  std::uint32_t channelCount);
    static void deliverTap(Tap& tap);

    AudioEngine* engine_ = nullptr;
    std::shared_ptr<Tap> tap_;
    std::atomic<float> volume_{1.0f};
    std::atomic<float> pan_{0.0f};
};

} // namespace tactivo::platform
