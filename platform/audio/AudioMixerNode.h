#pragma once

#include "platform/audio/AudioNode.h"

namespace tactivo::platform {

// Sums its inputs, each with its own volume and pan: a mono input is panned
// at equal power, a stereo input is balanced; pan -1 or +1 leaves the other
// side exactly silent. Renders at the engine's output rate and channels.
class AudioMixerNode : public AudioNode {
public:
    static constexpr std::uint32_t maximumInputs = 64;

    static std::shared_ptr<AudioMixerNode> make();

    std::string name() const override { return "AVAudioMixerNode"; }
    AudioFormat outputFormat(std::uint32_t bus = 0) const override;
    AudioFormat inputFormat(std::uint32_t bus = 0) const override { return outputFormat(bus); }
    std::uint32_t numberOfInputs() const override { return maximumInputs; }

    float outputVolume() const { return outputVolume_.load(std::memory_order_relaxed); }
    void setOutputVolume(float volume);

    // The left and right gains of an input with the given volume, pan and
    // channel count.
    struct Gains {
        float left = 1.0f;
        float right = 1.0f;
    };
    static Gains inputGains(float volume, float pan, std::uint32_t sourceChannels);

protected:
    AudioMixerNode() = default;
    void render(const AudioTime& time, std::uint32_t frames, float* const* buffers,
                std::uint32_t channelCount) override;

private:
    std::atomic<float> outputVolume_{1.0f};
};

} // namespace tactivo::platform
