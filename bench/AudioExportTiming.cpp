// Audio export timing, as whole processes, alternating, seven counted runs
// each after one warm-up, every output file removed and the disks synced
// before each run:
// - our 20-minute export of the default metronome (120 bpm, 4/4) to the
//   uncompressed CAF, in the export runner (bench-audio-export, a program of
//   its own): the program's set-up for an export (its bridge on the null
//   device, the sounds decoded, the graph made), the export, and its end as
//   soon as the file is in place. It links the core library alone, not this
//   benchmark's; the core still brings the audio and MIDI back ends'
//   libraries, which the session and the MIDI bridge name;
// - the same export of the heavy metronome (eight layers at 240 bpm on the
//   built-in sounds);
// - `klick -W out.wav 600 4/4 120` (the same 20 minutes written to WAV by a
//   JACK metronome; Debian package klick);
// - the disk floor: the same number of bytes as our CAF written to a new file
//   by a plain C write loop (bench-write-loop, a program of its own).
// Prints each median, the ratios of the medians and the median of each
// round's own ratio (a round runs every command once). The whole processes
// still charge our exports what the program pays once, not at each export:
// loading its libraries (the audio and MIDI back ends' among them), making
// the engine and decoding the sounds. So each export also times itself
// inside its process, from the export's start to its file in place, and the
// write loop its own open to close; their medians are compared as well.
// Then a 10-minute export to .m4a through the program's bridge beside the
// encoder alone compressing the same PCM with the same settings, in this
// process, in five pairs that start with one or the other in turn. Every
// export's clicks are counted in the file it wrote: a silent or short export
// fails the run, and so does a heavy export mixed on several threads that
// differs by a byte from the one-thread export of the same seed.

#include "bench/AudioExport.h"
#include "core/storage/MetronomeFileSystemInterface.h"
#include "platform/audio/AudioFile.h"
#include "platform/audio/M4AFileWriter.h"
#include "platform/foundation/ConsoleCapture.h"

#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>
#include <unistd.h>

using namespace tactivo;

namespace {

constexpr double sampleRate = bench::exportSampleRate;
constexpr std::int64_t exportSeconds = bench::exportSeconds;
// Just under ten minutes: what a render writes past it must stay within the
// ten minutes the decoder that checks the .m4a takes.
constexpr std::int64_t compressedSeconds = 10 * 60 - 1;

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs a program to its end after removing `output` and syncing the disks;
// its wall-clock seconds, or a negative number when it cannot be run or fails.
double timeProcess(const std::vector<std::string>& arguments, const std::filesystem::path& output)
{
    std::error_code ignored;
    std::filesystem::remove(output, ignored);
    ::sync();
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

bool sameBytes(const std::filesystem::path& a, const std::filesystem::path& b)
{
    std::ifstream first(a, std::ios::binary);
    std::ifstream second(b, std::ios::binary);
    std::vector<char> one(1 << 20);
    std::vector<char> other(1 << 20);
    while (first && second) {
        first.read(one.data(), static_cast<std::streamsize>(one.size()));
        second.read(other.data(), static_cast<std::streamsize>(other.size()));
        if (first.gcount() != second.gcount() || !std::equal(one.begin(), one.begin() + first.gcount(), other.begin()))
            return false;
    }
    return first.eof() && second.eof();
}

long peakResidentKilobytes()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The clicks in an uncompressed file's first channel and the whole seconds
// that hold sound; -1 clicks when it cannot be read.
// The default metronome clicks every half second from the first frame on:
// the clicks that start within `frames` (a render ends on a whole buffer, a
// little past the length asked for).
long long defaultClicksIn(long long frames)
{
    const auto beat = static_cast<long long>(sampleRate / 2.0);
    return (frames + beat - 1) / beat;
}

struct FileWork {
    long long frames = 0;
    long long clicks = -1;
    long long soundedSeconds = 0;
    long long seconds = 0;
};

FileWork workInFile(const std::filesystem::path& path)
{
    FileWork work;
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return work;
    bench::OnsetCounter counter(sampleRate);
    bench::SoundedSeconds sounded(sampleRate);
    std::vector<float> frames(std::size_t{65536} * static_cast<std::size_t>(info.channels));
    for (sf_count_t count; (count = sf_readf_float(file, frames.data(), 65536)) > 0;) {
        counter.add(frames.data(), static_cast<std::size_t>(count), static_cast<std::size_t>(info.channels));
        sounded.add(frames.data(), static_cast<std::size_t>(count), static_cast<std::size_t>(info.channels));
    }
    sf_close(file);
    work.frames = info.frames;
    work.clicks = counter.onsets();
    work.soundedSeconds = sounded.sounded();
    work.seconds = sounded.seconds();
    return work;
}

// The clicks in a compressed file's first channel, decoded; -1 when it cannot be read.
long long clicksInCompressedFile(const std::filesystem::path& path)
{
    std::string error;
    auto file = platform::AudioFile::open(path, error);
    if (!file)
        return -1;
    auto buffer = platform::PCMBuffer::make(file->processingFormat(), 65536);
    bench::OnsetCounter counter(sampleRate);
    while (file->framePosition() < file->length()) {
        if (!file->read(*buffer, error) || buffer->frameLength() == 0)
            return -1;
        counter.add(buffer->floatChannelData()[0], buffer->frameLength(), 1);
    }
    return counter.onsets();
}

// The seconds a process wrote to `timing`, which goes; negative when there are none.
double readTiming(const std::filesystem::path& timing)
{
    double seconds = -1.0;
    if (FILE* file = std::fopen(timing.c_str(), "r")) {
        if (std::fscanf(file, "%lf", &seconds) != 1)
            seconds = -1.0;
        std::fclose(file);
    }
    std::error_code ignored;
    std::filesystem::remove(timing, ignored);
    return seconds;
}

struct Timed {
    std::string name;
    std::vector<std::string> command;
    std::filesystem::path output;
    std::vector<double> seconds;
    // Where the process puts the seconds of its own work (none for klick) and their runs.
    std::filesystem::path timing;
    std::vector<double> inside;
};

} // namespace

int main()
{
    char folderPattern[] = "/tmp/tactivo-export-bench-XXXXXX";
    if (!::mkdtemp(folderPattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path folder = folderPattern;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    const std::filesystem::path writeLoop = self.parent_path() / "bench-write-loop";
    const std::filesystem::path runner = self.parent_path() / "bench-audio-export";
    for (const auto& program : {writeLoop, runner})
        if (!std::filesystem::exists(program)) {
            std::fprintf(stderr, "AudioExportTiming: %s is not built\n", program.c_str());
            return 1;
        }
    bench::ExportSetup setup(folder);
    auto caf = MetronomeFileSystemInterface::urlForExport();
    if (!caf) {
        std::fprintf(stderr, "AudioExportTiming: no export location\n");
        return 1;
    }
    const std::filesystem::path heavyCaf = folder / "heavy.caf";
    std::error_code ignored;

    // The warm-up exports give the clicks each export must hold and the bytes the floor writes.
    const std::filesystem::path timing = folder / "seconds";
    const std::vector<std::string> exportCommand = {runner.string(), folder.string(), "default", timing.string()};
    const std::vector<std::string> heavyCommand = {runner.string(), folder.string(), "heavy", timing.string()};
    long long defaultClicks = 0;
    // The default export holds one click a beat; the heavy one, too dense
    // for onsets, holds sound in every one of its seconds.
    const auto checkWork = [&](const char* what, const std::filesystem::path& file, bool heavy) {
        const FileWork work = workInFile(file);
        const bool right = heavy ? work.seconds == exportSeconds && work.soundedSeconds == exportSeconds
                                 : work.clicks == defaultClicksIn(work.frames) && work.frames >= exportSeconds * 44100;
        if (!right)
            std::fprintf(stderr,
                         "AudioExportTiming: the %s export holds %lld clicks in %lld frames and sound in %lld of its "
                         "%lld seconds\n",
                         what, work.clicks, work.frames, work.soundedSeconds, work.seconds);
        if (!heavy)
            defaultClicks = work.clicks;
        return right;
    };
    if (timeProcess(heavyCommand, *caf) < 0.0) {
        std::fprintf(stderr, "AudioExportTiming: the heavy export failed\n");
        return 1;
    }
    std::filesystem::rename(*caf, heavyCaf, ignored);
    const bool heavyWorked = checkWork("heavy", heavyCaf, true);
    if (timeProcess(exportCommand, *caf) < 0.0) {
        std::fprintf(stderr, "AudioExportTiming: the export failed\n");
        return 1;
    }
    if (!heavyWorked || !checkWork("default", *caf, false))
        return 1;
    const auto bytes = static_cast<long long>(std::filesystem::file_size(*caf));
    std::filesystem::remove(heavyCaf, ignored);
    // The heavy export mixes on several threads: from one seed it writes the
    // bytes the export thread alone writes.
    for (const char* threads : {"0", "1"}) {
        std::vector<std::string> seeded = heavyCommand;
        seeded.insert(seeded.end(), {threads, "20240611"});
        if (timeProcess(seeded, *caf) < 0.0) {
            std::fprintf(stderr, "AudioExportTiming: the seeded heavy export failed\n");
            return 1;
        }
        if (std::string(threads) == "0")
            std::filesystem::rename(*caf, heavyCaf, ignored);
    }
    if (!sameBytes(heavyCaf, *caf)) {
        std::fprintf(stderr, "AudioExportTiming: the heavy export on several threads is not the one-thread export\n");
        return 1;
    }
    std::filesystem::remove(heavyCaf, ignored);
    std::filesystem::remove(*caf, ignored);

    const std::filesystem::path klickFile = folder / "klick.wav";
    const std::filesystem::path floorFile = folder / "floor.bin";
    std::vector<Timed> timed = {
        {"20-minute export to CAF", exportCommand, *caf, {}, timing, {}},
        {"20-minute heavy export to CAF", heavyCommand, *caf, {}, timing, {}},
        {"klick -W out.wav 600 4/4 120",
         {"klick", "-W", klickFile.string(), "600", "4/4", "120"},
         klickFile,
         {},
         {},
         {}},
        {"disk floor (C write loop)",
         {writeLoop.string(), floorFile.string(), std::to_string(bytes), timing.string()},
         floorFile,
         {},
         timing,
         {}},
    };
    for (auto& command : timed) {
        if (timeProcess(command.command, command.output) < 0.0) {
            if (command.command[0] == "klick") {
                std::printf("klick could not be run (make bench-deps installs it)\n");
                command.command.clear();
                continue;
            }
            std::fprintf(stderr, "AudioExportTiming: %s failed\n", command.name.c_str());
            return 1;
        }
        std::filesystem::remove(timing, ignored);
    }
    // Seven rounds, each running every command once, in reverse order every
    // other round: this machine's speed drifts over seconds, and a round's
    // commands run within a second of each other, so each round's own ratio
    // is compared as well as the medians of all runs.
    constexpr int runs = 7;
    for (int run = 0; run < runs; ++run) {
        std::vector<Timed*> order;
        for (auto& command : timed)
            order.push_back(&command);
        if (run % 2 == 1)
            std::reverse(order.begin(), order.end());
        for (Timed* each : order) {
            Timed& command = *each;
            if (command.command.empty())
                continue;
            const double seconds = timeProcess(command.command, command.output);
            const double inside = command.timing.empty() ? 0.0 : readTiming(command.timing);
            if (seconds < 0.0 || inside < 0.0) {
                std::fprintf(stderr, "AudioExportTiming: %s failed\n", command.name.c_str());
                return 1;
            }
            command.seconds.push_back(seconds);
            if (!command.timing.empty())
                command.inside.push_back(inside);
            // The last run's heavy export stays for its count.
            if (run == runs - 1 && &command == &timed[1])
                std::filesystem::rename(*caf, heavyCaf, ignored);
        }
    }
    if (!checkWork("heavy", heavyCaf, true))
        return 1;
    std::filesystem::remove(heavyCaf, ignored);

    for (const auto& command : timed) {
        if (command.seconds.empty())
            continue;
        std::printf("%s: %.3f s median of %d (min %.3f, max %.3f)\n", command.name.c_str(), median(command.seconds),
                    runs, *std::min_element(command.seconds.begin(), command.seconds.end()),
                    *std::max_element(command.seconds.begin(), command.seconds.end()));
    }
    const double floorMedian = median(timed[3].seconds);
    // The median of each round's (or pair's) own ratio.
    const auto paired = [&](const std::vector<double>& ours, const std::vector<double>& floor) {
        std::vector<double> ratios;
        for (std::size_t run = 0; run < ours.size() && run < floor.size(); ++run)
            ratios.push_back(ours[run] / floor[run]);
        return median(ratios);
    };
    std::printf("in the files: %lld clicks (default), sound in all %lld seconds (heavy); %lld bytes each\n",
                defaultClicks, static_cast<long long>(exportSeconds), bytes);
    std::printf("export vs disk floor: %.2fx by the medians, %.2fx by the rounds (goal <= 2)\n",
                median(timed[0].seconds) / floorMedian, paired(timed[0].seconds, timed[3].seconds));
    std::printf("heavy export vs disk floor: %.2fx by the medians, %.2fx by the rounds (goal <= 5)\n",
                median(timed[1].seconds) / floorMedian, paired(timed[1].seconds, timed[3].seconds));
    if (!timed[2].seconds.empty()) {
        const double klickMedian = median(timed[2].seconds);
        std::printf("klick vs export: %.2fx; klick vs heavy export: %.2fx\n", klickMedian / median(timed[0].seconds),
                    klickMedian / median(timed[1].seconds));
    }
    std::printf("(our CAF: 2-channel 32-bit float at %.0f Hz; klick writes 16-bit mono)\n", sampleRate);
    const double floorInside = median(timed[3].inside);
    std::printf("timed inside each process (the export's start to its file in place; the loop's open to close): "
                "export %.3f s, heavy export %.3f s, disk floor %.3f s\n",
                median(timed[0].inside), median(timed[1].inside), floorInside);
    std::printf("inside: export vs disk floor: %.2fx by the medians, %.2fx by the rounds; heavy export vs disk "
                "floor: %.2fx by the medians, %.2fx by the rounds\n",
                median(timed[0].inside) / floorInside, paired(timed[0].inside, timed[3].inside),
                median(timed[1].inside) / floorInside, paired(timed[1].inside, timed[3].inside));

    // (Nearly) ten minutes to .m4a through the bridge (render and compression), beside
    // the encoder alone compressing the same ten minutes of PCM.
    {
        platform::ConsoleCapture quiet;
        MetronomeToEngineBridge bridge(&setup.session, setup.midi);
        if (!bench::prepareExport(bridge, Metronome::defaultMetronome()) ||
            !bench::exportCaf(bridge, compressedSeconds)) {
            std::fprintf(stderr, "AudioExportTiming: the 10-minute render failed\n");
            return 1;
        }
        const std::filesystem::path pcm = folder / "ten minutes.caf";
        std::filesystem::rename(*caf, pcm, ignored);
        const std::filesystem::path exported = folder / "ten minutes.m4a";
        const std::filesystem::path encoded = folder / "encoded.m4a";
        std::vector<double> exports, encodings;
        constexpr int compressedRuns = 5;
        const long peakBefore = peakResidentKilobytes();
        // Each pair in turn starts with the export or with the encoder, as the rounds above.
        for (int run = 0; run < compressedRuns; ++run) {
            bool written = false;
            std::string error;
            const auto exportOnce = [&] {
                std::filesystem::remove(exported, ignored);
                ::sync();
                const auto start = std::chrono::steady_clock::now();
                bridge.exportAudio(exported, compressedSeconds, -1,
                                   [&written](const AudioExportResult& result) { written = result.written; });
                bridge.audioEngine().waitForCompressions();
                exports.push_back(secondsSince(start));
                return written;
            };
            const auto encodeOnce = [&] {
                std::filesystem::remove(encoded, ignored);
                ::sync();
                const auto start = std::chrono::steady_clock::now();
                const bool done = platform::M4AFileWriter::write(pcm, encoded, error);
                encodings.push_back(secondsSince(start));
                return done;
            };
            const bool worked = run % 2 == 0 ? exportOnce() && encodeOnce() : encodeOnce() && exportOnce();
            if (!worked) {
                std::fprintf(stderr, "AudioExportTiming: the .m4a export failed %s\n", error.c_str());
                return 1;
            }
        }
        const long peakGrowth = peakResidentKilobytes() - peakBefore;
        const long long expected = defaultClicksIn(workInFile(pcm).frames);
        const long long exportedClicks = clicksInCompressedFile(exported);
        const long long encodedClicks = clicksInCompressedFile(encoded);
        quiet.clear();
        if (exportedClicks != expected || encodedClicks != expected) {
            std::fprintf(stderr, "AudioExportTiming: the .m4a files hold %lld and %lld clicks, not %lld\n",
                         exportedClicks, encodedClicks, expected);
            return 1;
        }
        std::printf("10-minute .m4a export: %.3f s median of %d; the encoder alone on the same PCM: %.3f s "
                    "(%lld clicks in each)\n",
                    median(exports), compressedRuns, median(encodings), exportedClicks);
        std::printf("m4a export vs encoding alone: %.2fx by the medians, %.2fx by the pairs (goal <= 1)\n",
                    median(exports) / median(encodings), paired(exports, encodings));
        // The hand-off between the render and the encoder is a few fixed blocks: the peak barely moves.
        std::printf("peak memory grew by %.1f MB over the .m4a exports\n", static_cast<double>(peakGrowth) / 1024.0);
    }

    std::filesystem::remove_all(folder, ignored);
    return 0;
}
