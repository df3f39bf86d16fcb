// Audio export timing, as whole processes, alternating, five counted runs
// each after one warm-up:
// - our 20-minute export of the default metronome (120 bpm, 4/4) to the
//   uncompressed CAF, a process of its own (this program with --export-once);
// - `klick -W out.wav 600 4/4 120` (the same 20 minutes written to WAV by a
//   JACK metronome; Debian package klick);
// - the disk floor: the same number of bytes as our CAF written with one
//   write loop (this program with --write-floor).
// Prints each median, "export vs klick" and "export vs disk floor" (ratios
// of the medians), then a 10-minute export to .m4a through the program's
// bridge, timed once in this process.

#include "core/engine/GlobalSampleRate.h"
#include "core/host/MetronomeAudioEngine.h"
#include "core/host/MetronomeToEngineBridge.h"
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

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <fcntl.h>
#include <sys/wait.h>
#include <vector>
#include <thread>
#include <unistd.h>

using namespace tactivo;

namespace {

constexpr double sampleRate = 44100.0;

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs a program to its end; its wall-clock seconds, or a negative number
// when it cannot be run or fails.
double timeProcess(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::fflush(stdout);
    auto start = std::chrono::steady_clock::now();
    pid_t child = ::fork();
    if (child == 0) {
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, STDOUT_FILENO);
        ::dup2(quiet, STDERR_FILENO);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1.0;
    return secondsSince(start);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The floor: `bytes` written to `path` in blocks the size of the export's
// own writes (32768 stereo float frames), one write loop, then closed.
int writeFloor(const char* path, long long bytes)
{
    std::vector<char> block(std::size_t{32768} * 2 * sizeof(float), 0);
    const int descriptor = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return 1;
    for (long long left = bytes; left > 0;) {
        const auto count = static_cast<std::size_t>(std::min<long long>(left, static_cast<long long>(block.size())));
        const ssize_t written = ::write(descriptor, block.data(), count);
        if (written <= 0)
            return 1;
        left -= written;
    }
    return ::close(descriptor) == 0 ? 0 : 1;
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

// Everything the program needs before it can export: its settings folder,
// the sample rate, a session on the null device and the MIDI bridge.
struct Setup {
    explicit Setup(const std::filesystem::path& folder, const char* argv0)
    {
        ::setenv("TACTIVO_GROUP_CONTAINER", (folder / "group").c_str(), 1);
        if (!std::getenv("TACTIVO_RESOURCES"))
            ::setenv("TACTIVO_RESOURCES", (std::filesystem::absolute(argv0).parent_path() / "resources").c_str(), 1);
        platform::DispatchQueue::setMainRunner(nullptr);
        preferredGlobalSampleRate.store(sampleRate);
        setGlobalSampleRate(sampleRate);
        session.setDeviceOpener([](platform::AudioBackend, const platform::AudioDeviceSettings& settings,
                                   std::string& error) -> std::shared_ptr<platform::AudioDevice> {
            auto device = std::make_shared<platform::NullAudioDevice>(platform::NullAudioDevice::Options{});
            return device->open(settings, error) ? device : nullptr;
        });
    }

    platform::AudioSession session;
    std::shared_ptr<MIDIBridge> midi =
        std::make_shared<MIDIBridge>(std::make_shared<platform::CaptureMIDIBackend>(), std::chrono::milliseconds(0));
};

void prepareDefaultMetronome(MetronomeToEngineBridge& bridge)
{
    SubdivisionManager& manager = bridge.subdivisionManager();
    manager.currentMetronome.set(Metronome::defaultMetronome());
    for (const auto& subdivision : manager.currentMetronome.get().subdivisions)
        manager.loadSound(subdivision, subdivision.sampleName, false);
    waitForSounds(manager);
    bridge.audioEngine().initializeAudio(false, false, -1);
}

// One 20-minute export to the CAF of a prepared bridge, as the bridge renders it.
void exportCaf(MetronomeToEngineBridge& bridge)
{
    SubdivisionManager& manager = bridge.subdivisionManager();
    MetronomeAudioEngine& engine = bridge.audioEngine();
    engine.audioEngine().stop();
    engine.audioEngine().reset();
    manager.setIsExporting(true);
    manager.setupMetronome();
    manager.setIsPlaying(true);
    engine.setupAndPerformOfflineRender(20 * 60, -1);
    manager.setIsPlaying(false);
    manager.setIsExporting(false);
}

// One 20-minute export to the CAF; the process's whole work.
int exportOnce(const std::filesystem::path& folder, const char* argv0)
{
    Setup setup(folder, argv0);
    platform::ConsoleCapture quiet;
    MetronomeToEngineBridge bridge(&setup.session, setup.midi);
    prepareDefaultMetronome(bridge);
    exportCaf(bridge);
    auto url = MetronomeFileSystemInterface::urlForExport();
    return url && std::filesystem::exists(*url) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--export-once")
        return exportOnce(argv[2], argv[0]);
    if (argc == 4 && std::string(argv[1]) == "--write-floor")
        return writeFloor(argv[2], std::atoll(argv[3]));

    char folderPattern[] = "/tmp/tactivo-export-bench-XXXXXX";
    if (!::mkdtemp(folderPattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path folder = folderPattern;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    Setup setup(folder, argv[0]);
    auto caf = MetronomeFileSystemInterface::urlForExport();
    if (!caf) {
        std::fprintf(stderr, "AudioExportTiming: no export location\n");
        return 1;
    }
    const std::filesystem::path klickFile = folder / "klick.wav";
    const std::filesystem::path floorFile = folder / "floor.bin";
    const std::vector<std::string> exportCommand = {self, "--export-once", folder.string()};
    const std::vector<std::string> klickCommand = {"klick", "-W", klickFile.string(), "600", "4/4", "120"};

    // The warm-up export also gives the number of bytes the floor writes.
    if (timeProcess(exportCommand) < 0.0 || !std::filesystem::exists(*caf)) {
        std::fprintf(stderr, "AudioExportTiming: the export failed\n");
        return 1;
    }
    const auto bytes = static_cast<long long>(std::filesystem::file_size(*caf));
    const std::vector<std::string> floorCommand = {self, "--write-floor", floorFile.string(), std::to_string(bytes)};
    bool haveKlick = timeProcess(klickCommand) > 0.0;
    timeProcess(floorCommand);

    constexpr int runs = 5;
    std::vector<double> exports, klicks, floors;
    std::error_code ignored;
    for (int run = 0; run < runs; ++run) {
        std::filesystem::remove(*caf, ignored);
        exports.push_back(timeProcess(exportCommand));
        if (haveKlick) {
            std::filesystem::remove(klickFile, ignored);
            const double seconds = timeProcess(klickCommand);
            haveKlick = seconds > 0.0;
            klicks.push_back(seconds);
        }
        std::filesystem::remove(floorFile, ignored);
        floors.push_back(timeProcess(floorCommand));
    }
    if (*std::min_element(exports.begin(), exports.end()) < 0.0) {
        std::fprintf(stderr, "AudioExportTiming: an export failed\n");
        return 1;
    }
    const double exportMedian = median(exports);
    const double floorMedian = median(floors);
    std::printf("20-minute export to CAF (whole process): %.3f s median of %d (min %.3f, max %.3f)\n", exportMedian,
                runs, *std::min_element(exports.begin(), exports.end()),
                *std::max_element(exports.begin(), exports.end()));
    std::printf("disk floor (%lld bytes, one write loop): %.3f s median of %d\n", bytes, floorMedian, runs);
    if (haveKlick) {
        const double klickMedian = median(klicks);
        std::printf("klick -W out.wav 600 4/4 120: %.3f s median of %d\n", klickMedian, runs);
        std::printf("export vs klick: %.3f\n", exportMedian / klickMedian);
    } else {
        std::printf("export vs klick: klick could not be run (apt-get install klick)\n");
    }
    std::printf("export vs disk floor: %.3f (goal <= 1.2)\n", exportMedian / floorMedian);
    std::printf("(our CAF: 2-channel 32-bit float at %.0f Hz; klick writes 16-bit mono)\n", sampleRate);

    // What a user waits for in the running program, where start-up and exit
    // are already paid: the render and write alone, beside the same write loop
    // in this process.
    {
        platform::ConsoleCapture quiet;
        MetronomeToEngineBridge bridge(&setup.session, setup.midi);
        prepareDefaultMetronome(bridge);
        std::vector<double> renders, writes;
        for (int run = 0; run < runs; ++run) {
            std::filesystem::remove(*caf, ignored);
            auto start = std::chrono::steady_clock::now();
            exportCaf(bridge);
            renders.push_back(secondsSince(start));
            std::filesystem::remove(floorFile, ignored);
            start = std::chrono::steady_clock::now();
            if (writeFloor(floorFile.c_str(), bytes) != 0)
                return 1;
            writes.push_back(secondsSince(start));
        }
        std::printf("20-minute export to CAF inside a running program: %.3f s median of %d; the write loop alone "
                    "%.3f s\n",
                    median(renders), runs, median(writes));
        std::printf("in-program export vs disk floor: %.3f\n", median(renders) / median(writes));
    }

    // Ten minutes to .m4a through the bridge, once.
    double compressedSeconds = 0.0;
    {
        platform::ConsoleCapture quiet;
        MetronomeToEngineBridge bridge(&setup.session, setup.midi);
        prepareDefaultMetronome(bridge);
        auto start = std::chrono::steady_clock::now();
        bridge.exportAudio(folder / "ten minutes.m4a", 10 * 60, -1, [](const AudioExportResult&) {});
        bridge.audioEngine().waitForCompressions();
        compressedSeconds = secondsSince(start);
    }
    const bool compressed = std::filesystem::exists(folder / "ten minutes.m4a");
    std::printf("10-minute .m4a export: %.3f s%s\n", compressedSeconds, compressed ? "" : " (no file written)");

    std::filesystem::remove_all(folder, ignored);
    return 0;
}
