#pragma once

#include <cstdint>
#include <string>

namespace tactivo::platform {

// Sample types a PCM buffer can hold. Buffers are always non-interleaved:
// one array of samples per channel.
enum class CommonFormat {
    float32,
    int16,
    int32,
};

// The shape of PCM audio: sample type, channel count and sample rate.
// A default-made format is invalid (no channels, no rate).
class AudioFormat {
public:
    static constexpr std::uint32_t maxChannelCount = 64;

    AudioFormat() = default;
    AudioFormat(double sampleRate, std::uint32_t channelCount, CommonFormat commonFormat = CommonFormat::float32);

    // The engine's everyday format: 32-bit float, non-interleaved.
    static AudioFormat standard(double sampleRate, std::uint32_t channelCount);

    // False when the rate is not a positive finite number or the channel
    // count is 0 or above maxChannelCount.
    bool isValid() const;

    double sampleRate() const { return rate; }
    std::uint32_t channelCount() const { return channels; }
    CommonFormat commonFormat() const { return sampleType; }
    // Non-interleaved, so one frame of one channel is one sample.
    std::uint32_t bytesPerFrame() const;

    // e.g. "2 ch, 44100 Hz, Float32, non-inter"
    std::string description() const;

    bool operator==(const AudioFormat& other) const;

private:
    double rate = 0.0;
    std::uint32_t channels = 0;
    CommonFormat sampleType = CommonFormat::float32;
};

} // namespace tactivo::platform
