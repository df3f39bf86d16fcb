/*
 * Hands a source's frames from a reader thread to the render thread through a fixed ring. written_
 * and read_ are frame counts that only grow: their difference is what the ring holds, and each one
 * modulo the capacity gives a ring slot. fillOnce copies chunks in at written_ and mixInto adds
 * frames out from read_. length_ stays -1 until the source ends, then holds the total. The mutex
 * and condition variable only wake or stop the reader.
 */
#include "platform/audio/AudioFrameStream.h"

#include <algorithm>
#include <chrono>

namespace tactivo::platform {

namespace {

// How often a reader with a full ring looks again; the ring holds far more
// than the render side takes in that time.
constexpr auto readerPollInterval = std::chrono::milliseconds(2);

} // namespace

AudioFrameStream::AudioFrameStream(std::unique_ptr<AudioFrameSource> source, std::uint32_t ringFrames,
                                   std::int64_t skipFrames)
    : source_(std::move(source)), channels_(source_ ? std::max<std::uint32_t>(source_->channelCount(), 1) : 1),
      capacity_(std::max<std::uint32_t>(ringFrames, 1)), ring_(channels_, std::vector<float>(capacity_, 0.0f))
{
    // A chunk never exceeds the ring: a 1024-frame ring gets a 1024-frame chunk, not 4096.
    const std::uint32_t chunk = std::min(chunkFrames, capacity_);
    chunk_.assign(channels_, std::vector<float>(chunk, 0.0f));
    for (auto& channel : chunk_)
        chunkPointers_.push_back(channel.data());
    // With no source the length is 0, so mixInto reports the end at once and no reader starts.
    if (!source_) {
        length_.store(0, std::memory_order_release);
        return;
    }
    if (skipFrames > 0)
        source_->skip(skipFrames);
    // Until the ring is full or the source has nothing more at hand: a
    // source that is slow to come is left to the reader thread.
    for (;;) {
        const std::uint64_t asked = std::min<std::uint64_t>(room(), chunk_[0].size());
        // A short answer means the source is slow or at its end; either way the constructor stops
        // waiting on it.
        if (asked == 0 || fillOnce() < asked || length() >= 0)
            break;
    }
    // A source known to be finished sets the length here, so no thread is started just to read its
    // final 0.
    if (length() < 0 && source_->exhausted())
        length_.store(static_cast<std::int64_t>(written_.load(std::memory_order_relaxed)), std::memory_order_release);
    if (length() >= 0) {
        source_.reset();
        return;
    }
    // Started last, once every member the thread uses is set.
    reader_ = std::thread([this] { readLoop(); });
}

AudioFrameStream::~AudioFrameStream()
{
    {
        std::lock_guard lock(wakeMutex_);
        // Setting stop_ under the mutex keeps a reader that is about to wait from missing the
        // notify.
        stop_ = true;
    }
    wake_.notify_all();
    if (reader_.joinable())
        reader_.join();
}

std::uint64_t AudioFrameStream::heldFrames() const
{
    // A 48000-frame ring with a 4096-frame chunk holds 52096 frames.
    return std::uint64_t{capacity_} + (chunk_.empty() ? 0 : chunk_[0].size());
}

std::uint64_t AudioFrameStream::bufferedFrames() const
{
    return written_.load(std::memory_order_acquire) - read_.load(std::memory_order_acquire);
}

std::uint64_t AudioFrameStream::room() const
{
    // Only the reader side calls this; acquiring read_ makes sure the render side has finished
    // with the slots it freed.
    return capacity_ - (written_.load(std::memory_order_relaxed) - read_.load(std::memory_order_acquire));
}

std::uint32_t AudioFrameStream::fillOnce()
{
    const auto frames = static_cast<std::uint32_t>(std::min<std::uint64_t>(room(), chunk_[0].size()));
    if (frames == 0)
        return 0;
    // The min keeps a source that answers more than it was asked from overrunning the ring.
    const std::uint32_t got = std::min(source_->read(chunkPointers_.data(), frames), frames);
    const std::uint64_t position = written_.load(std::memory_order_relaxed);
    if (got == 0) {
        length_.store(static_cast<std::int64_t>(position), std::memory_order_release);
        return 0;
    }
    // With a capacity of 10000, position 19000 and 4096 frames, 1000 frames go to slots 9000–9999
    // and 3096 go from 0.
    const auto start = static_cast<std::uint32_t>(position % capacity_);
    const std::uint32_t first = std::min(got, capacity_ - start);
    for (std::uint32_t c = 0; c < channels_; ++c) {
        std::copy_n(chunk_[c].data(), first, ring_[c].data() + start);
        std::copy_n(chunk_[c].data() + first, got - first, ring_[c].data());
    }
    // Release publishes the copied samples before the render side can see the new count.
    written_.store(position + got, std::memory_order_release);
    return got;
}

void AudioFrameStream::readLoop()
{
    const std::uint64_t worthWaking = chunk_[0].size();
    std::unique_lock lock(wakeMutex_);
    while (!stop_) {
        lock.unlock();
        while (length() < 0 && room() > 0)
            fillOnce();
        lock.lock();
        if (length() >= 0)
            break;
        // The reader sleeps until a whole chunk fits or the poll interval passes; mixInto only
        // notifies when rendering offline.
        wake_.wait_for(lock, readerPollInterval, [&] { return stop_ || room() >= worthWaking; });
    }
    lock.unlock();
    // The file closes here, on this thread, not on whoever ends the stream.
    source_.reset();
}

bool AudioFrameStream::mixInto(std::uint64_t position, std::uint32_t frames, float* const* buffers,
                               std::uint32_t channelCount, std::uint32_t offset, bool waitForReader)
{
    std::uint64_t readPosition = read_.load(std::memory_order_relaxed);
    std::uint64_t written = written_.load(std::memory_order_acquire);
    if (waitForReader) {
        // Not real time: the reader runs while this waits, and stops at the end.
        const std::uint64_t needed = position + frames;
        // The wait ends when the frames are there, the ring is full, or the source has ended.
        while (written < needed && written - readPosition < capacity_ && length() < 0) {
            wake_.notify_one();
            std::this_thread::yield();
            written = written_.load(std::memory_order_acquire);
        }
        written = written_.load(std::memory_order_acquire);
    }
    // Frames that came too late to play are passed over.
    if (readPosition < position)
        readPosition += std::min(position - readPosition, written - readPosition);
    std::uint32_t count = 0;
    if (readPosition == position) {
        count = static_cast<std::uint32_t>(std::min<std::uint64_t>(frames, written - readPosition));
        const auto start = static_cast<std::uint32_t>(readPosition % capacity_);
        const std::uint32_t first = std::min(count, capacity_ - start);
        for (std::uint32_t c = 0; c < channelCount; ++c) {
            // A mono stream reads ring_[0] for every output channel.
            if (c >= channels_ && channels_ != 1)
                continue;
            const float* source = ring_[std::min(c, channels_ - 1)].data();
            float* target = buffers[c] + offset;
            for (std::uint32_t i = 0; i < first; ++i)
                target[i] += source[start + i];
            for (std::uint32_t i = first; i < count; ++i)
                target[i] += source[i - first];
        }
        readPosition += count;
    }
    // Release hands the freed slots back to the reader's room().
    read_.store(readPosition, std::memory_order_release);
    if (count == frames)
        return true;
    const std::int64_t total = length();
    // A shortfall still counts as success at the end: with length 5000, position 4500, 1024 frames
    // asked and 500 played, 5000 >= 5000.
    return total >= 0 && position + count >= static_cast<std::uint64_t>(total);
}

} // namespace tactivo::platform
