#pragma once

#include <rtmidi_c.h>

#include <string>

namespace tactivo::platform {

// RtMidi's C calls, looked up in its library the first time a MIDI system is
// opened. Nothing links it: it pulls in ALSA and JACK, which a process that
// never lists a MIDI port does not need.
#define TACTIVO_RTMIDI_CALLS(X)                                                                                        \
    X(rtmidi_in_create)                                                                                                \
    X(rtmidi_in_free)                                                                                                  \
    X(rtmidi_in_get_current_api)                                                                                       \
    X(rtmidi_in_set_callback)                                                                                          \
    X(rtmidi_in_cancel_callback)                                                                                       \
    X(rtmidi_out_create)                                                                                               \
    X(rtmidi_out_free)                                                                                                 \
    X(rtmidi_out_send_message)                                                                                         \
    X(rtmidi_get_port_count)                                                                                           \
    X(rtmidi_get_port_name)                                                                                            \
    X(rtmidi_open_port)                                                                                                \
    X(rtmidi_open_virtual_port)                                                                                        \
    X(rtmidi_close_port)

struct RtMidiLibrary {
    // The 5.x ABI the C header was written for.
    static constexpr const char* defaultName = "librtmidi.so.6";

    // The library of that name, opened on the first call for it and kept for
    // the life of the process. When it cannot be opened or lacks a call,
    // loaded() is false, no call is set and error() says why.
    static const RtMidiLibrary& named(const std::string& name = defaultName);

    bool loaded() const { return error_.empty(); }
    const std::string& error() const { return error_; }

#define TACTIVO_RTMIDI_POINTER(name) decltype(&::name) name = nullptr;
    TACTIVO_RTMIDI_CALLS(TACTIVO_RTMIDI_POINTER)
#undef TACTIVO_RTMIDI_POINTER

private:
    explicit RtMidiLibrary(const std::string& name);

    std::string error_;
};

} // namespace tactivo::platform
