/*
 * Declares FFmpegLibrary, a set of function pointers to FFmpeg calls filled at run time, and two
 * X-macro lists naming those calls. Each list is expanded with different macros: once to declare a
 * pointer typed after the real function, once to look it up by name, and once to null it after a
 * failure. Adding a name to a list is therefore enough to declare, load and clear it. The FFmpeg
 * headers are included for types and declarations; callers reach the functions through resampler()
 * or codecs() and check loaded() before calling any pointer.
 */
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <string>

namespace tactivo::platform {

// FFmpeg's calls, looked up in its libraries the first time a file needs a
// decoder, an encoder or a resampler. Nothing links them: libavcodec alone
// pulls in some ninety libraries, and a start that plays the built-in sounds
// at their own rate needs none of them.
#define TACTIVO_FFMPEG_RESAMPLER_CALLS(X)                                                                              \
    X(av_channel_layout_default)                                                                                       \
    X(av_channel_layout_uninit)                                                                                        \
    X(av_strerror)                                                                                                     \
    X(swr_alloc_set_opts2)                                                                                             \
    X(swr_set_matrix)                                                                                                  \
    X(swr_init)                                                                                                        \
    X(swr_free)                                                                                                        \
    X(swr_convert)                                                                                                     \
    X(swr_get_out_samples)

// Loaded only by the codecs instance; each name must be found in one of its four libraries at the
// header's major versions, or codecs() fails as a whole.
#define TACTIVO_FFMPEG_CODEC_CALLS(X)                                                                                  \
    X(av_log_set_level)                                                                                                \
    X(av_malloc)                                                                                                       \
    X(av_free)                                                                                                         \
    X(av_freep)                                                                                                        \
    X(av_strdup)                                                                                                       \
    X(av_dict_set)                                                                                                     \
    X(av_dict_free)                                                                                                    \
    X(av_channel_layout_copy)                                                                                          \
    X(av_get_packed_sample_fmt)                                                                                        \
    X(av_sample_fmt_is_planar)                                                                                         \
    X(av_frame_alloc)                                                                                                  \
    X(av_frame_free)                                                                                                   \
    X(av_frame_unref)                                                                                                  \
    X(av_frame_get_buffer)                                                                                             \
    X(av_packet_alloc)                                                                                                 \
    X(av_packet_free)                                                                                                  \
    X(av_packet_unref)                                                                                                 \
    X(av_packet_rescale_ts)                                                                                            \
    X(avcodec_find_encoder)                                                                                            \
    X(avcodec_find_encoder_by_name)                                                                                    \
    X(avcodec_alloc_context3)                                                                                          \
    X(avcodec_free_context)                                                                                            \
    X(avcodec_open2)                                                                                                   \
    X(avcodec_parameters_to_context)                                                                                   \
    X(avcodec_parameters_from_context)                                                                                 \
    X(avcodec_send_packet)                                                                                             \
    X(avcodec_receive_frame)                                                                                           \
    X(avcodec_send_frame)                                                                                              \
    X(avcodec_receive_packet)                                                                                          \
    X(avformat_open_input)                                                                                             \
    X(avformat_close_input)                                                                                            \
    X(avformat_find_stream_info)                                                                                       \
    X(av_find_best_stream)                                                                                             \
    X(av_read_frame)                                                                                                   \
    X(avformat_alloc_output_context2)                                                                                  \
    X(avformat_free_context)                                                                                           \
    X(avformat_new_stream)                                                                                             \
    X(avformat_write_header)                                                                                           \
    X(av_interleaved_write_frame)                                                                                      \
    X(av_write_trailer)                                                                                                \
    X(avio_alloc_context)                                                                                              \
    X(avio_context_free)                                                                                               \
    X(avio_flush)                                                                                                      \
    X(avio_open)                                                                                                       \
    X(avio_closep)

// Built only through its two accessors, each returning one static instance; codec calls are set
// only on codecs().
struct FFmpegLibrary {
    // libswresample and libavutil alone: what a rate conversion needs. Only
    // the resampler's calls are set.
    static const FFmpegLibrary& resampler();
    // Every FFmpeg library: containers, codecs and the resampler; every call is set.
    static const FFmpegLibrary& codecs();

    // Each opened on the first call for it and kept for the life of the
    // process. When a library cannot be opened or lacks a call, loaded() is
    // false, no call is set and error() says why, for the action that needed it.
    bool loaded() const { return error_.empty(); }
    // Empty exactly when loading succeeded; otherwise the first failure, either dlerror's message
    // for a library or the name of a missing call.
    const std::string& error() const { return error_; }

// Each name becomes a member of the same name, such as swr_init, typed as a pointer to that
// function, so a call like lib.swr_init(...) is checked against the real signature.
#define TACTIVO_FFMPEG_POINTER(name) decltype(&::name) name = nullptr;
    TACTIVO_FFMPEG_RESAMPLER_CALLS(TACTIVO_FFMPEG_POINTER)
    TACTIVO_FFMPEG_CODEC_CALLS(TACTIVO_FFMPEG_POINTER)
#undef TACTIVO_FFMPEG_POINTER

private:
    // Private, so the two accessors hold the only instances; withCodecs adds libavcodec,
    // libavformat and the codec calls.
    explicit FFmpegLibrary(bool withCodecs);

    // Set only in the constructor, and the instances are const, so loaded() and error() read a
    // value that does not change afterwards.
    std::string error_;
};

} // namespace tactivo::platform
