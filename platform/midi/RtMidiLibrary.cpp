/*
 * Loads the RtMidi shared library at run time and turns each of its C calls into a function
 * pointer, keeping one loader per library name for the rest of the process. named() looks the name
 * up in a map behind a mutex and builds the loader on first use. The constructor stops at the
 * first failed dlopen or dlsym, records why in error_, then clears every pointer, so callers check
 * loaded() before using any call.
 */
#include "platform/midi/RtMidiLibrary.h"

#include <map>
#include <memory>
#include <mutex>
#include <type_traits>

#include <dlfcn.h>

namespace tactivo::platform {

const RtMidiLibrary& RtMidiLibrary::named(const std::string& name)
{
    static std::mutex mutex;
    // Allocated and never freed, so the map and every loader it hands out stay valid even for code
    // that runs during static destruction.
    static auto* libraries = new std::map<std::string, std::unique_ptr<RtMidiLibrary>>;
    std::lock_guard lock(mutex);
    auto& library = (*libraries)[name];
    if (!library)
        library.reset(new RtMidiLibrary(name));
    return *library;
}

RtMidiLibrary::RtMidiLibrary(const std::string& name)
{
    // Never closed: a JACK client that stopped answering is kept open until
    // the process ends.
    void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = ::dlerror();
        error_ = "RtMidi cannot be loaded: " + (reason ? std::string(reason) : name + " cannot be opened");
        return;
    }
    // Once one symbol is missing, the remaining lookups are skipped and the first error is the one
    // reported.
    auto lookUp = [this, handle, &name](auto& function, const char* symbol) {
        if (!error_.empty())
            return;
        if (void* address = ::dlsym(handle, symbol))
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(address);
        else
            error_ = "RtMidi cannot be loaded: " + name + " has no " + symbol;
    };
#define TACTIVO_RTMIDI_FIND(name) lookUp(name, #name);
    TACTIVO_RTMIDI_CALLS(TACTIVO_RTMIDI_FIND)
#undef TACTIVO_RTMIDI_FIND
    if (!error_.empty()) {
#define TACTIVO_RTMIDI_CLEAR(name) name = nullptr;
        TACTIVO_RTMIDI_CALLS(TACTIVO_RTMIDI_CLEAR)
#undef TACTIVO_RTMIDI_CLEAR
    }
}

} // namespace tactivo::platform
