#pragma once

#include "platform/audio/PCMBuffer.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

struct sf_private_tag;

namespace tactivo::platform {

// Writes 32-bit float PCM to a CAF or WAV file (interleaved on disk).
// The samples go to a unique temporary file beside the destination
// (created exclusively, mode 0600); finish() moves it under the final name,
// so a write that fails or is abandoned leaves nothing there. The file is
// not synced to the disk: exports compress it into the file they keep, and
// that one is made durable.
class AudioFileWriter {
public:
    enum class Container {
        caf,
        wav,
    };

    static std::unique_ptr<AudioFileWriter> create(const std::filesystem::path& path, Container container,
                                                   double sampleRate, std::uint32_t channelCount, std::string& error);
    // Without finish(), the temporary file is removed.
    ~AudioFileWriter();
    AudioFileWriter(const AudioFileWriter&) = delete;
    AudioFileWriter& operator=(const AudioFileWriter&) = delete;

    // Non-interleaved channels; missing or null channels are written as silence.
    bool write(const float* const* channels, std::uint32_t channelCount, std::uint32_t frames, std::string& error);
    // The buffer's frameLength frames.
    bool write(const PCMBuffer& buffer, std::string& error);
    // Writes what is still gathered, then moves the file into place.
    bool finish(std::string& error);
    // Writes what is gathered now, for a caller whose thread has the time
    // to spare (the file is the same either way).
    bool flush(std::string& error);
    // Sets the disk's space aside for a file that will hold about `frames`
    // frames in all, so the writes find it allocated. Only a hint: where the
    // file system cannot, nothing changes. Space past what was written is
    // given back at finish().
    void reserve(std::int64_t frames);

    // Frames taken, including those gathered but not yet in the file.
    std::int64_t framesWritten() const { return frames_; }
    std::uint32_t channelCount() const { return channels_; }
    double sampleRate() const { return rate_; }
    const std::filesystem::path& path() const { return path_; }

private:
    static constexpr std::uint32_t pendingCapacity = 32768;

    AudioFileWriter() = default;

    std::filesystem::path path_;
    std::filesystem::path temporary_;
    sf_private_tag* file_ = nullptr;
    int descriptor_ = -1;
    bool reserved_ = false;
    std::uint32_t channels_ = 0;
    double rate_ = 0.0;
    std::int64_t frames_ = 0;
    std::vector<float> interleaved_;
    std::uint32_t pending_ = 0;
};

// A unique file beside `destination` (same folder, so a rename moves it
// into place), created exclusively with mode 0600. The open descriptor, or
// -1 with an error.
int createTemporaryBeside(const std::filesystem::path& destination, std::filesystem::path& temporary,
                          std::string& error);

} // namespace tactivo::platform
