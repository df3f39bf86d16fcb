#include "platform/audio/AudioFile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/samplefmt.h>
}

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
constexpr const char* demuxerWhitelist = "wav,aiff,caf,mp3,mov,mp4,m4a,3gp,3g2,mj2";

std::string errorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

struct FormatContextCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecContextFreer {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct PacketFreer {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameFreer {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};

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

} // namespace

std::unique_ptr<AudioFile> AudioFile::open(const std::filesystem::path& path, std::string& error)
{
    // Failures reach the caller as error text; FFmpeg's own chatter about a
    // user's file would only clutter standard error.
    static std::once_flag quietLog;
    std::call_once(quietLog, [] { av_log_set_level(AV_LOG_FATAL); });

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

    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", demuxerWhitelist, 0);
    AVFormatContext* rawFormat = nullptr;
    // The "file:" prefix keeps a name holding a colon from choosing a protocol.
    std::string url = "file:" + std::filesystem::absolute(path, status).string();
    int result = avformat_open_input(&rawFormat, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (result < 0) {
        error = errorText(result);
        return nullptr;
    }
    std::unique_ptr<AVFormatContext, FormatContextCloser> formatContext(rawFormat);
    std::string_view demuxer = formatContext->iformat ? formatContext->iformat->name : "";
    if (std::find(allowedDemuxers.begin(), allowedDemuxers.end(), demuxer) == allowedDemuxers.end()) {
        error = "not an audio file";
        return nullptr;
    }
    result = avformat_find_stream_info(formatContext.get(), nullptr);
    if (result < 0) {
        error = errorText(result);
        return nullptr;
    }

    const AVCodec* codec = nullptr;
    int streamIndex = av_find_best_stream(formatContext.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (streamIndex < 0 || !codec) {
        error = "no audio stream";
        return nullptr;
    }
    AVStream* stream = formatContext->streams[streamIndex];
    std::unique_ptr<AVCodecContext, CodecContextFreer> codecContext(avcodec_alloc_context3(codec));
    if (!codecContext) {
        error = "out of memory";
        return nullptr;
    }
    result = avcodec_parameters_to_context(codecContext.get(), stream->codecpar);
    if (result >= 0)
        result = avcodec_open2(codecContext.get(), codec, nullptr);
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
    const std::uint64_t frameLimit =
        std::min<std::uint64_t>(maxDecodedSamples / static_cast<std::uint64_t>(channelCount),
                                static_cast<std::uint64_t>(maxDurationSeconds * sampleRate));

    std::unique_ptr<AudioFile> file(new AudioFile());
    file->format = AudioFormat::standard(sampleRate, static_cast<std::uint32_t>(channelCount));
    file->channels.resize(static_cast<std::size_t>(channelCount));

    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
    if (!packet || !frame) {
        error = "out of memory";
        return nullptr;
    }

    std::uint64_t decodedFrames = 0;
    auto takeFrames = [&]() -> bool {
        for (;;) {
            int received = avcodec_receive_frame(codecContext.get(), frame.get());
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                return true;
            if (received < 0) {
                // A damaged packet: skip what it would have held, as players do.
                return true;
            }
            const auto format = static_cast<AVSampleFormat>(frame->format);
            const AVSampleFormat packed = av_get_packed_sample_fmt(format);
            if (frame->ch_layout.nb_channels != channelCount || frame->sample_rate != sampleRate ||
                !isSupportedSampleFormat(packed)) {
                error = "audio format changes within the file";
                av_frame_unref(frame.get());
                return false;
            }
            const auto count = static_cast<std::uint64_t>(std::max(frame->nb_samples, 0));
            if (decodedFrames + count > frameLimit) {
                error = "audio too long";
                av_frame_unref(frame.get());
                return false;
            }
            const bool planar = av_sample_fmt_is_planar(format) != 0;
            for (int c = 0; c < channelCount; ++c) {
                std::vector<float>& channel = file->channels[static_cast<std::size_t>(c)];
                const std::uint8_t* data = frame->extended_data[planar ? c : 0];
                for (std::uint64_t i = 0; i < count; ++i) {
                    std::size_t index =
                        planar ? i : i * static_cast<std::size_t>(channelCount) + static_cast<std::size_t>(c);
                    channel.push_back(sampleAt(data, packed, index));
                }
            }
            decodedFrames += count;
            av_frame_unref(frame.get());
        }
    };

    try {
        for (;;) {
            result = av_read_frame(formatContext.get(), packet.get());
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
                int sent = avcodec_send_packet(codecContext.get(), packet.get());
                av_packet_unref(packet.get());
                if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA) {
                    error = errorText(sent);
                    return nullptr;
                }
                if (!takeFrames())
                    return nullptr;
            } else {
                av_packet_unref(packet.get());
            }
        }
        avcodec_send_packet(codecContext.get(), nullptr);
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
