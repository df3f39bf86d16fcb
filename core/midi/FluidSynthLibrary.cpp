/*
 * Opens a FluidSynth shared library by name at most once per process and resolves each of its
 * calls into the struct's function pointers. A library that fails to open, or lacks a call,
 * records the reason in error_.
 */
#include "core/midi/FluidSynthLibrary.h"

#include <map>
#include <memory>
#include <mutex>

#include <dlfcn.h>

namespace tactivo {

const FluidSynthLibrary& FluidSynthLibrary::named(const std::string& name)
{
    // One object per name, kept for the life of the process, so the returned reference never
    // dangles; the mutex makes callers that race on a name share one open.
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<FluidSynthLibrary>> opened;
    std::lock_guard lock(mutex);
    // operator[] inserts an empty pointer for a new name. A name that failed still gets its
    // object, with its error, so later calls return that error and do not retry.
    auto& library = opened[name];
    if (!library)
        library.reset(new FluidSynthLibrary(name));
    return *library;
}

FluidSynthLibrary::FluidSynthLibrary(const std::string& name)
{
    // Never closed: a synthesizer made from it may live until the process ends.
    void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // dlerror may return null; the fixed message then keeps error_ non-empty so loaded() is
        // false.
        const char* reason = ::dlerror();
        error_ = reason ? reason : name + ": cannot be opened";
        return;
    }
    // Casts each dlsym result to the member's own pointer type. Every call is looked up, but only
    // the first missing one is named in error_.
    auto find = [this, handle, &name](auto& function, const char* symbol) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(handle, symbol));
        if (!function && error_.empty())
            error_ = name + " has no " + symbol;
    };
    find(newSettings, "new_fluid_settings");
    find(deleteSettings, "delete_fluid_settings");
    find(settingsSetInt, "fluid_settings_setint");
    find(settingsSetNum, "fluid_settings_setnum");
    find(setLogFunction, "fluid_set_log_function");
    find(newSynth, "new_fluid_synth");
    find(deleteSynth, "delete_fluid_synth");
    find(soundFontLoad, "fluid_synth_sfload");
    find(setChannelType, "fluid_synth_set_channel_type");
    find(programSelect, "fluid_synth_program_select");
    find(soundFontByID, "fluid_synth_get_sfont_by_id");
    find(soundFontPreset, "fluid_sfont_get_preset");
    find(systemReset, "fluid_synth_system_reset");
    find(noteOn, "fluid_synth_noteon");
    find(noteOff, "fluid_synth_noteoff");
    find(controlChange, "fluid_synth_cc");
    find(activeVoiceCount, "fluid_synth_get_active_voice_count");
    find(writeFloat, "fluid_synth_write_float");
}

} // namespace tactivo
