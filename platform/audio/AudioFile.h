#pragma once

#include "platform/audio/AudioFormat.h"
#include "platform/audio/PCMBuffer.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tactivo::platform {

// An audio file opened for reading: WAV, AIFF, CAF, MP3 or MPEG-4 audio
// (m4a/mp4). The whole file is decoded when it is opened, so its length is
// exact and reading never fails half-way. Only local files and audio
// containers are accepted, and sizes are bounded so that a hostile file
// cannot exhaust memory.
class AudioFile {
public:
    static constexpr std::uintmax_t maxFileBytes = std::uintmax_t{256} << 20;
    static constexpr double maxDurationSeconds = 600.0;
    // Decoded samples over all channels (256 MB of floats).
    static constexpr std::uint64_t maxDecodedSamples = std::uint64_t{1} << 26;

    // nullptr with a reason in error when the file cannot be read as audio.
    static std::unique_ptr<AudioFile> open(const std::filesystem::path& path, std::string& error);

    // 32-bit float, non-interleaved, at the file's rate and channel count.
    const AudioFormat& processingFormat() const { return format; }
    // Frames in the file.
    std::int64_t length() const { return frameCount; }
    // Next frame read() delivers.
    std::int64_t framePosition() const { return position; }

    // Fills the buffer from framePosition() up to its capacity and sets its
    // frameLength. The buffer must be in processingFormat().
    bool read(PCMBuffer& buffer, std::string& error);

private:
    AudioFile() = default;
    // WAV, AIFF or CAF holding integer or float PCM, read with libsndfile;
    // `handled` false leaves any other file to decode().
    static std::unique_ptr<AudioFile> openPCM(const std::filesystem::path& path, bool& handled, std::string& error);
    // Everything else the import accepts, through FFmpeg.
    static std::unique_ptr<AudioFile> decode(const std::filesystem::path& path, std::string& error);
    // The limit on decoded frames for this many channels at this rate.
    static std::uint64_t frameLimit(int channelCount, int sampleRate);

    AudioFormat format;
    std::int64_t frameCount = 0;
    std::int64_t position = 0;
    std::vector<std::vector<float>> channels;
};

} // namespace tactivo::platform
