#include "platform/audio/RtAudioDevice.h"

#include "tests/support/TemporaryFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <dlfcn.h>
#include <fcntl.h>
#include <fstream>
#include <pthread.h>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tactivo::platform {
namespace {

using testing::TemporaryFolder;

// Standard error of this process goes to a file while alive.
class StandardErrorCapture {
public:
    explicit StandardErrorCapture(const std::filesystem::path& path) : path_(path)
    {
        std::fflush(stderr);
        saved_ = ::dup(2);
        int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(file, 2);
        ::close(file);
    }
    ~StandardErrorCapture() { restore(); }
    std::string restore()
    {
        if (saved_ >= 0) {
            std::fflush(stderr);
            ::dup2(saved_, 2);
            ::close(saved_);
            saved_ = -1;
        }
        std::ifstream file(path_);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

private:
    std::filesystem::path path_;
    int saved_ = -1;
};

bool rtAudioLibraryMapped()
{
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find("librtaudio") != std::string::npos)
            return true;
    return false;
}

// First in this file: a device opened before it would have loaded the library.
TEST(RtAudioDevice, TheLibraryIsOpenedByTheFirstOpenNotAtStart)
{
    RtAudioDevice device(AudioBackend::alsa);
    EXPECT_FALSE(rtAudioLibraryMapped()) << "loaded before any device was opened";
    std::string error;
    // Without a sound card the open fails, but only after loading RtAudio.
    if (device.open({48000, 512, 0, 2}, error))
        device.close();
    EXPECT_TRUE(rtAudioLibraryMapped());
}

TEST(RtAudioDevice, AlsaProbingWritesNothingToStandardError)
{
    TemporaryFolder folder;
    StandardErrorCapture capture(folder / "stderr.txt");
    {
        RtAudioDevice device(AudioBackend::alsa);
        std::string error;
        // On a machine without a sound card the open fails; either way libasound must stay quiet.
        if (device.open({48000, 512, 0, 2}, error))
            device.close();
        else
            EXPECT_FALSE(error.empty());
    }
    std::string written = capture.restore();
    EXPECT_EQ(written.find("ALSA lib"), std::string::npos) << written;
}

TEST(RtAudioDevice, AMissingOrForeignLibraryFailsTheOpenAndSaysWhy)
{
    struct Case {
        const char* library;
        const char* said;
    };
    for (const Case& check : {Case{"libtactivo-no-such-rtaudio.so.6", "libtactivo-no-such-rtaudio.so.6"},
                              Case{"libm.so.6", "libm.so.6 has no rtaudio_version"}}) {
        SCOPED_TRACE(check.library);
        RtAudioDevice device(AudioBackend::alsa, check.library);
        std::string error;
        EXPECT_FALSE(device.open({48000, 512, 0, 2}, error));
        EXPECT_FALSE(device.isOpen());
        EXPECT_THAT(error, ::testing::AllOf(::testing::HasSubstr("RtAudio cannot be loaded"),
                                            ::testing::HasSubstr(check.said)));
    }
}

// libjack's threads are cancelled asynchronously when their client closes.
// RtAudio's shutdown handler closes its client on a thread of its own and
// goes on printing: a cancellation inside that print ended the process, and
// one taken as the handler returned left libjack's locks locked.
TEST(RtAudioDevice, AJackShutdownHandlersThreadIsNotCancelledInTheHandlerOrAfterIt)
{
    struct Run {
        std::atomic<bool> inside{false};
        std::atomic<bool> cancelSent{false};
        std::atomic<bool> handlerEnded{false};
        std::atomic<bool> threadWentOn{false};
    } run;
    const auto handler = [](void* argument) {
        auto& r = *static_cast<Run*>(argument);
        r.inside = true;
        while (!r.cancelSent)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Time for the cancellation to land, as a print's write would give it.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        r.handlerEnded = true;
    };
    struct Arguments {
        Run* run;
        void (*handler)(void*);
    } arguments{&run, handler};
    pthread_t thread;
    ASSERT_EQ(::pthread_create(
                  &thread, nullptr,
                  [](void* argument) -> void* {
                      auto& a = *static_cast<Arguments*>(argument);
                      ::pthread_setcanceltype(PTHREAD_CANCEL_ASYNCHRONOUS, nullptr);
                      RtAudioDevice::runJackShutdownHandler(a.handler, a.run);
                      // A cancellation point, as libjack's way out has.
                      std::this_thread::sleep_for(std::chrono::milliseconds(20));
                      a.run->threadWentOn = true;
                      return nullptr;
                  },
                  &arguments),
              0);
    while (!run.inside)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(::pthread_cancel(thread), 0);
    run.cancelSent = true;
    ASSERT_EQ(::pthread_join(thread, nullptr), 0);
    EXPECT_TRUE(run.handlerEnded);
    EXPECT_TRUE(run.threadWentOn);
}

// RtAudio is loaded on first use and looks its symbols up in the program
// first: ours must be there, or its handlers would run unguarded.
TEST(RtAudioDevice, TheProgramsJackShutdownRegistrationIsTheOneLibrariesFind)
{
    EXPECT_EQ(::dlsym(RTLD_DEFAULT, "jack_on_shutdown"), reinterpret_cast<void*>(&jack_on_shutdown));
}

TEST(DeviceClockWatchdog, AClockThatStandsStillForTheLimitIsAStallOnce)
{
    constexpr std::uint64_t millisecond = 1'000'000;
    struct Look {
        std::uint64_t frames;
        std::uint64_t at; // milliseconds
        bool stalled;
    };
    struct Case {
        const char* name;
        std::vector<Look> looks; // after begin(0, 0)
    };
    const std::vector<Case> cases = {
        {"a device that keeps playing",
         {{256, 100, false}, {512, 1900, false}, {768, 3800, false}, {1024, 5700, false}}},
        {"one that never plays its first cycle", {{0, 1999, false}, {0, 2000, true}, {0, 2100, false}}},
        {"one that stops after playing",
         {{512, 100, false}, {512, 2099, false}, {512, 2100, true}, {512, 9000, false}}},
        {"a pause shorter than the limit",
         {{512, 100, false}, {512, 2000, false}, {1024, 2050, false}, {1024, 4000, false}}},
        {"a pause as long as the limit after a shorter one",
         {{512, 100, false}, {512, 2000, false}, {1024, 2050, false}, {1024, 4050, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceClockWatchdog watchdog(2000 * millisecond);
        watchdog.begin(0, 0);
        for (const Look& look : c.looks)
            EXPECT_EQ(watchdog.stalled(look.frames, look.at * millisecond), look.stalled) << "at " << look.at << " ms";
    }

    // Watching again (a new run) can report again.
    DeviceClockWatchdog watchdog(2000 * millisecond);
    watchdog.begin(0, 0);
    EXPECT_TRUE(watchdog.stalled(0, 2000 * millisecond));
    watchdog.begin(0, 3000 * millisecond);
    EXPECT_FALSE(watchdog.stalled(0, 4999 * millisecond));
    EXPECT_TRUE(watchdog.stalled(0, 5000 * millisecond));
}

} // namespace
} // namespace tactivo::platform
