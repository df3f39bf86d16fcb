#pragma once

#include <rtaudio_c.h>

#include <string>

namespace tactivo::platform {

// RtAudio's C calls, looked up in its library the first time a sound device
// is opened. Nothing links it: it pulls in PulseAudio, JACK, ALSA and their
// own dependencies (some twenty-five libraries), which an export or a start
// on the null device never uses.
#define TACTIVO_RTAUDIO_CALLS(X)                                                                                       \
    X(rtaudio_version)                                                                                                 \
    X(rtaudio_get_num_compiled_apis)                                                                                   \
    X(rtaudio_compiled_api)                                                                                            \
    X(rtaudio_error)                                                                                                   \
    X(rtaudio_error_type)                                                                                              \
    X(rtaudio_create)                                                                                                  \
    X(rtaudio_destroy)                                                                                                 \
    X(rtaudio_current_api)                                                                                             \
    X(rtaudio_device_count)                                                                                            \
    X(rtaudio_get_device_info)                                                                                         \
    X(rtaudio_get_default_output_device)                                                                               \
    X(rtaudio_get_default_input_device)                                                                                \
    X(rtaudio_open_stream)                                                                                             \
    X(rtaudio_close_stream)                                                                                            \
    X(rtaudio_start_stream)                                                                                            \
    X(rtaudio_stop_stream)                                                                                             \
    X(rtaudio_is_stream_open)                                                                                          \
    X(rtaudio_is_stream_running)                                                                                       \
    X(rtaudio_get_stream_latency)                                                                                      \
    X(rtaudio_get_stream_sample_rate)                                                                                  \
    X(rtaudio_show_warnings)

struct RtAudioLibrary {
    // The 5.x ABI the C header was written for.
    static constexpr const char* defaultName = "librtaudio.so.6";

    // The library of that name, opened on the first call for it and kept for
    // the life of the process. When it cannot be opened or lacks a call,
    // loaded() is false, no call is set and error() says why.
    static const RtAudioLibrary& named(const std::string& name = defaultName);

    bool loaded() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    // A symbol of the library or of one it loaded (libasound's, say); null
    // when absent or when the library is not loaded.
    void* find(const char* symbol) const;

    // Frees an instance with its handle: 5.x's rtaudio_destroy frees the
    // RtAudio object but not the handle around it.
    void destroy(rtaudio_t audio) const;

#define TACTIVO_RTAUDIO_POINTER(name) decltype(&::name) name = nullptr;
    TACTIVO_RTAUDIO_CALLS(TACTIVO_RTAUDIO_POINTER)
#undef TACTIVO_RTAUDIO_POINTER

private:
    explicit RtAudioLibrary(const std::string& name);

    void* handle_ = nullptr;
    bool freesHandle_ = false;
    std::string error_;
};

} // namespace tactivo::platform
