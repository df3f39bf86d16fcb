/*
 * Turns a local audio file into per-channel float arrays held in memory, which read() then copies
 * out. open() checks that the path is a regular file under the size cap and offers it to
 * openPCM(), which reads plain WAV, AIFF or CAF PCM through libsndfile. Only a file that openPCM()
 * does not take goes to decode(), which uses FFmpeg and is limited to the listed audio containers.
 * Both paths apply the same channel, rate and frameLimit() bounds, and both keep what was read
 * from a cut-off file.
 */
#include "platform/audio/AudioFile.h"

#include "platform/audio/FFmpegLibrary.h"

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <cstring>
#include <string_view>
#include <system_error>

namespace tactivo::platform {

namespace {

// Containers the import accepts. Anything else that FFmpeg could probe
// (playlists, images, video-only formats, network descriptions) is refused.
constexpr std::array<std::string_view, 5> allowedDemuxers{
    "wav", "aiff", "caf", "mp3", "mov,mp4,m4a,3gp,3g2,mj2",
};
// The same list in the comma-separated form FFmpeg's format_whitelist takes; the array keeps the
// MPEG-4 entry whole because that single demuxer's name is the whole comma-joined string, which is
// what decode() compares iformat->name against.
constexpr const char* demuxerWhitelist = "wav,aiff,caf,mp3,mov,mp4,m4a,3gp,3g2,mj2";

// The buffer is zeroed so the text is terminated even if av_strerror writes nothing.
std::string errorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    FFmpegLibrary::codecs().av_strerror(code, text, sizeof text);
    return text;
}

// FFmpeg's release functions take the pointer's address and null it, so each deleter passes the
// address of its own copy.
struct FormatContextCloser {
    void operator()(AVFormatContext* context) const { FFmpegLibrary::codecs().avformat_close_input(&context); }
};
struct CodecContextFreer {
    void operator()(AVCodecContext* context) const { FFmpegLibrary::codecs().avcodec_free_context(&context); }
};
struct PacketFreer {
    void operator()(AVPacket* packet) const { FFmpegLibrary::codecs().av_packet_free(&packet); }
};
struct FrameFreer {
    void operator()(AVFrame* frame) const { FFmpegLibrary::codecs().av_frame_free(&frame); }
};

// Scales integers by 2^(bits-1): S16 -32768 gives -1.0 and 16384 gives 0.5; U8 is offset first, so
// 0 gives -1.0 and 128 gives 0.0. memcpy reads each value without assuming alignment.
float sampleAt(const std::uint8_t* data, AVSampleFormat format, std::size_t index)
{
    switch (format) {
    case AV_SAMPLE_FMT_U8:
        return (static_cast<float>(data[index]) - 128.0f) / 128.0f;
    case AV_SAMPLE_FMT_S16: {
        std::int16_t value;
        std::memcpy(&value, data + index * sizeof value, sizeof value);
        return static_cast<float>(value) / 32768.0f;
    }
    case AV_SAMPLE_FMT_S32: {
        std::int32_t value;
        std::memcpy(&value, data + index * sizeof value, sizeof value);
        return static_cast<float>(static_cast<double>(value) / 2147483648.0);
    }
    case AV_SAMPLE_FMT_S64: {
        std::int64_t value;
        std::memcpy(&value, data + index * sizeof value, sizeof value);
        return static_cast<float>(static_cast<double>(value) / 9223372036854775808.0);
    }
    case AV_SAMPLE_FMT_FLT: {
        float value;
        std::memcpy(&value, data + index * sizeof value, sizeof value);
        return value;
    }
    case AV_SAMPLE_FMT_DBL: {
        double value;
        std::memcpy(&value, data + index * sizeof value, sizeof value);
        return static_cast<float>(value);
    }
    // Unreachable from decode(), which checks isSupportedSampleFormat() before reading any sample.
    default:
        return 0.0f;
    }
}

bool isSupportedSampleFormat(AVSampleFormat packed)
{
    switch (packed) {
    case AV_SAMPLE_FMT_U8:
    case AV_SAMPLE_FMT_S16:
    case AV_SAMPLE_FMT_S32:
    case AV_SAMPLE_FMT_S64:
    case AV_SAMPLE_FMT_FLT:
    case AV_SAMPLE_FMT_DBL:
        return true;
    default:
        return false;
    }
}

// The containers and sample types libsndfile reads to the same floats as
// FFmpeg's decoders (integers over 2^(bits-1), floats as they are).
bool isPlainPCM(int format)
{
    // Checks the container first, then the sample encoding; any other pairing returns false so
    // that open() hands the file to FFmpeg.
    switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_AIFF:
    case SF_FORMAT_CAF:
        break;
    default:
        return false;
    }
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
        return true;
    default:
        return false;
    }
}

} // namespace

// The error_code overloads do not throw, and a file over 256 MiB is refused before any byte is
// parsed.
std::unique_ptr<AudioFile> AudioFile::open(const std::filesystem::path& path, std::string& error)
{
    std::error_code status;
    if (!std::filesystem::is_regular_file(path, status)) {
        error = "not a regular file";
        return nullptr;
    }
    std::uintmax_t size = std::filesystem::file_size(path, status);
    if (status) {
        error = status.message();
        return nullptr;
    }
    if (size > maxFileBytes) {
        error = "file too large";
        return nullptr;
    }
    bool handled = false;
    // Once openPCM() sets handled, its result, success or error, is final. A file that libsndfile
    // cannot open, or one with another encoding, goes on to decode().
    std::unique_ptr<AudioFile> file = openPCM(path, handled, error);
    if (handled)
        return file;
    return decode(path, error);
}

// Stereo at 44100 Hz: 2^26 / 2 = 33,554,432 against 600 × 44100 = 26,460,000, so the limit is
// 26,460,000 frames. Both callers reject a channel count below 1 first.
std::uint64_t AudioFile::frameLimit(int channelCount, int sampleRate)
{
    return std::min<std::uint64_t>(maxDecodedSamples / static_cast<std::uint64_t>(channelCount),
                                   static_cast<std::uint64_t>(maxDurationSeconds * sampleRate));
}

std::unique_ptr<AudioFile> AudioFile::openPCM(const std::filesystem::path& path, bool& handled, std::string& error)
{
    SF_INFO info{};
    SNDFILE* opened = sf_open(path.c_str(), SFM_READ, &info);
    if (!opened)
        return nullptr;
    const std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> closing(opened, &sf_close);
    if (!isPlainPCM(info.format))
        return nullptr;
    handled = true;
    if (info.channels < 1 || info.channels > static_cast<int>(AudioFormat::maxChannelCount) || info.samplerate < 1 ||
        info.samplerate > 1'000'000) {
        error = "unsupported channel count or sample rate";
        return nullptr;
    }
    // Checked against the header's count before any allocation, so an oversized file costs no
    // memory.
    if (info.frames > static_cast<sf_count_t>(frameLimit(info.channels, info.samplerate))) {
        error = "audio too long";
        return nullptr;
    }
    const auto channelCount = static_cast<std::size_t>(info.channels);
    std::unique_ptr<AudioFile> file(new AudioFile());
    file->format = AudioFormat::standard(info.samplerate, static_cast<std::uint32_t>(info.channels));
    try {
        file->channels.resize(channelCount);
        for (auto& channel : file->channels)
            channel.reserve(static_cast<std::size_t>(std::max<sf_count_t>(info.frames, 0)));
        constexpr sf_count_t blockFrames = 4096;
        // Each block is deinterleaved sample by sample: in stereo, block[2*i] goes to channel 0
        // and block[2*i+1] to channel 1.
        std::vector<float> block(static_cast<std::size_t>(blockFrames) * channelCount);
        for (;;) {
            // A cut-off file ends early: keep what was read, as the decoders do.
            const sf_count_t got = sf_readf_float(opened, block.data(), blockFrames);
            if (got <= 0)
                break;
            for (std::size_t c = 0; c < channelCount; ++c) {
                std::vector<float>& channel = file->channels[c];
                for (sf_count_t i = 0; i < got; ++i)
                    channel.push_back(block[static_cast<std::size_t>(i) * channelCount + c]);
            }
        }
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        return nullptr;
    }
    // Each block pushes the same count to every channel, so channel 0's size is the frame count.
    if (file->channels[0].empty()) {
        error = "no audio decoded";
        return nullptr;
    }
    file->frameCount = static_cast<std::int64_t>(file->channels[0].size());
    return file;
}

// Opens the file under both whitelists, picks the best audio stream and its decoder, then sends
// that stream's packets and drains frames through takeFrames(), ending with a flush.
std::unique_ptr<AudioFile> AudioFile::decode(const std::filesystem::path& path, std::string& error)
{
    const FFmpegLibrary& ff = FFmpegLibrary::codecs();
    if (!ff.loaded()) {
        error = ff.error();
        return nullptr;
    }
    // Failures reach the caller as error text; FFmpeg's own chatter about a
    // user's file would only clutter standard error.
    static std::once_flag quietLog;
    std::call_once(quietLog, [&ff] { ff.av_log_set_level(AV_LOG_FATAL); });

    std::error_code status;
    AVDictionary* options = nullptr;
    // Restricting protocols to "file" keeps references inside a container from opening anything
    // that is not local.
    ff.av_dict_set(&options, "protocol_whitelist", "file", 0);
    ff.av_dict_set(&options, "format_whitelist", demuxerWhitelist, 0);
    AVFormatContext* rawFormat = nullptr;
    // The "file:" prefix keeps a name holding a colon from choosing a protocol.
    std::string url = "file:" + std::filesystem::absolute(path, status).string();
    int result = ff.avformat_open_input(&rawFormat, url.c_str(), nullptr, &options);
    // avformat_open_input leaves unused options in the dictionary, so it is freed whether or not
    // the open succeeded.
    ff.av_dict_free(&options);
    if (result < 0) {
        error = errorText(result);
        return nullptr;
    }
    std::unique_ptr<AVFormatContext, FormatContextCloser> formatContext(rawFormat);
    // Checked again after opening; a missing input format becomes an empty name and is refused.
    std::string_view demuxer = formatContext->iformat ? formatContext->iformat->name : "";
    if (std::find(allowedDemuxers.begin(), allowedDemuxers.end(), demuxer) == allowedDemuxers.end()) {
        error = "not an audio file";
        return nullptr;
    }
    result = ff.avformat_find_stream_info(formatContext.get(), nullptr);
    if (result < 0) {
        error = errorText(result);
        return nullptr;
    }

    const AVCodec* codec = nullptr;
    int streamIndex = ff.av_find_best_stream(formatContext.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (streamIndex < 0 || !codec) {
        error = "no audio stream";
        return nullptr;
    }
    AVStream* stream = formatContext->streams[streamIndex];
    std::unique_ptr<AVCodecContext, CodecContextFreer> codecContext(ff.avcodec_alloc_context3(codec));
    if (!codecContext) {
        error = "out of memory";
        return nullptr;
    }
    result = ff.avcodec_parameters_to_context(codecContext.get(), stream->codecpar);
    if (result >= 0)
        result = ff.avcodec_open2(codecContext.get(), codec, nullptr);
    if (result < 0) {
        error = errorText(result);
        return nullptr;
    }
    const int channelCount = codecContext->ch_layout.nb_channels;
    const int sampleRate = codecContext->sample_rate;
    if (channelCount < 1 || channelCount > static_cast<int>(AudioFormat::maxChannelCount) || sampleRate < 1 ||
        sampleRate > 1'000'000) {
        error = "unsupported channel count or sample rate";
        return nullptr;
    }
    const std::uint64_t limit = frameLimit(channelCount, sampleRate);

    std::unique_ptr<AudioFile> file(new AudioFile());
    file->format = AudioFormat::standard(sampleRate, static_cast<std::uint32_t>(channelCount));
    file->channels.resize(static_cast<std::size_t>(channelCount));

    std::unique_ptr<AVPacket, PacketFreer> packet(ff.av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFreer> frame(ff.av_frame_alloc());
    if (!packet || !frame) {
        error = "out of memory";
        return nullptr;
    }

    std::uint64_t decodedFrames = 0;
    // Drains every ready frame after a send. Returns false, with error set, only on a format
    // change or the limit, so the channel vectors always stay the same length.
    auto takeFrames = [&]() -> bool {
        for (;;) {
            int received = ff.avcodec_receive_frame(codecContext.get(), frame.get());
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                return true;
            if (received < 0) {
                // A damaged packet: skip what it would have held, as players do.
                return true;
            }
            const auto format = static_cast<AVSampleFormat>(frame->format);
            const AVSampleFormat packed = ff.av_get_packed_sample_fmt(format);
            if (frame->ch_layout.nb_channels != channelCount || frame->sample_rate != sampleRate ||
                !isSupportedSampleFormat(packed)) {
                error = "audio format changes within the file";
                ff.av_frame_unref(frame.get());
                return false;
            }
            const auto count = static_cast<std::uint64_t>(std::max(frame->nb_samples, 0));
            // Checked before appending: with a limit of 26,460,000 and 26,459,000 frames stored,
            // an 1152-sample frame is refused and the whole decode fails.
            if (decodedFrames + count > limit) {
                error = "audio too long";
                ff.av_frame_unref(frame.get());
                return false;
            }
            const bool planar = ff.av_sample_fmt_is_planar(format) != 0;
            for (int c = 0; c < channelCount; ++c) {
                std::vector<float>& channel = file->channels[static_cast<std::size_t>(c)];
                // Planar frames keep channel c in plane c; packed frames interleave in plane 0, so
                // in stereo, frame 3 of channel 1 is at index 3 * 2 + 1 = 7.
                const std::uint8_t* data = frame->extended_data[planar ? c : 0];
                for (std::uint64_t i = 0; i < count; ++i) {
                    std::size_t index =
                        planar ? i : i * static_cast<std::size_t>(channelCount) + static_cast<std::size_t>(c);
                    channel.push_back(sampleAt(data, packed, index));
                }
            }
            decodedFrames += count;
            ff.av_frame_unref(frame.get());
        }
    };

    try {
        for (;;) {
            result = ff.av_read_frame(formatContext.get(), packet.get());
            if (result == AVERROR_EOF)
                break;
            if (result < 0) {
                // A cut-off or damaged file: keep what decoded cleanly so far.
                if (decodedFrames == 0) {
                    error = errorText(result);
                    return nullptr;
                }
                break;
            }
            if (packet->stream_index == streamIndex) {
                int sent = ff.avcodec_send_packet(codecContext.get(), packet.get());
                ff.av_packet_unref(packet.get());
                // EAGAIN and invalid data are passed over so that one damaged packet does not end
                // the import.
                if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA) {
                    error = errorText(sent);
                    return nullptr;
                }
                if (!takeFrames())
                    return nullptr;
            } else {
                ff.av_packet_unref(packet.get());
            }
        }
        // A null packet starts draining; takeFrames() then collects the decoder's last frames
        // until it reports EOF.
        ff.avcodec_send_packet(codecContext.get(), nullptr);
        if (!takeFrames())
            return nullptr;
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        return nullptr;
    }

    if (decodedFrames == 0) {
        error = "no audio decoded";
        return nullptr;
    }
    file->frameCount = static_cast<std::int64_t>(decodedFrames);
    return file;
}

// Copies up to the buffer's capacity or the file's end: length 10000, position 9000 and capacity
// 4096 give 1000 frames. At the end it copies nothing, sets frameLength to 0 and still returns
// true.
bool AudioFile::read(PCMBuffer& buffer, std::string& error)
{
    if (!(buffer.format() == format)) {
        error = "buffer format differs from the file's processing format";
        return false;
    }
    float* const* data = buffer.floatChannelData();
    const auto available = static_cast<std::uint64_t>(frameCount - position);
    const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(available, buffer.frameCapacity()));
    for (std::size_t c = 0; c < channels.size(); ++c)
        std::copy_n(channels[c].begin() + position, count, data[c]);
    buffer.setFrameLength(count);
    position += count;
    return true;
}

} // namespace tactivo::platform
