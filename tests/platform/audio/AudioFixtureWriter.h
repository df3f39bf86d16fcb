/*
 * Builds test audio files through the loaded FFmpeg codec library. importKinds lists each
 * container and encoder pairing, fixtureKind looks one up by its test name, and writeAudioFixture
 * encodes float samples into one. Writing follows FFmpeg's order: muxer context, then the encoder
 * opened and its parameters copied to the stream, then the file opened and the header written,
 * then frames sent and packets drained, and finally a flush, the trailer and the frees. Checked
 * steps that fail throw std::runtime_error with the path appended.
 */
#pragma once

// Writes small audio files with FFmpeg's own muxers and encoders, so tests
// make their fixtures in a temporary folder instead of committing binaries.

#include "platform/audio/FFmpegLibrary.h"
#include "tests/support/TemporaryFolder.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace tactivo::testing {

// One container and codec the import reads.
struct AudioFixtureKind {
    const char* name;      // for test output
    const char* muxer;     // FFmpeg muxer
    const char* encoder;   // FFmpeg encoder
    const char* extension; // with the dot
    bool lossless;
};

inline const std::vector<AudioFixtureKind>& importKinds()
{
    // Built once, on the first call. Entries that share a muxer differ in encoder or extension,
    // such as wav with 16-bit and float PCM, or aiff with 16-bit and 24-bit.
    static const std::vector<AudioFixtureKind> kinds = {
        {"wav", "wav", "pcm_s16le", ".wav", true},    {"wav float", "wav", "pcm_f32le", ".wav", true},
        {"aiff", "aiff", "pcm_s16be", ".aiff", true}, {"aif", "aiff", "pcm_s24be", ".aif", true},
        {"caf", "caf", "pcm_s16le", ".caf", true},    {"mp3", "mp3", "libmp3lame", ".mp3", false},
        {"m4a", "ipod", "aac", ".m4a", false},        {"mp4", "mp4", "aac", ".mp4", false},
    };
    return kinds;
}

// channels[c][i] is the sample of channel c at frame i, in -1 ... 1.
inline void writeAudioFixture(const std::filesystem::path& path, const AudioFixtureKind& kind,
                              const std::vector<std::vector<float>>& channels, int sampleRate)
{
    // fail never returns, so code after a fail call never goes on with a null pointer. Each
    // message ends with the path, so a failing test shows which fixture broke.
    auto fail = [&](const std::string& what) { throw std::runtime_error(what + " for " + path.string()); };
    const platform::FFmpegLibrary& ff = platform::FFmpegLibrary::codecs();
    // The codecs library can be absent at run time, and its own error text is reported then.
    if (!ff.loaded())
        fail(ff.error());
    const int channelCount = static_cast<int>(channels.size());
    // The frame count comes from channel 0 only, so every other channel must hold at least as many
    // samples.
    const std::size_t frames = channels.empty() ? 0 : channels[0].size();

    AVFormatContext* output = nullptr;
    // The muxer is chosen by name, not guessed from the path, so .aif and .m4a go to aiff and ipod
    // as the table says.
    if (ff.avformat_alloc_output_context2(&output, nullptr, kind.muxer, path.c_str()) < 0 || !output)
        fail("no muxer");
    const AVCodec* codec = ff.avcodec_find_encoder_by_name(kind.encoder);
    if (!codec)
        fail(std::string("no encoder ") + kind.encoder);
    AVStream* stream = ff.avformat_new_stream(output, nullptr);
    AVCodecContext* context = ff.avcodec_alloc_context3(codec);
    context->sample_rate = sampleRate;
    ff.av_channel_layout_default(&context->ch_layout, channelCount);
    // Takes the encoder's first listed sample format, which the packing switch below must handle.
    // An encoder that lists none gets S16.
    context->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    context->bit_rate = 192000;
    // One tick per sample, so a frame's pts is simply the index of its first sample.
    context->time_base = AVRational{1, sampleRate};
    // Containers that want codec setup in the stream header need this flag, and it must be set
    // before avcodec_open2.
    if (output->oformat->flags & AVFMT_GLOBALHEADER)
        context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (ff.avcodec_open2(context, codec, nullptr) < 0)
        fail("cannot open encoder");
    // Copied after opening, so the stream gets the encoder's final parameters.
    ff.avcodec_parameters_from_context(stream->codecpar, context);
    stream->time_base = context->time_base;
    if (ff.avio_open(&output->pb, path.c_str(), AVIO_FLAG_WRITE) < 0)
        fail("cannot open output");
    if (ff.avformat_write_header(output, nullptr) < 0)
        fail("cannot write header");

    AVPacket* packet = ff.av_packet_alloc();
    // Pulls every packet the encoder has ready until receive reports that it needs input or is
    // drained. Timestamps are rescaled because the muxer may change the stream's time base while
    // it writes the header.
    auto drain = [&]() {
        while (ff.avcodec_receive_packet(context, packet) == 0) {
            ff.av_packet_rescale_ts(packet, context->time_base, stream->time_base);
            packet->stream_index = stream->index;
            ff.av_interleaved_write_frame(output, packet);
        }
    };

    // Encoders that report no fixed frame size get 1024. For example, 10000 frames with a
    // 1024-frame encoder go out as nine full frames and a last one of 784.
    const int frameSize = context->frame_size > 0 ? context->frame_size : 1024;
    AVFrame* frame = ff.av_frame_alloc();
    const AVSampleFormat format = context->sample_fmt;
    const bool planar = ff.av_sample_fmt_is_planar(format) != 0;
    // packed drops the planar variant, so one switch covers S16 and S16P alike.
    const AVSampleFormat packed = ff.av_get_packed_sample_fmt(format);
    for (std::size_t start = 0; start < frames; start += static_cast<std::size_t>(frameSize)) {
        const int count = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(frameSize), frames - start));
        frame->nb_samples = count;
        frame->format = format;
        frame->sample_rate = sampleRate;
        // Set on every pass because av_frame_unref below resets the frame's fields along with its
        // buffers.
        ff.av_channel_layout_copy(&frame->ch_layout, &context->ch_layout);
        frame->pts = static_cast<std::int64_t>(start);
        if (ff.av_frame_get_buffer(frame, 0) < 0)
            fail("no frame buffer");
        for (int c = 0; c < channelCount; ++c) {
            for (int i = 0; i < count; ++i) {
                const float value = channels[static_cast<std::size_t>(c)][start + static_cast<std::size_t>(i)];
                // Planar formats keep one buffer per channel, indexed by frame. Packed formats
                // interleave, so in stereo frame 3 of channel 1 lands at 3*2+1 = 7.
                const std::size_t index =
                    planar ? static_cast<std::size_t>(i) : static_cast<std::size_t>(i * channelCount + c);
                std::uint8_t* data = frame->extended_data[planar ? c : 0];
                switch (packed) {
                case AV_SAMPLE_FMT_S16:
                    // Inputs must stay within -1 ... 1, since nothing clamps them before the cast.
                    reinterpret_cast<std::int16_t*>(data)[index] = static_cast<std::int16_t>(value * 32767.0f);
                    break;
                case AV_SAMPLE_FMT_S32:
                    reinterpret_cast<std::int32_t*>(data)[index] =
                        static_cast<std::int32_t>(static_cast<double>(value) * 2147483647.0);
                    break;
                case AV_SAMPLE_FMT_FLT:
                    reinterpret_cast<float*>(data)[index] = value;
                    break;
                default:
                    fail("unexpected sample format");
                }
            }
        }
        if (ff.avcodec_send_frame(context, frame) < 0)
            fail("cannot encode");
        ff.av_frame_unref(frame);
        drain();
    }
    // A null frame starts draining, and the last drain collects the packets the encoder still
    // holds before the trailer is written.
    ff.avcodec_send_frame(context, nullptr);
    drain();
    ff.av_write_trailer(output);
    ff.av_frame_free(&frame);
    ff.av_packet_free(&packet);
    ff.avcodec_free_context(&context);
    // The pb opened by avio_open is closed on its own before the context is freed.
    ff.avio_closep(&output->pb);
    ff.avformat_free_context(output);
}

// Searches by the test-facing name, not the extension. An unknown name throws instead of falling
// back to some kind.
inline const AudioFixtureKind& fixtureKind(const std::string& name)
{
    for (const AudioFixtureKind& kind : importKinds())
        if (name == kind.name)
            return kind;
    throw std::runtime_error("unknown fixture kind " + name);
}

} // namespace tactivo::testing
