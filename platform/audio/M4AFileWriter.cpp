#include "platform/audio/M4AFileWriter.h"

#include "platform/audio/AudioFileWriter.h"

#include <sndfile.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
}

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace tactivo::platform {

namespace {

std::string describe(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// The muxer writes through our own descriptor: the temporary file was made
// exclusively and is never opened again by name.
int writeToDescriptor(void* opaque, std::uint8_t* data, int size)
{
    int descriptor = *static_cast<int*>(opaque);
    int done = 0;
    while (done < size) {
        ssize_t written = ::write(descriptor, data + done, static_cast<std::size_t>(size - done));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return AVERROR(errno);
        }
        done += static_cast<int>(written);
    }
    return size;
}

std::int64_t seekDescriptor(void* opaque, std::int64_t offset, int whence)
{
    int descriptor = *static_cast<int*>(opaque);
    if (whence == AVSEEK_SIZE) {
        off_t here = ::lseek(descriptor, 0, SEEK_CUR);
        off_t end = ::lseek(descriptor, 0, SEEK_END);
        ::lseek(descriptor, here, SEEK_SET);
        return end;
    }
    off_t position = ::lseek(descriptor, offset, whence & ~AVSEEK_FORCE);
    return position < 0 ? AVERROR(errno) : position;
}

struct Encoding {
    SNDFILE* source = nullptr;
    int descriptor = -1;
    std::filesystem::path temporary;
    AVFormatContext* output = nullptr;
    AVIOContext* io = nullptr;
    AVCodecContext* encoder = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    bool finished = false;

    ~Encoding()
    {
        if (source)
            sf_close(source);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&encoder);
        if (output)
            avformat_free_context(output);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
        if (descriptor >= 0)
            ::close(descriptor);
        if (!finished && !temporary.empty())
            ::unlink(temporary.c_str());
    }

    // Sends frame (nullptr flushes) and writes every packet that comes out.
    bool encode(AVFrame* input, AVStream* stream, std::string& error)
    {
        int status = avcodec_send_frame(encoder, input);
        if (status < 0) {
            error = "AAC encoding failed: " + describe(status);
            return false;
        }
        for (;;) {
            status = avcodec_receive_packet(encoder, packet);
            if (status == AVERROR(EAGAIN) || status == AVERROR_EOF)
                return true;
            if (status < 0) {
                error = "AAC encoding failed: " + describe(status);
                return false;
            }
            av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            status = av_interleaved_write_frame(output, packet);
            if (status < 0) {
                error = "Writing the compressed file failed: " + describe(status);
                return false;
            }
        }
    }
};

// rename(2) that fails with EEXIST rather than replace; link(2) where the
// file system has no RENAME_NOREPLACE (it never replaces either).
bool renameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    if (::link(from.c_str(), to.c_str()) != 0)
        return false;
    ::unlink(from.c_str());
    return true;
}

} // namespace

bool M4AFileWriter::write(const std::filesystem::path& source, const std::filesystem::path& destination,
                          std::string& error, const std::atomic<bool>* stop)
{
    // FFmpeg's own notes (the encoder's statistics, muxer hints) are not the
    // program's output; errors reach the caller through `error`.
    static std::once_flag quietLog;
    std::call_once(quietLog, [] { av_log_set_level(AV_LOG_FATAL); });

    Encoding encoding;
    SF_INFO info{};
    encoding.source = sf_open(source.c_str(), SFM_READ, &info);
    if (!encoding.source) {
        error = "Cannot open " + source.string() + ": " + sf_strerror(nullptr);
        return false;
    }
    if (info.channels < 1 || info.channels > 8 || info.samplerate < 8000 || info.samplerate > 96000) {
        error = "The AAC encoder cannot take " + std::to_string(info.channels) + " channels at " +
                std::to_string(info.samplerate) + " Hz";
        return false;
    }

    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) {
        error = "No AAC encoder";
        return false;
    }
    encoding.descriptor = createTemporaryBeside(destination, encoding.temporary, error);
    if (encoding.descriptor < 0)
        return false;

    int status = avformat_alloc_output_context2(&encoding.output, nullptr, "ipod", nullptr);
    if (status < 0 || !encoding.output) {
        error = "No MPEG-4 audio muxer: " + describe(status);
        return false;
    }
    constexpr int ioBufferSize = 1 << 16;
    auto* ioBuffer = static_cast<unsigned char*>(av_malloc(ioBufferSize));
    encoding.io = avio_alloc_context(ioBuffer, ioBufferSize, 1, &encoding.descriptor, nullptr, &writeToDescriptor,
                                     &seekDescriptor);
    if (!encoding.io) {
        av_free(ioBuffer);
        error = "Out of memory";
        return false;
    }
    encoding.output->pb = encoding.io;
    // The muxer checks the name's extension; the bytes go through our descriptor.
    encoding.output->url = av_strdup(destination.c_str());
    encoding.output->flags |= AVFMT_FLAG_CUSTOM_IO;

    AVStream* stream = avformat_new_stream(encoding.output, nullptr);
    encoding.encoder = avcodec_alloc_context3(codec);
    if (!stream || !encoding.encoder) {
        error = "Out of memory";
        return false;
    }
    encoding.encoder->sample_rate = info.samplerate;
    av_channel_layout_default(&encoding.encoder->ch_layout, info.channels);
    encoding.encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
    encoding.encoder->bit_rate = std::min<std::int64_t>(bitRate, 128000 * std::int64_t{info.channels});
    encoding.encoder->time_base = AVRational{1, info.samplerate};
    if (encoding.output->oformat->flags & AVFMT_GLOBALHEADER)
        encoding.encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* encoderOptions = nullptr;
    av_dict_set(&encoderOptions, "aac_coder", std::getenv("M4A_CODER") ? std::getenv("M4A_CODER") : "twoloop", 0);
    status = avcodec_open2(encoding.encoder, codec, &encoderOptions);
    av_dict_free(&encoderOptions);
    if (status < 0) {
        error = "Cannot start the AAC encoder: " + describe(status);
        return false;
    }
    avcodec_parameters_from_context(stream->codecpar, encoding.encoder);
    stream->time_base = encoding.encoder->time_base;
    // The edit list tells decoders to drop the encoder's priming frames.
    AVDictionary* muxerOptions = nullptr;
    av_dict_set(&muxerOptions, "use_editlist", "1", 0);
    status = avformat_write_header(encoding.output, &muxerOptions);
    av_dict_free(&muxerOptions);
    if (status < 0) {
        error = "Cannot write the compressed file: " + describe(status);
        return false;
    }

    encoding.frame = av_frame_alloc();
    encoding.packet = av_packet_alloc();
    if (!encoding.frame || !encoding.packet) {
        error = "Out of memory";
        return false;
    }
    const int frameSize = encoding.encoder->frame_size > 0 ? encoding.encoder->frame_size : 1024;
    std::vector<float> interleaved(static_cast<std::size_t>(frameSize) * info.channels);
    std::int64_t position = 0;
    for (;;) {
        if (stop && stop->load(std::memory_order_relaxed)) {
            error = "The compression was stopped";
            return false;
        }
        sf_count_t count = sf_readf_float(encoding.source, interleaved.data(), frameSize);
        if (count <= 0)
            break;
        AVFrame* frame = encoding.frame;
        av_frame_unref(frame);
        frame->format = AV_SAMPLE_FMT_FLTP;
        frame->sample_rate = info.samplerate;
        frame->nb_samples = static_cast<int>(count);
        av_channel_layout_copy(&frame->ch_layout, &encoding.encoder->ch_layout);
        status = av_frame_get_buffer(frame, 0);
        if (status < 0) {
            error = "Out of memory";
            return false;
        }
        for (int c = 0; c < info.channels; ++c) {
            auto* plane = reinterpret_cast<float*>(frame->extended_data[c]);
            for (sf_count_t i = 0; i < count; ++i)
                plane[i] = interleaved[static_cast<std::size_t>(i) * info.channels + c];
        }
        frame->pts = position;
        position += count;
        if (!encoding.encode(frame, stream, error))
            return false;
    }
    if (sf_error(encoding.source) != SF_ERR_NO_ERROR) {
        error = "Reading " + source.string() + " failed: " + sf_strerror(encoding.source);
        return false;
    }
    if (!encoding.encode(nullptr, stream, error))
        return false;
    status = av_write_trailer(encoding.output);
    avio_flush(encoding.io);
    if (status < 0 || encoding.io->error < 0) {
        error = "Cannot finish the compressed file: " + describe(status < 0 ? status : encoding.io->error);
        return false;
    }
    if (::fsync(encoding.descriptor) != 0 || ::close(encoding.descriptor) != 0) {
        encoding.descriptor = -1;
        error = "Cannot finish the compressed file: " + std::string(std::strerror(errno));
        return false;
    }
    encoding.descriptor = -1;
    // Never over another file: an earlier export of the same name stays.
    if (!renameWithoutReplacing(encoding.temporary, destination)) {
        error = "Cannot move the compressed file into place: " + std::string(std::strerror(errno));
        return false;
    }
    encoding.finished = true;
    return true;
}

} // namespace tactivo::platform
