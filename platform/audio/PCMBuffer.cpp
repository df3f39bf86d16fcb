/*
 * Builds a non-interleaved PCM buffer in one zeroed allocation: make() checks the format, rounds
 * each channel's bytes up to a 64-byte stride and refuses sizes above maxStorageBytes. The
 * constructor then files one pointer per channel under the vector for the format's sample type, so
 * only that type's accessors return non-null.
 */
#include "platform/audio/PCMBuffer.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace tactivo::platform {

namespace {
// Each channel starts on its own 64-byte boundary (within the block) so
// vectorised loops never straddle two channels' cache lines.
constexpr std::size_t channelAlignment = 64;
} // namespace

std::shared_ptr<PCMBuffer> PCMBuffer::make(const AudioFormat& format, std::uint32_t frameCapacity)
{
    if (!format.isValid())
        return nullptr;
    // If bytesPerFrame() is 4, 100 frames give 400 bytes, which rounds up to a stride of 448.
    std::size_t bytes = std::size_t{frameCapacity} * format.bytesPerFrame();
    std::size_t stride = (bytes + channelAlignment - 1) / channelAlignment * channelAlignment;
    // A zero capacity would give every channel the same address; one alignment unit keeps them
    // apart.
    if (stride == 0)
        stride = channelAlignment;
    // Dividing the limit, rather than multiplying the stride by the channel count, cannot
    // overflow.
    if (stride > maxStorageBytes / format.channelCount())
        return nullptr;
    try {
        // The constructor is private, so make_shared cannot reach it.
        return std::shared_ptr<PCMBuffer>(new PCMBuffer(format, frameCapacity, stride));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

PCMBuffer::PCMBuffer(const AudioFormat& format, std::uint32_t frameCapacity, std::size_t channelStride)
    : audioFormat(format), capacity(frameCapacity), storage(new std::byte[channelStride * format.channelCount()]())
{
    std::uint32_t channels = format.channelCount();
    for (std::uint32_t c = 0; c < channels; ++c) {
        std::byte* start = storage.get() + channelStride * c;
        switch (format.commonFormat()) {
        case CommonFormat::float32:
            floatChannels.push_back(reinterpret_cast<float*>(start));
            break;
        case CommonFormat::int16:
            int16Channels.push_back(reinterpret_cast<std::int16_t*>(start));
            break;
        case CommonFormat::int32:
            int32Channels.push_back(reinterpret_cast<std::int32_t*>(start));
            break;
        }
    }
}

void PCMBuffer::setFrameLength(std::uint32_t frames)
{
    // With a capacity of 512, setFrameLength(1000) stores 512.
    length = std::min(frames, capacity);
}

float* const* PCMBuffer::floatChannelData()
{
    return floatChannels.empty() ? nullptr : floatChannels.data();
}

const float* const* PCMBuffer::floatChannelData() const
{
    return floatChannels.empty() ? nullptr : floatChannels.data();
}

std::int16_t* const* PCMBuffer::int16ChannelData()
{
    return int16Channels.empty() ? nullptr : int16Channels.data();
}

const std::int16_t* const* PCMBuffer::int16ChannelData() const
{
    return int16Channels.empty() ? nullptr : int16Channels.data();
}

std::int32_t* const* PCMBuffer::int32ChannelData()
{
    return int32Channels.empty() ? nullptr : int32Channels.data();
}

const std::int32_t* const* PCMBuffer::int32ChannelData() const
{
    return int32Channels.empty() ? nullptr : int32Channels.data();
}

} // namespace tactivo::platform
