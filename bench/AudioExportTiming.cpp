// Audio export timing, both printed as wall-clock figures:
// (a) 20 minutes of the default metronome (120 bpm, 4/4) rendered to the
//     uncompressed CAF, timed in the same run as `klick -W out.wav 600 4/4 120`
//     (the same 20 minutes written to WAV by a JACK metronome; Debian package
//     klick, install it with apt-get to get the ratio): "export vs klick".
// (b) a 10-minute export to .m4a through the program's bridge: seconds.

#include "core/engine/GlobalSampleRate.h"
#include "core/engine/MetronomeAudioEngine.h"
#include "core/engine/MetronomeToEngineBridge.h"
#include "core/engine/SubdivisionManager.h"
#include "core/midi/MIDIBridge.h"
#include "core/model/Metronome.h"
#include "core/storage/MetronomeFileSystemInterface.h"
#include "platform/audio/AudioEngine.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/NullAudioDevice.h"
#include "platform/foundation/ConsoleCapture.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainRunner.h"
#include "platform/midi/CaptureMIDIBackend.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace tactivo;

namespace {

constexpr double sampleRate = 44100.0;

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs klick in `folder`; its wall-clock seconds, or a negative number when
// it cannot be run.
double timeKlick(const std::filesystem::path& folder)
{
    auto output = folder / "klick.wav";
    auto start = std::chrono::steady_clock::now();
    std::fflush(stdout);
    pid_t child = ::fork();
    if (child == 0) {
        if (std::FILE* quiet = std::freopen("/dev/null", "w", stdout))
            (void)quiet;
        ::execlp("klick", "klick", "-W", output.c_str(), "600", "4/4", "120", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1.0;
    double seconds = secondsSince(start);
    return std::filesystem::exists(output) ? seconds : -1.0;
}

void waitForSounds(SubdivisionManager& manager)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto loaded = [&] {
        for (const auto& subdivision : manager.currentMetronome.get().subdivisions) {
            auto buffers = manager.pcmBuffers(subdivision.subdivisionID);
            if (!buffers || buffers->empty())
                return false;
            for (const auto& buffer : *buffers)
                if (!buffer)
                    return false;
        }
        return true;
    };
    while (!loaded() && std::chrono::steady_clock::now() < until) {
        platform::DispatchQueue::mainRunner()->runDue();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace

int main(int, char** argv)
{
    char folderPattern[] = "/tmp/tactivo-export-bench-XXXXXX";
    if (!::mkdtemp(folderPattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    std::filesystem::path folder = folderPattern;
    ::setenv("TACTIVO_GROUP_CONTAINER", (folder / "group").c_str(), 1);
    if (!std::getenv("TACTIVO_RESOURCES"))
        ::setenv("TACTIVO_RESOURCES", (std::filesystem::absolute(argv[0]).parent_path() / "resources").c_str(), 1);
    platform::DispatchQueue::setMainRunner(nullptr);
    preferredGlobalSampleRate.store(sampleRate);
    setGlobalSampleRate(sampleRate);

    platform::AudioSession session;
    session.setDeviceOpener([](platform::AudioBackend, const platform::AudioDeviceSettings& settings,
                               std::string& error) -> std::shared_ptr<platform::AudioDevice> {
        auto device = std::make_shared<platform::NullAudioDevice>(platform::NullAudioDevice::Options{});
        return device->open(settings, error) ? device : nullptr;
    });
    auto midi =
        std::make_shared<MIDIBridge>(std::make_shared<platform::CaptureMIDIBackend>(), std::chrono::milliseconds(0));
    double exportSeconds = 0.0;
    double withoutSynthSeconds = 0.0;
    double compressedSeconds = 0.0;
    {
        platform::ConsoleCapture quiet;
        MetronomeToEngineBridge bridge(&session, midi);
        SubdivisionManager& manager = bridge.subdivisionManager();
        manager.currentMetronome.set(Metronome::defaultMetronome());
        for (const auto& subdivision : manager.currentMetronome.get().subdivisions)
            manager.loadSound(subdivision, subdivision.sampleName, false);
        waitForSounds(manager);
        MetronomeAudioEngine& engine = bridge.audioEngine();
        engine.initializeAudio(false, false, -1);

        // (a) The render into the CAF alone, as the bridge runs it.
        engine.audioEngine().stop();
        engine.audioEngine().reset();
        manager.setIsExporting(true);
        manager.setupMetronome();
        manager.setIsPlaying(true);
        auto start = std::chrono::steady_clock::now();
        engine.setupAndPerformOfflineRender(20 * 60, -1);
        exportSeconds = secondsSince(start);
        manager.setIsPlaying(false);
        manager.setIsExporting(false);

        // The same render on a graph without the internal synthesizer's node,
        // to show what that node costs.
        {
            MetronomeAudioEngine bare(bridge.sharedSubdivisionManager(), nullptr, &session);
            bare.initializeAudio(false, false, -1);
            bare.audioEngine().stop();
            bare.audioEngine().reset();
            manager.setIsExporting(true);
            manager.setupMetronome();
            manager.setIsPlaying(true);
            start = std::chrono::steady_clock::now();
            bare.setupAndPerformOfflineRender(20 * 60, -1);
            withoutSynthSeconds = secondsSince(start);
            manager.setIsPlaying(false);
            manager.setIsExporting(false);
            engine.initializeAudio(false, false, -1);
        }

        // (b) Ten minutes to .m4a through the bridge.
        start = std::chrono::steady_clock::now();
        bridge.exportAudio(folder / "ten minutes.m4a", 10 * 60, -1, [] {});
        engine.waitForCompressions();
        compressedSeconds = secondsSince(start);
    }
    bool compressed = std::filesystem::exists(folder / "ten minutes.m4a");

    double klickSeconds = timeKlick(folder);
    std::printf("20-minute export to CAF: %.3f s (%.3f s without the internal synthesizer's node)\n", exportSeconds,
                withoutSynthSeconds);
    if (klickSeconds > 0.0) {
        std::printf("klick -W out.wav 600 4/4 120: %.3f s\n", klickSeconds);
        std::printf("export vs klick: %.3f\n", exportSeconds / klickSeconds);
    } else {
        std::printf("export vs klick: klick could not be run (apt-get install klick)\n");
    }
    std::printf("10-minute .m4a export: %.3f s%s\n", compressedSeconds, compressed ? "" : " (no file written)");
    std::printf("(our CAF: 2-channel 32-bit float at %.0f Hz; klick writes 16-bit mono)\n", sampleRate);

    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return 0;
}
