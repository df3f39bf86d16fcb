/*
 * Makes a CAF file of 32-bit float frames at a path that must not exist yet, then appends PCM
 * buffers to it. write sends buffers already at the file's rate and channel count straight to
 * writeFloats, which interleaves them in 4096-frame chunks. Other buffers go through an
 * AudioConverter that is rebuilt whenever the input format changes, with running input and output
 * totals sizing each converted buffer.
 */
#include "core/engine/inspector/InspectorRecordingFile.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tactivo {

std::unique_ptr<InspectorRecordingFile> InspectorRecordingFile::create(const std::filesystem::path& path,
                                                                       const platform::AudioFormat& format,
                                                                       std::string& error)
{
    // The rate range keeps the lround result within int for libsndfile.
    if (!format.isValid() || format.sampleRate() < 1.0 || format.sampleRate() > 1e6) {
        error = "Unsupported recording format " + format.description();
        return nullptr;
    }
    // O_EXCL refuses anything already there, a dangling link included.
    const int descriptor =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (descriptor < 0) {
        error = "Cannot create " + path.string() + ": " + std::strerror(errno);
        return nullptr;
    }
    ::fchmod(descriptor, S_IRUSR | S_IWUSR); // whatever the umask left

    std::unique_ptr<InspectorRecordingFile> recording(new InspectorRecordingFile());
    recording->path_ = path;
    recording->format_ = platform::AudioFormat::standard(format.sampleRate(), format.channelCount());
    SF_INFO info{};
    info.samplerate = static_cast<int>(std::lround(format.sampleRate()));
    info.channels = static_cast<int>(format.channelCount());
    info.format = SF_FORMAT_CAF | SF_FORMAT_FLOAT;
    // With SF_TRUE libsndfile closes the descriptor itself when sf_close runs in the destructor.
    recording->file_ = sf_open_fd(descriptor, SFM_WRITE, &info, SF_TRUE);
    if (!recording->file_) {
        // On failure the half-made file is removed, so a later create at the same path can pass
        // O_EXCL.
        error = std::string("Cannot write the recording: ") + sf_strerror(nullptr);
        ::close(descriptor);
        ::unlink(path.c_str());
        return nullptr;
    }
    sf_command(recording->file_, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
    return recording;
}

InspectorRecordingFile::~InspectorRecordingFile()
{
    if (file_)
        sf_close(file_);
}

bool InspectorRecordingFile::write(const platform::PCMBuffer& buffer, std::string& error)
{
    const platform::AudioFormat& from = buffer.format();
    // An empty buffer writes nothing and leaves the converter and its totals untouched.
    if (buffer.frameLength() == 0)
        return true;
    if (from.sampleRate() == format_.sampleRate() && from.channelCount() == format_.channelCount()) {
        const float* const* channels = buffer.floatChannelData();
        if (!channels) {
            error = "The recording takes float samples only";
            return false;
        }
        return writeFloats(channels, from.channelCount(), buffer.frameLength(), error);
    }

    // A new input format starts a fresh converter with both totals back at zero.
    if (!converter_ || !(converter_->inputFormat() == from)) {
        converter_ = platform::AudioConverter::make(from, format_);
        convertedIn_ = 0;
        convertedOut_ = 0;
        if (!converter_) {
            error = "Cannot convert " + from.description() + " to " + format_.description();
            return false;
        }
    }
    // The converter fills its output whole: ask for exactly the frames that
    // keep the running total at the file's rate, so buffers never drift.
    const double ratio = format_.sampleRate() / from.sampleRate();
    // Example, 44100 to 48000 Hz in 512-frame buffers: totals round to 557 then 1115, so the
    // buffers get 557 and 558 frames and the file never drifts more than half a frame.
    const double total = std::round(static_cast<double>(convertedIn_ + buffer.frameLength()) * ratio);
    // The negated test also rejects NaN and infinity, and 9e15 stays below 2^53, past which
    // doubles stop holding every integer.
    if (!(total < 9e15)) {
        error = "The recording is too long to convert";
        return false;
    }
    const std::int64_t frames = static_cast<std::int64_t>(total) - convertedOut_;
    // Downsampling a short buffer can round to no new frames; its input is still counted so later
    // totals stay right.
    if (frames <= 0) {
        convertedIn_ += buffer.frameLength();
        return true;
    }
    // One converted buffer is capped at 2^26 frames.
    if (frames > std::int64_t{1} << 26) {
        error = "The buffer is too long to convert";
        return false;
    }
    auto converted = platform::PCMBuffer::make(format_, static_cast<std::uint32_t>(frames));
    if (!converted) {
        error = "No memory to convert the recording";
        return false;
    }
    if (!converter_->convert(buffer, *converted, error))
        return false;
    // Totals move only after a successful conversion, so a failed buffer does not shift later
    // ones.
    convertedIn_ += buffer.frameLength();
    convertedOut_ += frames;
    return writeFloats(converted->floatChannelData(), format_.channelCount(), converted->frameLength(), error);
}

bool InspectorRecordingFile::writeFloats(const float* const* channels, std::uint32_t channelCount, std::uint32_t frames,
                                         std::string& error)
{
    constexpr std::uint32_t chunk = 4096;
    const std::uint32_t fileChannels = format_.channelCount();
    interleaved_.resize(std::size_t{chunk} * fileChannels);
    for (std::uint32_t done = 0; done < frames;) {
        const std::uint32_t count = std::min(chunk, frames - done);
        // File channels past the source's count, or with a null pointer, are written as zeros: a
        // mono buffer in a stereo file gets a silent right channel.
        for (std::uint32_t i = 0; i < count; ++i)
            for (std::uint32_t c = 0; c < fileChannels; ++c)
                interleaved_[std::size_t{i} * fileChannels + c] =
                    (c < channelCount && channels[c]) ? channels[c][done + i] : 0.0f;
        if (sf_writef_float(file_, interleaved_.data(), count) != static_cast<sf_count_t>(count)) {
            error = std::string("Cannot write the recording: ") + sf_strerror(file_);
            return false;
        }
        // On a short write the chunks already written stay counted in frames_.
        frames_ += count;
        done += count;
    }
    return true;
}

} // namespace tactivo
