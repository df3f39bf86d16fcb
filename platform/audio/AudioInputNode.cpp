/*
 * Copies the device input captured for the current cycle out of the owning engine's per-cycle
 * input pointers into the graph's buffers. Its format is the engine's input format, or mono at
 * 44.1 kHz when the node is detached.
 */
#include "platform/audio/AudioInputNode.h"

#include "platform/audio/AudioEngine.h"

#include <cstring>

namespace tactivo::platform {

std::shared_ptr<AudioInputNode> AudioInputNode::make()
{
    return std::shared_ptr<AudioInputNode>(new AudioInputNode());
}

AudioFormat AudioInputNode::outputFormat(std::uint32_t) const
{
    if (engine())
        return engine()->inputFormat();
    return AudioFormat::standard(44100.0, 1);
}

void AudioInputNode::render(const AudioTime&, std::uint32_t frames, float* const* buffers, std::uint32_t channelCount)
{
    AudioEngine* owner = engine();
    // With no engine or no input pointers this cycle, the buffers are left as they were handed in,
    // which is zeroed.
    if (!owner || !owner->cycleInputs_)
        return;
    // Only channels that both sides have are copied, so extra output channels stay silent.
    for (std::uint32_t c = 0; c < channelCount && c < owner->cycleInputChannels_; ++c)
        if (owner->cycleInputs_[c])
            std::memcpy(buffers[c], owner->cycleInputs_[c] + owner->cycleInputOffset_, frames * sizeof(float));
}

} // namespace tactivo::platform
