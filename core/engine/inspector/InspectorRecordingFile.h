#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/AudioConverter.h"
#include "platform/audio/AudioFormat.h"
#include "platform/audio/PCMBuffer.h"

struct sf_private_tag;

namespace tactivo {

// One inspector recording: a CAF file of 32-bit float PCM written buffer by
// buffer while the metronome runs. The recordings hold what the microphone
// heard, so the file is made only where nothing stood (never through a
// symbolic link) and only its owner may read it. The header is brought up to
// date with every write, so the file reads back whole at any moment, also
// while it is still open here.
class InspectorRecordingFile {
public:
    // nullptr with the reason when the file exists already, is a link, or
    // cannot be made in the format.
    static std::unique_ptr<InspectorRecordingFile> create(const std::filesystem::path& path,
                                                          const platform::AudioFormat& format, std::string& error);
    ~InspectorRecordingFile();
    InspectorRecordingFile(const InspectorRecordingFile&) = delete;
    InspectorRecordingFile& operator=(const InspectorRecordingFile&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The format the file holds (its channels and rate).
    const platform::AudioFormat& fileFormat() const { return format_; }
    std::int64_t framesWritten() const { return frames_; }

    // Appends the buffer's frames. A buffer at another rate or channel count
    // is converted into the file's format first, so it keeps its speed and
    // place. Call from one thread at a time.
    bool write(const platform::PCMBuffer& buffer, std::string& error);

private:
    InspectorRecordingFile() = default;
    bool writeFloats(const float* const* channels, std::uint32_t channelCount, std::uint32_t frames,
                     std::string& error);

    std::filesystem::path path_;
    platform::AudioFormat format_;
    sf_private_tag* file_ = nullptr;
    std::int64_t frames_ = 0;
    std::vector<float> interleaved_;
    std::unique_ptr<platform::AudioConverter> converter_;
    std::int64_t convertedIn_ = 0; // frames given to and taken from converter_
    std::int64_t convertedOut_ = 0;
};

} // namespace tactivo
