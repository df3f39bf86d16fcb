/*
 * Streams a file through libsndfile in blocks and can convert its rate with FFmpeg's resampler.
 * setOutputRate() decides between the two paths. Without a resampler, read() copies blocks from
 * readFile() and skip() can seek. With one, read() serves frames from the pending_ buffers that
 * refill() fills, and once the file has ended refill() feeds silence until the output reaches the
 * file's length at the new rate.
 */
#include "platform/audio/AudioFileStreamReader.h"

#include "platform/audio/FFmpegLibrary.h"

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <system_error>

namespace tactivo::platform {

namespace {

// Silence fed after the file's last frame pushes the resampler's tail out;
// a flush alone gives nothing for a file shorter than the filter.
constexpr std::uint32_t silenceFrames = 1024;
// Bounds the silent tail to 64 blocks of 1024 frames, even if the target length has not been
// reached.
constexpr int maximumSilenceBlocks = 64;

} // namespace

// Reads and discards up to blockFrames frames per pass, stopping when read() returns nothing, so
// the return value can fall short of `frames` at the end.
std::int64_t AudioFrameSource::skip(std::int64_t frames)
{
    const std::uint32_t channels = channelCount();
    std::vector<std::vector<float>> scratch(channels, std::vector<float>(AudioFileStreamReader::blockFrames));
    std::vector<float*> pointers;
    for (auto& channel : scratch)
        pointers.push_back(channel.data());
    std::int64_t skipped = 0;
    while (skipped < frames) {
        const auto want =
            static_cast<std::uint32_t>(std::min<std::int64_t>(frames - skipped, AudioFileStreamReader::blockFrames));
        const std::uint32_t got = read(pointers.data(), want);
        if (got == 0)
            break;
        skipped += got;
    }
    return skipped;
}

std::unique_ptr<AudioFileStreamReader> AudioFileStreamReader::open(const std::filesystem::path& path,
                                                                   std::string& error)
{
    std::error_code status;
    if (!std::filesystem::is_regular_file(path, status)) {
        error = "not a regular file";
        return nullptr;
    }
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        error = sf_strerror(nullptr);
        return nullptr;
    }
    // The reader does not own the handle yet, so each rejection closes it here.
    if (info.channels < 1 || info.channels > static_cast<int>(AudioFormat::maxChannelCount) || info.samplerate < 1 ||
        info.frames < 0) {
        sf_close(file);
        error = "unsupported channel count or sample rate";
        return nullptr;
    }
    std::unique_ptr<AudioFileStreamReader> reader(new AudioFileStreamReader());
    reader->file_ = file;
    reader->format_ = AudioFormat::standard(info.samplerate, static_cast<std::uint32_t>(info.channels));
    reader->length_ = info.frames;
    // With the file's own rate there is no resampler, so frames pass straight through until
    // setOutputRate() asks for another rate.
    reader->outputRate_ = info.samplerate;
    reader->interleaved_.resize(std::size_t{blockFrames} * static_cast<std::size_t>(info.channels));
    reader->inputs_.assign(static_cast<std::size_t>(info.channels), std::vector<float>(blockFrames));
    return reader;
}

AudioFileStreamReader::~AudioFileStreamReader()
{
    if (resampler_)
        FFmpegLibrary::resampler().swr_free(&resampler_);
    if (file_)
        sf_close(file_);
}

// Any old resampler is freed first, so a failure leaves none. Rates are rounded to whole hertz for
// FFmpeg.
bool AudioFileStreamReader::setOutputRate(double rate, std::string& error)
{
    if (!(rate >= 1.0 && rate <= 1e7)) {
        error = "The player's rate is not valid";
        return false;
    }
    outputRate_ = rate;
    if (resampler_)
        FFmpegLibrary::resampler().swr_free(&resampler_);
    if (rate == format_.sampleRate())
        return true;
    const FFmpegLibrary& ff = FFmpegLibrary::resampler();
    if (!ff.loaded()) {
        error = "The file could not be converted to the player's rate: " + ff.error();
        return false;
    }
    AVChannelLayout layout;
    ff.av_channel_layout_default(&layout, static_cast<int>(format_.channelCount()));
    const int status =
        ff.swr_alloc_set_opts2(&resampler_, &layout, AV_SAMPLE_FMT_FLTP, static_cast<int>(std::lround(rate)), &layout,
                               AV_SAMPLE_FMT_FLTP, static_cast<int>(std::lround(format_.sampleRate())), 0, nullptr);
    ff.av_channel_layout_uninit(&layout);
    if (status < 0 || !resampler_ || ff.swr_init(resampler_) < 0) {
        ff.swr_free(&resampler_);
        error = "The file could not be converted to the player's rate";
        return false;
    }
    // Sized for one block at the ratio plus one silence block; refill() grows the buffers if the
    // resampler needs more.
    const double ratio = rate / format_.sampleRate();
    pending_.assign(format_.channelCount(),
                    std::vector<float>(static_cast<std::size_t>(std::ceil(blockFrames * ratio)) + silenceFrames));
    return true;
}

// Reads at most blockFrames frames, the size of both buffers; a read that returns nothing sets
// fileEnded_, and libsndfile is not called again.
std::uint32_t AudioFileStreamReader::readFile(std::uint32_t frames)
{
    if (fileEnded_)
        return 0;
    const std::uint32_t channels = format_.channelCount();
    frames = std::min(frames, blockFrames);
    const sf_count_t got = sf_readf_float(file_, interleaved_.data(), frames);
    if (got <= 0) {
        fileEnded_ = true;
        return 0;
    }
    const auto count = static_cast<std::uint32_t>(got);
    for (std::uint32_t c = 0; c < channels; ++c) {
        float* target = inputs_[c].data();
        for (std::uint32_t i = 0; i < count; ++i)
            target[i] = interleaved_[std::size_t{i} * channels + c];
    }
    return count;
}

bool AudioFileStreamReader::refill()
{
    std::array<const std::uint8_t*, AudioFormat::maxChannelCount> in{};
    std::array<std::uint8_t*, AudioFormat::maxChannelCount> out{};
    const std::uint32_t channels = format_.channelCount();
    pendingStart_ = 0;
    pendingCount_ = 0;

    std::uint32_t fed = 0;
    if (!fileEnded_)
        fed = readFile(blockFrames);
    std::vector<float> silence;
    if (fed > 0) {
        for (std::uint32_t c = 0; c < channels; ++c)
            in[c] = reinterpret_cast<const std::uint8_t*>(inputs_[c].data());
    } else {
        // After the last frame: the tail, up to the length the file takes at the new rate.
        const std::int64_t target =
            framesIn_ == 0 ? 0
                           : static_cast<std::int64_t>(
                                 std::ceil(static_cast<double>(framesIn_) * outputRate_ / format_.sampleRate())) +
                                 1;
        // Target: 100 frames from 44100 to 48000 Hz give ceil(108.84) + 1 = 110. An empty file
        // gives 0, so no tail is fed.
        if (framesOut_ >= target || silenceBlocks_ >= maximumSilenceBlocks)
            return false;
        ++silenceBlocks_;
        silence.assign(silenceFrames, 0.0f);
        for (std::uint32_t c = 0; c < channels; ++c)
            in[c] = reinterpret_cast<const std::uint8_t*>(silence.data());
        fed = silenceFrames;
    }
    const FFmpegLibrary& ff = FFmpegLibrary::resampler();
    // The bound counts samples still buffered in the resampler; pending_ grows to it so
    // swr_convert can hand them all over.
    const int bound = ff.swr_get_out_samples(resampler_, static_cast<int>(fed));
    if (bound > 0 && static_cast<std::size_t>(bound) > pending_[0].size()) {
        for (auto& channel : pending_)
            channel.resize(static_cast<std::size_t>(bound));
    }
    for (std::uint32_t c = 0; c < channels; ++c)
        out[c] = reinterpret_cast<std::uint8_t*>(pending_[c].data());
    const int got =
        ff.swr_convert(resampler_, out.data(), static_cast<int>(pending_[0].size()), in.data(), static_cast<int>(fed));
    // Setting the silence count to its maximum makes every later refill() return false at once.
    if (got < 0) {
        fileEnded_ = true;
        silenceBlocks_ = maximumSilenceBlocks;
        return false;
    }
    auto count = static_cast<std::int64_t>(got);
    // Only file frames count as input; output from silence is cut at the target, and framesOut_ is
    // below the target here, so the cut leaves a positive count.
    if (silence.empty()) {
        framesIn_ += fed;
    } else {
        const std::int64_t target =
            static_cast<std::int64_t>(std::ceil(static_cast<double>(framesIn_) * outputRate_ / format_.sampleRate())) +
            1;
        count = std::min(count, target - framesOut_);
    }
    framesOut_ += count;
    pendingCount_ = static_cast<std::uint32_t>(count);
    return true;
}

// Loops because each file read or pending batch can be shorter than asked; it returns fewer than
// `frames` only once the stream has ended.
std::uint32_t AudioFileStreamReader::read(float* const* channels, std::uint32_t frames)
{
    const std::uint32_t channelCount = format_.channelCount();
    std::uint32_t produced = 0;
    while (produced < frames) {
        if (!resampler_) {
            const std::uint32_t got = readFile(frames - produced);
            if (got == 0)
                break;
            for (std::uint32_t c = 0; c < channelCount; ++c)
                std::copy_n(inputs_[c].data(), got, channels[c] + produced);
            produced += got;
            continue;
        }
        if (pendingCount_ == 0 && !refill())
            break;
        const std::uint32_t count = std::min(pendingCount_, frames - produced);
        for (std::uint32_t c = 0; c < channelCount; ++c)
            std::copy_n(pending_[c].data() + pendingStart_, count, channels[c] + produced);
        pendingStart_ += count;
        pendingCount_ -= count;
        produced += count;
    }
    return produced;
}

// Seeks without a resampler, clamped to the length: at position 1000 with length 1200, skipping
// 500 returns 200. At the end, or when the seek fails, it returns 0.
std::int64_t AudioFileStreamReader::skip(std::int64_t frames)
{
    if (resampler_ || frames <= 0)
        return AudioFrameSource::skip(frames);
    const sf_count_t position = sf_seek(file_, 0, SF_SEEK_CUR);
    if (position < 0)
        return AudioFrameSource::skip(frames);
    const sf_count_t target = std::min<sf_count_t>(position + frames, length_);
    if (target <= position || sf_seek(file_, target, SF_SEEK_SET) < 0)
        return 0;
    return target - position;
}

// With a resampler this is false, and the end shows only as a short read().
bool AudioFileStreamReader::exhausted() const
{
    if (!resampler_)
        return fileEnded_ || sf_seek(file_, 0, SF_SEEK_CUR) >= length_;
    return false;
}

} // namespace tactivo::platform
