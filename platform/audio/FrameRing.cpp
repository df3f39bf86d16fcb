/*
 * A fixed-size multichannel ring of float frames for one writer thread and one reader thread,
 * without locks. written_ and read_ are 64-bit frame counters that only grow: their difference is
 * the fill level, and each taken modulo the capacity gives its slot. Each side stores its counter
 * with release after copying, so the other side's acquire load also sees the samples.
 */
#include "platform/audio/FrameRing.h"

#include <algorithm>
#include <cstring>

namespace tactivo::platform {

FrameRing::FrameRing(std::uint32_t channelCount, std::uint32_t frameCapacity)
    : channels_(channelCount), capacity_(std::max<std::uint32_t>(frameCapacity, 1)),
      storage_(channelCount, std::vector<float>(capacity_, 0.0f))
{ }

std::uint32_t FrameRing::write(const float* const* channels, std::uint32_t channelCount, std::uint32_t frames)
{
    std::uint64_t writePosition = written_.load(std::memory_order_relaxed);
    std::uint64_t used = writePosition - read_.load(std::memory_order_acquire);
    // used never exceeds capacity_, since write takes at most room frames, so the cast keeps its
    // value.
    std::uint32_t room = capacity_ - static_cast<std::uint32_t>(used);
    std::uint32_t taken = std::min(room, frames);
    // Frames past the free room are dropped, not overwritten, and counted: with capacity 8, 6 used
    // and 5 asked, 2 are taken and 3 dropped.
    if (taken < frames)
        dropped_.fetch_add(frames - taken, std::memory_order_relaxed);
    std::uint32_t start = static_cast<std::uint32_t>(writePosition % capacity_);
    // Wraps with two copies: with capacity 8, start 6 and 5 taken, 2 frames go to slots 6 and 7
    // and 3 to slots 0 to 2.
    std::uint32_t first = std::min(taken, capacity_ - start);
    for (std::uint32_t c = 0; c < channels_; ++c) {
        float* target = storage_[c].data();
        // Ring channels beyond channelCount, or all of them when channels is null, get silence, so
        // every channel advances by the same count.
        const float* source = (channels && c < channelCount) ? channels[c] : nullptr;
        if (source) {
            std::memcpy(target + start, source, first * sizeof(float));
            std::memcpy(target, source + first, (taken - first) * sizeof(float));
        } else {
            std::fill(target + start, target + start + first, 0.0f);
            std::fill(target, target + (taken - first), 0.0f);
        }
    }
    written_.store(writePosition + taken, std::memory_order_release);
    return taken;
}

std::uint32_t FrameRing::read(float* const* channels, std::uint32_t frames)
{
    std::uint64_t readPosition = read_.load(std::memory_order_relaxed);
    std::uint64_t available = written_.load(std::memory_order_acquire) - readPosition;
    // At most what has been written; when the ring runs short, the rest of the caller's buffers is
    // left untouched.
    std::uint32_t count = static_cast<std::uint32_t>(std::min<std::uint64_t>(available, frames));
    std::uint32_t start = static_cast<std::uint32_t>(readPosition % capacity_);
    std::uint32_t first = std::min(count, capacity_ - start);
    for (std::uint32_t c = 0; c < channels_; ++c) {
        // A null destination channel is skipped, but its frames are still consumed.
        if (!channels || !channels[c])
            continue;
        const float* source = storage_[c].data();
        std::memcpy(channels[c], source + start, first * sizeof(float));
        std::memcpy(channels[c] + first, source, (count - first) * sizeof(float));
    }
    read_.store(readPosition + count, std::memory_order_release);
    return count;
}

std::uint64_t FrameRing::readableFrames() const
{
    // Can be out of date by the time it returns, since either side may move meanwhile.
    return written_.load(std::memory_order_acquire) - read_.load(std::memory_order_relaxed);
}

} // namespace tactivo::platform
