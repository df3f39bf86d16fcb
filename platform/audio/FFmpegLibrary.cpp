/*
 * Loads FFmpeg's shared libraries at run time and fills FFmpegLibrary's function pointers through
 * dlsym. Each of the two instances opens libavutil and libswresample, and the codec one also
 * libavcodec and libavformat. Every listed call is then looked up across those handles. The first
 * failure sets error_ and leaves every pointer null.
 */
#include "platform/audio/FFmpegLibrary.h"

#include <type_traits>
#include <vector>

#include <dlfcn.h>

namespace tactivo::platform {

namespace {

// The major versions the headers were written for: another is another ABI.
std::string soname(const char* library, int major)
{
    // E.g. avutil with major 59 gives libavutil.so.59.
    return std::string("lib") + library + ".so." + std::to_string(major);
}

} // namespace

const FFmpegLibrary& FFmpegLibrary::resampler()
{
    // Function-local static: loaded once, thread-safely, on the first call; a failure is kept and
    // not retried.
    static const FFmpegLibrary library(false);
    return library;
}

const FFmpegLibrary& FFmpegLibrary::codecs()
{
    static const FFmpegLibrary library(true);
    return library;
}

FFmpegLibrary::FFmpegLibrary(bool withCodecs)
{
    std::vector<std::string> names = {soname("avutil", LIBAVUTIL_VERSION_MAJOR),
                                      soname("swresample", LIBSWRESAMPLE_VERSION_MAJOR)};
    if (withCodecs) {
        names.push_back(soname("avcodec", LIBAVCODEC_VERSION_MAJOR));
        names.push_back(soname("avformat", LIBAVFORMAT_VERSION_MAJOR));
    }
    std::vector<void*> handles;
    for (const std::string& name : names) {
        // Never closed: what was made from it may live until the process ends.
        void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
        // dlerror can return null, hence the fallback naming the file; handles opened before the
        // failure stay open.
        if (!handle) {
            const char* reason = ::dlerror();
            error_ = "FFmpeg cannot be loaded: " + (reason ? std::string(reason) : name + " cannot be opened");
            return;
        }
        handles.push_back(handle);
    }
    // Searches the handles in opening order and takes the first hit; once error_ is set, later
    // lookups are skipped, so the first missing name is the one reported.
    auto find = [this, &handles](auto& function, const char* symbol) {
        if (!error_.empty())
            return;
        for (void* handle : handles) {
            if (void* address = ::dlsym(handle, symbol)) {
                // The cast target is the member's own type, decltype(&::name), so the pointer
                // carries the header's signature.
                function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(address);
                return;
            }
        }
        error_ = std::string("FFmpeg cannot be loaded: its libraries have no ") + symbol;
    };
#define TACTIVO_FFMPEG_FIND(name) find(name, #name);
    TACTIVO_FFMPEG_RESAMPLER_CALLS(TACTIVO_FFMPEG_FIND)
    if (withCodecs) {
        TACTIVO_FFMPEG_CODEC_CALLS(TACTIVO_FFMPEG_FIND)
    }
#undef TACTIVO_FFMPEG_FIND
    // Clears every pointer, codec ones included, so a partial load leaves no call set.
    if (!error_.empty()) {
#define TACTIVO_FFMPEG_CLEAR(name) name = nullptr;
        TACTIVO_FFMPEG_RESAMPLER_CALLS(TACTIVO_FFMPEG_CLEAR)
        TACTIVO_FFMPEG_CODEC_CALLS(TACTIVO_FFMPEG_CLEAR)
#undef TACTIVO_FFMPEG_CLEAR
    }
}

} // namespace tactivo::platform
