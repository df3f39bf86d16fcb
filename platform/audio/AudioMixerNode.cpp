/*
 * Mixer node: the graph sums its inputs into the buffers, render() then applies a master output
 * volume, and the static inputGains() turns an input's volume and pan into left and right gains.
 * The format follows the engine's output, or stereo at 44.1 kHz when detached.
 */
#include "platform/audio/AudioMixerNode.h"

#include "platform/audio/AudioEngine.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tactivo::platform {

std::shared_ptr<AudioMixerNode> AudioMixerNode::make()
{
    return std::shared_ptr<AudioMixerNode>(new AudioMixerNode());
}

AudioFormat AudioMixerNode::outputFormat(std::uint32_t) const
{
    if (engine())
        return engine()->outputFormat();
    return AudioFormat::standard(44100.0, 2);
}

void AudioMixerNode::setOutputVolume(float volume)
{
    // A non-finite volume resets to 1; any other value is clamped to 0...1.
    outputVolume_.store(std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : 1.0f, std::memory_order_relaxed);
}

AudioMixerNode::Gains AudioMixerNode::inputGains(float volume, float pan, std::uint32_t sourceChannels)
{
    pan = std::clamp(pan, -1.0f, 1.0f);
    // The ends are set outright: cos(pi/2) in floats is not exactly zero.
    if (pan <= -1.0f)
        return {volume, 0.0f};
    if (pan >= 1.0f)
        return {0.0f, volume};
    if (sourceChannels == 1) {
        // The angle runs from 0 to pi/2 as pan goes from -1 to +1; at pan 0 it is pi/4, so both
        // gains are about 0.707 × volume.
        double angle = (static_cast<double>(pan) + 1.0) * std::numbers::pi / 4.0;
        return {static_cast<float>(volume * std::cos(angle)), static_cast<float>(volume * std::sin(angle))};
    }
    // Stereo balance only turns down the far side: at pan 0.5, left is 0.5 × volume and right
    // stays at volume.
    return {volume * std::min(1.0f, 1.0f - pan), volume * std::min(1.0f, 1.0f + pan)};
}

void AudioMixerNode::render(const AudioTime&, std::uint32_t frames, float* const* buffers, std::uint32_t channelCount)
{
    float gain = outputVolume();
    // At unity gain the mixed inputs already in the buffers are the output, so the loop is
    // skipped.
    if (gain == 1.0f)
        return;
    for (std::uint32_t c = 0; c < channelCount; ++c)
        for (std::uint32_t i = 0; i < frames; ++i)
            buffers[c][i] *= gain;
}

} // namespace tactivo::platform
