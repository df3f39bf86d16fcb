#pragma once

#include "platform/audio/AudioFileStreamReader.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tactivo::platform {

// One source's frames handed from a reader thread to the render thread
// through a ring of fixed size made here, so what it holds never grows with
// the source's length. The render side takes no lock, allocates nothing and
// does no I/O: frames the reader has not delivered in time play as silence
// and are passed over when they come, so the stream keeps its time.
class AudioFrameStream {
public:
    // Frames the reader thread moves into the ring at a time.
    static constexpr std::uint32_t chunkFrames = 4096;

    // Passes over the source's first `skipFrames` frames and fills the ring
    // from what follows before returning (as far as the source has frames at
    // hand); when the source goes on beyond that, a reader thread keeps the
    // ring filled from then on.
    AudioFrameStream(std::unique_ptr<AudioFrameSource> source, std::uint32_t ringFrames, std::int64_t skipFrames);
    // Stops and joins the reader.
    ~AudioFrameStream();
    AudioFrameStream(const AudioFrameStream&) = delete;
    AudioFrameStream& operator=(const AudioFrameStream&) = delete;

    std::uint32_t channelCount() const { return channels_; }
    std::uint32_t ringFrames() const { return capacity_; }
    // Frames of audio the stream keeps in memory: its ring and the reader's chunk.
    std::uint64_t heldFrames() const;
    // Frames in the ring waiting to play.
    std::uint64_t bufferedFrames() const;
    // Frames the stream has in all once the reader reached the source's
    // end, -1 before.
    std::int64_t length() const { return length_.load(std::memory_order_acquire); }

    // Render thread: adds the stream's frames [position, position + frames)
    // to `buffers` from `offset` on. A mono stream plays on every channel;
    // output channels beyond a wider stream's stay as they are. Positions
    // only grow from call to call. With `waitForReader` (offline rendering)
    // it waits for the frames instead of playing silence. False when frames
    // before the stream's end were missing (an underrun).
    bool mixInto(std::uint64_t position, std::uint32_t frames, float* const* buffers, std::uint32_t channelCount,
                 std::uint32_t offset, bool waitForReader);

private:
    // Reader side: moves up to one chunk from the source into the ring and
    // answers how many frames; at the source's end the length is set.
    std::uint32_t fillOnce();
    void readLoop();
    std::uint64_t room() const;

    std::unique_ptr<AudioFrameSource> source_;
    std::uint32_t channels_ = 0;
    std::uint32_t capacity_ = 0;
    std::vector<std::vector<float>> ring_;
    std::vector<std::vector<float>> chunk_;
    std::vector<float*> chunkPointers_;
    alignas(64) std::atomic<std::uint64_t> written_{0};
    alignas(64) std::atomic<std::uint64_t> read_{0};
    std::atomic<std::int64_t> length_{-1};

    std::thread reader_;
    std::mutex wakeMutex_;
    std::condition_variable wake_;
    bool stop_ = false; // under wakeMutex_
};

} // namespace tactivo::platform
