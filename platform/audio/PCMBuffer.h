#pragma once

#include "platform/audio/AudioFormat.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tactivo::platform {

// A block of non-interleaved PCM audio. All storage is made once by make();
// nothing is allocated or freed afterwards, so a buffer may be read on the
// render thread. Only frames below frameLength() hold meaningful samples.
class PCMBuffer {
public:
    // Largest storage one buffer may take; beyond it make() answers nullptr.
    static constexpr std::size_t maxStorageBytes = std::size_t{1} << 31;

    // nullptr when the format is invalid or the storage cannot be had.
    // A capacity of 0 is allowed (an empty placeholder).
    static std::shared_ptr<PCMBuffer> make(const AudioFormat& format, std::uint32_t frameCapacity);

    PCMBuffer(const PCMBuffer&) = delete;
    PCMBuffer& operator=(const PCMBuffer&) = delete;

    const AudioFormat& format() const { return audioFormat; }
    std::uint32_t frameCapacity() const { return capacity; }
    std::uint32_t frameLength() const { return length; }
    // Clamped to frameCapacity().
    void setFrameLength(std::uint32_t frames);

    // One pointer per channel, or nullptr when the buffer holds another
    // sample type.
    float* const* floatChannelData();
    const float* const* floatChannelData() const;
    std::int16_t* const* int16ChannelData();
    const std::int16_t* const* int16ChannelData() const;
    std::int32_t* const* int32ChannelData();
    const std::int32_t* const* int32ChannelData() const;

private:
    PCMBuffer(const AudioFormat& format, std::uint32_t frameCapacity, std::size_t channelStride);

    AudioFormat audioFormat;
    std::uint32_t capacity = 0;
    std::uint32_t length = 0;
    std::unique_ptr<std::byte[]> storage;
    std::vector<float*> floatChannels;
    std::vector<std::int16_t*> int16Channels;
    std::vector<std::int32_t*> int32Channels;
};

} // namespace tactivo::platform
