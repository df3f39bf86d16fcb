#pragma once

#include <fluidsynth.h>

#include <string>

namespace tactivo {

// FluidSynth's calls, looked up in the library the first time a synthesizer
// is made: the library and all it pulls in (SDL, PipeWire, PulseAudio, glib
// and more) stay out of every start that plays no General MIDI. Nothing links
// it directly.
struct FluidSynthLibrary {
    static constexpr const char* defaultName = "libfluidsynth.so.3";

    // Main side: the library of that name, opened on the first call for it and
    // kept for the life of the process. When it cannot be opened, or lacks a
    // call, loaded() is false and error() says why.
    static const FluidSynthLibrary& named(const std::string& name = defaultName);

    bool loaded() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    decltype(&new_fluid_settings) newSettings = nullptr;
    decltype(&delete_fluid_settings) deleteSettings = nullptr;
    decltype(&fluid_settings_setint) settingsSetInt = nullptr;
    decltype(&fluid_settings_setnum) settingsSetNum = nullptr;
    decltype(&fluid_set_log_function) setLogFunction = nullptr;
    decltype(&new_fluid_synth) newSynth = nullptr;
    decltype(&delete_fluid_synth) deleteSynth = nullptr;
    decltype(&fluid_synth_sfload) soundFontLoad = nullptr;
    decltype(&fluid_synth_set_channel_type) setChannelType = nullptr;
    decltype(&fluid_synth_program_select) programSelect = nullptr;
    decltype(&fluid_synth_get_sfont_by_id) soundFontByID = nullptr;
    decltype(&fluid_sfont_get_preset) soundFontPreset = nullptr;
    decltype(&fluid_synth_system_reset) systemReset = nullptr;
    decltype(&fluid_synth_noteon) noteOn = nullptr;
    decltype(&fluid_synth_noteoff) noteOff = nullptr;
    decltype(&fluid_synth_cc) controlChange = nullptr;
    decltype(&fluid_synth_get_active_voice_count) activeVoiceCount = nullptr;
    decltype(&fluid_synth_write_float) writeFloat = nullptr;

private:
    explicit FluidSynthLibrary(const std::string& name);

    std::string error_;
};

} // namespace tactivo
