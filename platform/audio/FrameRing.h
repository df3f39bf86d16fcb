#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

namespace tactivo::platform {

// Non-interleaved audio frames handed from one producer thread (the render
// thread) to one consumer thread. Storage is made by the constructor; write
// and read take no lock and allocate nothing. Frames that do not fit are
// dropped by write() and counted, so a slow reader never stalls the writer.
class FrameRing {
public:
    FrameRing(std::uint32_t channelCount, std::uint32_t frameCapacity);

    std::uint32_t channelCount() const { return channels_; }
    std::uint32_t frameCapacity() const { return capacity_; }

    // Producer. Missing channels (fewer than channelCount() or null entries)
    // are written as silence. Returns the frames taken.
    std::uint32_t write(const float* const* channels, std::uint32_t channelCount, std::uint32_t frames);
    // Consumer. Copies up to `frames` of the oldest frames; returns how many.
    std::uint32_t read(float* const* channels, std::uint32_t frames);
    // Consumer.
    std::uint64_t readableFrames() const;
    // Total frames ever written (the producer's frame counter).
    std::uint64_t framesWritten() const { return written_.load(std::memory_order_acquire); }
    std::uint64_t framesRead() const { return read_.load(std::memory_order_acquire); }
    std::uint64_t framesDropped() const { return dropped_.load(std::memory_order_relaxed); }

private:
    std::uint32_t channels_;
    std::uint32_t capacity_;
    std::vector<std::vector<float>> storage_;
    alignas(64) std::atomic<std::uint64_t> written_{0};
    alignas(64) std::atomic<std::uint64_t> read_{0};
    std::atomic<std::uint64_t> dropped_{0};
};

} // namespace tactivo::platform
