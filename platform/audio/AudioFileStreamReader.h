#pragma once

#include "platform/audio/AudioFormat.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

struct sf_private_tag;
struct SwrContext;

namespace tactivo::platform {

// Frames handed out a block at a time, from one thread at a time (a
// player's reader thread), never the render thread.
class AudioFrameSource {
public:
    virtual ~AudioFrameSource() = default;

    virtual std::uint32_t channelCount() const = 0;
    // Fills up to `frames` frames of each channel; answers how many. 0 only
    // at the end (or when the source can no longer be read).
    virtual std::uint32_t read(float* const* channels, std::uint32_t frames) = 0;
    // Passes over up to `frames` frames; answers how many.
    virtual std::int64_t skip(std::int64_t frames);
    // True when read() would answer 0; false when that cannot be told yet.
    virtual bool exhausted() const { return false; }
};

// A PCM file (CAF, WAV, AIFF and the rest libsndfile reads) read block by
// block, so a take of any length is read in bounded memory. Frames come at
// the file's rate, or resampled to the rate set with setOutputRate(); a
// resampled file lasts as long at its new rate (its length times the ratio,
// rounded up, plus one frame).
class AudioFileStreamReader : public AudioFrameSource {
public:
    // Frames read from the file at a time.
    static constexpr std::uint32_t blockFrames = 4096;

    // nullptr with the reason when the path is not a regular file libsndfile
    // can read.
    static std::unique_ptr<AudioFileStreamReader> open(const std::filesystem::path& path, std::string& error);
    ~AudioFileStreamReader() override;
    AudioFileStreamReader(const AudioFileStreamReader&) = delete;
    AudioFileStreamReader& operator=(const AudioFileStreamReader&) = delete;

    // The file's rate and channels, as 32-bit float non-interleaved.
    const AudioFormat& fileFormat() const { return format_; }
    // Frames in the file, as its header says.
    std::int64_t length() const { return length_; }

    // Before the first read or skip.
    bool setOutputRate(double rate, std::string& error);
    double outputRate() const { return outputRate_; }

    std::uint32_t channelCount() const override { return format_.channelCount(); }
    std::uint32_t read(float* const* channels, std::uint32_t frames) override;
    std::int64_t skip(std::int64_t frames) override;
    bool exhausted() const override;

private:
    AudioFileStreamReader() = default;
    // Reads up to `frames` file frames into inputs_; answers how many.
    std::uint32_t readFile(std::uint32_t frames);
    // Converts the next block into pending_; false once nothing more comes.
    bool refill();

    sf_private_tag* file_ = nullptr;
    AudioFormat format_;
    std::int64_t length_ = 0;
    double outputRate_ = 0.0;
    std::vector<float> interleaved_;
    std::vector<std::vector<float>> inputs_;
    bool fileEnded_ = false;

    // Resampling only.
    SwrContext* resampler_ = nullptr;
    std::int64_t framesIn_ = 0;  // file frames given to the resampler
    std::int64_t framesOut_ = 0; // frames it gave back (up to the target)
    int silenceBlocks_ = 0;
    std::vector<std::vector<float>> pending_;
    std::uint32_t pendingStart_ = 0;
    std::uint32_t pendingCount_ = 0;
};

} // namespace tactivo::platform
