/*
 * Holds libjack's client entry points as function pointers filled in while the struct is
 * constructed: the library is opened first and each symbol is then looked up in it, so a library
 * that cannot be opened, or a missing symbol, leaves that pointer null. hasInputCalls checks the
 * subset an input client needs and complete checks all of them, so callers test one of these
 * before calling through a pointer. shared() gives one instance per process, built on first use.
 */
#pragma once

// libjack's client calls, looked up at run time: nothing links it, and it is
// opened when the first JACK input is made.

#include <jack/jack.h>
#include <jack/midiport.h>

#include <dlfcn.h>

namespace tactivo::platform {

struct JackLibrary {
    // Declared first, so it is initialised before the pointers whose initialisers call find.
    void* library = ::dlopen("libjack.so.0", RTLD_NOW | RTLD_LOCAL);
    template <typename Function> Function* find(const char* name)
    {
        // A null handle makes every lookup null instead of passing it to dlsym.
        return library ? reinterpret_cast<Function*>(::dlsym(library, name)) : nullptr;
    }
    // Typed from the jack headers' own declarations, so every call through a pointer is checked
    // against those signatures.
    decltype(&jack_client_open) clientOpen = find<decltype(jack_client_open)>("jack_client_open");
    decltype(&jack_client_close) clientClose = find<decltype(jack_client_close)>("jack_client_close");
    decltype(&jack_port_register) portRegister = find<decltype(jack_port_register)>("jack_port_register");
    decltype(&jack_port_name) portName = find<decltype(jack_port_name)>("jack_port_name");
    decltype(&jack_port_get_buffer) portBuffer = find<decltype(jack_port_get_buffer)>("jack_port_get_buffer");
    decltype(&jack_set_process_callback) setProcess =
        find<decltype(jack_set_process_callback)>("jack_set_process_callback");
    decltype(&jack_activate) activate = find<decltype(jack_activate)>("jack_activate");
    decltype(&jack_deactivate) deactivate = find<decltype(jack_deactivate)>("jack_deactivate");
    decltype(&jack_connect) connect = find<decltype(jack_connect)>("jack_connect");
    decltype(&jack_get_ports) ports = find<decltype(jack_get_ports)>("jack_get_ports");
    decltype(&jack_free) free = find<decltype(jack_free)>("jack_free");
    decltype(&jack_get_sample_rate) sampleRate = find<decltype(jack_get_sample_rate)>("jack_get_sample_rate");
    decltype(&jack_last_frame_time) lastFrameTime = find<decltype(jack_last_frame_time)>("jack_last_frame_time");
    decltype(&jack_frame_time) frameTime = find<decltype(jack_frame_time)>("jack_frame_time");
    decltype(&jack_midi_get_event_count) eventCount =
        find<decltype(jack_midi_get_event_count)>("jack_midi_get_event_count");
    decltype(&jack_midi_event_get) eventGet = find<decltype(jack_midi_event_get)>("jack_midi_event_get");
    decltype(&jack_midi_clear_buffer) clearBuffer = find<decltype(jack_midi_clear_buffer)>("jack_midi_clear_buffer");
    decltype(&jack_midi_event_write) eventWrite = find<decltype(jack_midi_event_write)>("jack_midi_event_write");
    decltype(&jack_port_connected) portConnected = find<decltype(jack_port_connected)>("jack_port_connected");
    decltype(&jack_set_xrun_callback) setXrun = find<decltype(jack_set_xrun_callback)>("jack_set_xrun_callback");

    // What a MIDI input port's client calls.
    bool hasInputCalls() const
    {
        return clientOpen && clientClose && portRegister && portName && portBuffer && setProcess && activate &&
               deactivate && connect && eventCount && eventGet;
    }

    bool complete() const
    {
        return hasInputCalls() && ports && free && sampleRate && lastFrameTime && frameTime && clearBuffer &&
               eventWrite && portConnected && setXrun;
    }

    // One lookup for the process.
    static JackLibrary& shared()
    {
        // A function-local static: dlopen and all lookups run once, on the first call, and
        // concurrent first callers wait for that one construction.
        static JackLibrary calls;
        return calls;
    }
};

} // namespace tactivo::platform
