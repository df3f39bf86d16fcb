/*
 * Helpers that copy, cut, normalize, fade and reverse PCM click buffers. copy appends frames
 * between buffers of one format, channel by channel, for float, int16 or int32 data, and copyFrom
 * and copyTo wrap it around a newly made buffer. peak scans 512-frame blocks for the loudest
 * absolute sample, and normalize scales by it. normalize, fade and reverse allocate a result with
 * the source's format and frame capacity, fill frames up to the source's length, then set that
 * length.
 */
#include "core/engine/ClickBufferUtilities.h"

#include "platform/foundation/Console.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace tactivo {

namespace {

using platform::AudioFormat;
using platform::PCMBuffer;

void printLine(const char* line)
{
    platform::Console::printLine(line);
}

// Block length, in frames, that peak scans; peak positions are always multiples of it.
constexpr std::int64_t blockSize = 512;

// Durations are meant to be a few seconds; keep the frame arithmetic of an
// absurd one defined instead of overflowing the integer conversion.
std::int64_t truncateToFrames(double value)
{
    // Kept below the int64 maximum so the cast is defined: 1e30 becomes 4e18 and NaN becomes 0.
    constexpr double limit = 4.0e18;
    if (std::isnan(value))
        return 0;
    return static_cast<std::int64_t>(std::clamp(value, -limit, limit));
}

} // namespace

// The first frame is read at readOffset, the first written at the receiver's current length. For
// example, with a 1000-frame source, offset 300, frames 0 and a receiver of capacity 512 holding
// 200: requested is 1000, available 700 and remaining 312, so 312 frames are appended and the
// length becomes 512.
std::uint32_t ClickBufferUtilities::copy(Buffer& receiver, const Buffer& source, std::uint32_t readOffset,
                                         std::uint32_t frames)
{
    const std::uint32_t remaining = receiver.frameCapacity() - receiver.frameLength();
    if (remaining == 0) {
        printLine("AVAudioBuffer copy(from) - no capacity!");
        return 0;
    }
    if (!(source.format() == receiver.format())) {
        printLine("AVAudioBuffer copy(from) - formats must match!");
        return 0;
    }
    const std::uint32_t requested = frames == 0 ? source.frameLength() : frames;
    // An offset past the source's end leaves nothing to copy.
    const std::uint32_t available = readOffset < source.frameLength() ? source.frameLength() - readOffset : 0;
    const std::uint32_t total = std::min(available, std::min(remaining, requested));
    if (total == 0) {
        printLine("AVAudioBuffer copy(from) - No frames to copy!");
        return 0;
    }
    const std::size_t byteCount = std::size_t{total} * receiver.format().bytesPerFrame();
    const std::uint32_t channels = receiver.format().channelCount();
    const std::uint32_t end = receiver.frameLength();
    // Uses the first sample layout both buffers expose; with none in common it answers 0 silently
    // and leaves the receiver's length unchanged.
    if (receiver.floatChannelData() && source.floatChannelData()) {
        for (std::uint32_t c = 0; c < channels; ++c)
            std::memcpy(receiver.floatChannelData()[c] + end, source.floatChannelData()[c] + readOffset, byteCount);
    } else if (receiver.int16ChannelData() && source.int16ChannelData()) {
        for (std::uint32_t c = 0; c < channels; ++c)
            std::memcpy(receiver.int16ChannelData()[c] + end, source.int16ChannelData()[c] + readOffset, byteCount);
    } else if (receiver.int32ChannelData() && source.int32ChannelData()) {
        for (std::uint32_t c = 0; c < channels; ++c)
            std::memcpy(receiver.int32ChannelData()[c] + end, source.int32ChannelData()[c] + readOffset, byteCount);
    } else {
        return 0;
    }
    receiver.setFrameLength(end + total);
    return total;
}

// An offset at or past the end answers nullptr before anything is allocated. A 1000-frame buffer
// from 250 gives a 750-frame result.
ClickBufferUtilities::BufferPointer ClickBufferUtilities::copyFrom(const Buffer& buffer, std::uint32_t startSample)
{
    if (startSample >= buffer.frameLength())
        return nullptr;
    BufferPointer result = PCMBuffer::make(buffer.format(), buffer.frameLength() - startSample);
    if (!result || copy(*result, buffer, startSample, 0) == 0)
        return nullptr;
    return result;
}

// Only min(count, length) frames are copied, so a count above the source length leaves spare
// capacity. An empty source or a count of 0 gives nullptr.
ClickBufferUtilities::BufferPointer ClickBufferUtilities::copyTo(const Buffer& buffer, std::uint32_t count)
{
    BufferPointer result = PCMBuffer::make(buffer.format(), count);
    if (!result || copy(*result, buffer, 0, std::min(count, buffer.frameLength())) == 0)
        return nullptr;
    return result;
}

// Only blocks with position + 512 below the length are scanned, so a 1024-frame mono buffer reads
// frames 0 to 511 only. A buffer of 512 frames or fewer scans nothing and answers Peak::min at
// time 0.
std::optional<Peak> ClickBufferUtilities::peak(const Buffer& buffer)
{
    const float* const* data = buffer.floatChannelData();
    if (buffer.frameLength() == 0 || !data)
        return std::nullopt;
    const std::uint32_t channels = buffer.format().channelCount();
    const double rate = buffer.format().sampleRate();
    float running = Peak::min;
    double time = 0.0;
    std::int64_t framePosition = 0;
    std::int64_t position = 0;
    std::array<float, blockSize> block;
    while (position + blockSize < static_cast<std::int64_t>(buffer.frameLength())) {
        for (std::uint32_t c = 0; c < channels; ++c) {
            // Each channel takes the next block position: channel 1 is read
            // one block further on than channel 0.
            block.fill(0.0f);
            for (std::int64_t i = 0; i < blockSize; ++i) {
                // Needed because the channel steps move position past the while test; frames past
                // the end stay zero.
                if (position + i >= static_cast<std::int64_t>(buffer.frameLength()))
                    break;
                block[static_cast<std::size_t>(i)] = data[c][position + i];
            }
            float blockPeak = Peak::min;
            for (float value : block)
                blockPeak = std::max(blockPeak, std::fabs(value));
            // Strict > keeps the earliest of equal blocks. A block at frame 1536 at 48000 Hz gives
            // 0.032 s.
            if (blockPeak > running) {
                time = static_cast<double>(position) / rate;
                framePosition = position;
                running = blockPeak;
            }
            position += blockSize;
        }
    }
    Peak result;
    result.time = time;
    result.framePosition = framePosition;
    result.amplitude = running;
    return result;
}

double ClickBufferUtilities::peakTime(const Buffer& buffer)
{
    std::optional<Peak> found = peak(buffer);
    return found ? found->time : 0.0;
}

// A null or non-float buffer comes back as the same pointer. A peak of 0.25 gives a gain of 4,
// applied to every frame up to the length, scanned or not.
ClickBufferUtilities::BufferPointer ClickBufferUtilities::normalize(const BufferPointer& buffer)
{
    if (!buffer || !buffer->floatChannelData())
        return buffer;
    BufferPointer result = PCMBuffer::make(buffer->format(), buffer->frameCapacity());
    if (!result)
        return nullptr;
    std::optional<Peak> found = peak(*buffer);
    if (!found) {
        printLine("Failed getting peak amplitude, returning original buffer");
        return buffer;
    }
    // Silence in every examined block would give an infinite gain and turn
    // the whole sound into NaN; it is copied unscaled instead.
    const float gain = found->amplitude == 0.0f ? 1.0f : 1.0f / found->amplitude;
    const std::uint32_t length = buffer->frameLength();
    for (std::uint32_t c = 0; c < buffer->format().channelCount(); ++c) {
        const float* in = buffer->floatChannelData()[c];
        float* out = result->floatChannelData()[c];
        for (std::uint32_t i = 0; i < length; ++i)
            out[i] = gain * in[i];
    }
    result->setFrameLength(length);
    return result;
}

// When inTime is 0, inFactor divides by zero, but it is never used because inRegion also needs
// inTime > 0; outTime and outFactor work the same way. Gain starts at 0.01 only when there is a
// fade-in.
ClickBufferUtilities::BufferPointer ClickBufferUtilities::fade(const BufferPointer& buffer, double inTime,
                                                               double outTime)
{
    if (!buffer || !buffer->floatChannelData() || !(inTime > 0.0 || outTime > 0.0)) {
        printLine("Error fading buffer, returning original...");
        return buffer;
    }
    BufferPointer result = PCMBuffer::make(buffer->format(), buffer->frameCapacity());
    if (!result)
        return nullptr;
    const std::uint32_t length = buffer->frameLength();
    const double rate = buffer->format().sampleRate();
    double gain = inTime > 0.0 ? 0.01 : 1.0;
    // Rises by ln 10 over the fade-in, falls by ln 25 over the fade-out.
    const double inFactor = std::exp(2.302585092994046 * (1.0 / rate) / inTime);
    const double outFactor = std::exp(-3.2188758248682006 * (1.0 / rate) / outTime);
    // At 48000 Hz, an inTime of 0.01 makes frames 0 to 479 the fade-in. The fade-out covers frames
    // after outStart, so frame outStart itself plays at full gain.
    const std::int64_t inEnd = truncateToFrames(rate * inTime);
    const std::int64_t outStart = truncateToFrames(static_cast<double>(length) - rate * outTime);
    const std::uint32_t channels = buffer->format().channelCount();
    const float* const* in = buffer->floatChannelData();
    float* const* out = result->floatChannelData();
    for (std::uint32_t i = 0; i < length; ++i) {
        // Where the two regions overlap, the fade-in factor wins. Outside both, the gain resets to
        // 1.0.
        const bool inRegion = inTime > 0.0 && i < inEnd;
        const bool outRegion = outTime > 0.0 && i > outStart;
        // The gain steps once per channel, as the ramps were always made.
        for (std::uint32_t c = 0; c < channels; ++c) {
            if (inRegion || outRegion)
                gain = std::min(gain * (inRegion ? inFactor : outFactor), 1.0);
            else
                gain = 1.0;
            out[c][i] = in[c][i] * static_cast<float>(gain);
        }
    }
    result->setFrameLength(length);
    return result;
}

// Output frame j takes input frame length − 1 − j, so for 4 frames out[0] is in[3]. A non-float
// source gives zeros, and a non-float result keeps only its new length.
ClickBufferUtilities::BufferPointer ClickBufferUtilities::reverse(const Buffer& buffer)
{
    BufferPointer result = PCMBuffer::make(buffer.format(), buffer.frameCapacity());
    if (!result)
        return nullptr;
    const std::uint32_t length = buffer.frameLength();
    if (float* const* out = result->floatChannelData()) {
        const float* const* in = buffer.floatChannelData();
        for (std::uint32_t j = 0; j < length; ++j)
            for (std::uint32_t c = 0; c < buffer.format().channelCount(); ++c)
                out[c][j] = in ? in[c][length - 1 - j] : 0.0f;
    }
    result->setFrameLength(length);
    return result;
}

} // namespace tactivo
