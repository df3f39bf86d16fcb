/*
 * Loads RtAudio's shared library at run time and fills the structure's call pointers by symbol
 * name. Each name is tried once per process and the result is kept, failure included: a failed
 * dlopen or any missing symbol leaves error() set and every pointer null.
 */
#include "platform/audio/RtAudioLibrary.h"

#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>

#include <dlfcn.h>

namespace tactivo::platform {

const RtAudioLibrary& RtAudioLibrary::named(const std::string& name)
{
    static std::mutex mutex;
    // Leaked so that lookups made during static destruction still find it; a failed load is kept
    // too, so its name is never retried.
    static auto* libraries = new std::map<std::string, std::unique_ptr<RtAudioLibrary>>;
    std::lock_guard lock(mutex);
    auto& library = (*libraries)[name];
    if (!library)
        library.reset(new RtAudioLibrary(name));
    return *library;
}

RtAudioLibrary::RtAudioLibrary(const std::string& name)
{
    // Never closed: a lost stream may be kept open until the process ends.
    handle_ = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* reason = ::dlerror();
        error_ = "RtAudio cannot be loaded: " + (reason ? std::string(reason) : name + " cannot be opened");
        return;
    }
    auto lookUp = [this, &name](auto& function, const char* symbol) {
        // After the first missing symbol the rest are skipped, so error_ names only that one.
        if (!error_.empty())
            return;
        if (void* address = ::dlsym(handle_, symbol))
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(address);
        else
            error_ = "RtAudio cannot be loaded: " + name + " has no " + symbol;
    };
#define TACTIVO_RTAUDIO_FIND(name) lookUp(name, #name);
    TACTIVO_RTAUDIO_CALLS(TACTIVO_RTAUDIO_FIND)
#undef TACTIVO_RTAUDIO_FIND
    if (!error_.empty()) {
#define TACTIVO_RTAUDIO_CLEAR(name) name = nullptr;
        // Calls found before the failure are cleared as well, so a failed load has no call set.
        TACTIVO_RTAUDIO_CALLS(TACTIVO_RTAUDIO_CLEAR)
#undef TACTIVO_RTAUDIO_CLEAR
        handle_ = nullptr;
        return;
    }
    const char* version = rtaudio_version();
    // Only a version string starting with "5." makes destroy() free the handle itself.
    freesHandle_ = version && version[0] == '5' && version[1] == '.';
}

void* RtAudioLibrary::find(const char* symbol) const
{
    return handle_ ? ::dlsym(handle_, symbol) : nullptr;
}

void RtAudioLibrary::destroy(rtaudio_t audio) const
{
    if (!audio)
        return;
    rtaudio_destroy(audio);
    // The handle is a plain struct the library made with new.
    if (freesHandle_)
        ::operator delete(static_cast<void*>(audio));
}

} // namespace tactivo::platform
