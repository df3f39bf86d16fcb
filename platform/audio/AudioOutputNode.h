#pragma once

#include "platform/audio/AudioNode.h"

namespace tactivo::platform {

// Where the graph ends: what reaches it goes to the device, or to the
// caller of an offline render. Its format is the engine's output format.
class AudioOutputNode : public AudioNode {
public:
    static std::shared_ptr<AudioOutputNode> make();

    std::string name() const override { return "AVAudioOutputNode"; }
    AudioFormat outputFormat(std::uint32_t bus = 0) const override;
    AudioFormat inputFormat(std::uint32_t bus = 0) const override { return outputFormat(bus); }
    std::uint32_t numberOfInputs() const override { return 1; }

protected:
    AudioOutputNode() = default;
    void render(const AudioTime&, std::uint32_t, float* const*, std::uint32_t) override { }
};

} // namespace tactivo::platform
