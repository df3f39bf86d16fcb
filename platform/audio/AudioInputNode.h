#pragma once

#include "platform/audio/AudioNode.h"

namespace tactivo::platform {

// The device's input (the microphone). Renders the frames the device
// delivered in this cycle; silence when the device has no input or the
// engine renders offline.
class AudioInputNode : public AudioNode {
public:
    static std::shared_ptr<AudioInputNode> make();

    std::string name() const override { return "AVAudioInputNode"; }
    AudioFormat outputFormat(std::uint32_t bus = 0) const override;
    AudioFormat inputFormat(std::uint32_t bus = 0) const override { return outputFormat(bus); }

protected:
    AudioInputNode() = default;
    void render(const AudioTime& time, std::uint32_t frames, float* const* buffers,
                std::uint32_t channelCount) override;
};

} // namespace tactivo::platform
