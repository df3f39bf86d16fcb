/*
 * Makes nodes from registered audio-unit factories and forwards each node's rendering to the
 * AudioRenderSource it wraps. instantiate looks the description up in AudioUnitRegistry, calls its
 * factory and hands a node or an error to the completion. render passes the engine's sample time
 * and host time straight to the source.
 */
#include "platform/audio/AudioUnitNode.h"

#include "platform/audio/AudioUnitRegistry.h"

namespace tactivo::platform {

// completion is called exactly once on every path, with either a node or an error, never both.
void AudioUnitNode::instantiate(const AudioComponentDescription& description, std::uint32_t,
                                const Completion& completion)
{
    auto registration = AudioUnitRegistry::shared().find(description);
    if (!registration) {
        completion(nullptr, std::string("No audio unit is registered for this component description"));
        return;
    }
    std::string error;
    // A registration with no factory fails like a factory returning null; an empty error then gets
    // a generic message.
    std::shared_ptr<AudioRenderSource> source = registration->factory ? registration->factory(error) : nullptr;
    if (!source) {
        completion(nullptr, error.empty() ? std::string("The audio unit could not be made") : error);
        return;
    }
    completion(make(std::move(source), registration->name), std::nullopt);
}

std::shared_ptr<AudioUnitNode> AudioUnitNode::make(std::shared_ptr<AudioRenderSource> source, std::string name)
{
    if (!source)
        return nullptr;
    // new rather than make_shared, because the constructor is protected.
    return std::shared_ptr<AudioUnitNode>(new AudioUnitNode(std::move(source), std::move(name)));
}

AudioUnitNode::AudioUnitNode(std::shared_ptr<AudioRenderSource> source, std::string name)
    : source_(std::move(source)), name_(std::move(name))
{ }

std::string AudioUnitNode::name() const
{
    // A node made without a name reports AVAudioUnit.
    return name_.empty() ? std::string("AVAudioUnit") : name_;
}

AudioFormat AudioUnitNode::outputFormat(std::uint32_t) const
{
    return source_->outputFormat();
}

void AudioUnitNode::render(const AudioTime& time, std::uint32_t frames, float* const* buffers,
                           std::uint32_t channelCount)
{
    source_->render(time.sampleTime, time.hostTime, frames, buffers, channelCount);
}

} // namespace tactivo::platform
