#pragma once

#include "platform/audio/AudioComponentDescription.h"
#include "platform/audio/AudioNode.h"
#include "platform/audio/AudioRenderSource.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tactivo::platform {

// A node playing an audio unit: its render source, called with the
// engine's sample time and host time.
class AudioUnitNode : public AudioNode {
public:
    using Completion = std::function<void(std::shared_ptr<AudioUnitNode> node, std::optional<std::string> error)>;

    // Finds the class registered for the description and makes a node of
    // it, calling completion before it returns (in-process instantiation is
    // synchronous here). No class, or a factory that fails: no node and an
    // error.
    static void instantiate(const AudioComponentDescription& description, std::uint32_t options,
                            const Completion& completion);
    static std::shared_ptr<AudioUnitNode> make(std::shared_ptr<AudioRenderSource> source, std::string name = "");

    std::string name() const override;
    AudioFormat outputFormat(std::uint32_t bus = 0) const override;
    AudioRenderSource& auAudioUnit() const { return *source_; }
    std::shared_ptr<AudioRenderSource> renderSource() const { return source_; }
    void reset() override { source_->reset(); }

protected:
    AudioUnitNode(std::shared_ptr<AudioRenderSource> source, std::string name);
    void render(const AudioTime& time, std::uint32_t frames, float* const* buffers,
                std::uint32_t channelCount) override;
    bool overwritesOutput() const override { return source_->overwritesBuffers(); }

private:
    std::shared_ptr<AudioRenderSource> source_;
    std::string name_;
};

} // namespace tactivo::platform
