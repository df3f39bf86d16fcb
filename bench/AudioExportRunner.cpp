// The export benchmark's export process: the program's set-up for an export
// (its bridge on the null device, the sounds decoded, the graph made), one
// 20-minute export to the CAF, and its end. A program of its own that links
// the core library alone; it ends as soon as the file is in place and its
// seconds written, without tearing the engine down, which a one-export
// process has no use for.
// Usage: bench-audio-export FOLDER default|heavy SECONDS [THREADS SEED]
// The export's own seconds, from its start to its file in place, go to SECONDS.
// THREADS sets the threads the export mixes on (0: the export's own choice)
// and SEED the random source, so two exports can be compared byte for byte.

#include "bench/AudioExport.h"
#include "platform/foundation/ConsoleCapture.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace tactivo;

int main(int argc, char** argv)
{
    if (argc != 4 && argc != 6) {
        std::fprintf(stderr, "usage: %s FOLDER default|heavy SECONDS [THREADS SEED]\n", argv[0]);
        return 2;
    }
    const bool heavy = std::string(argv[2]) == "heavy";
    bench::ExportSetup setup(argv[1]);
    platform::ConsoleCapture quiet;
    MetronomeToEngineBridge bridge(&setup.session, setup.midi);
    if (!bench::prepareExport(bridge, heavy ? bench::heavyMetronome() : Metronome::defaultMetronome()))
        return 2;
    if (argc == 6) {
        bridge.audioEngine().setOfflineMixThreads(static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10)));
        bridge.subdivisionManager().seedRandom(std::strtoull(argv[5], nullptr, 10));
    }
    const auto start = std::chrono::steady_clock::now();
    if (!bench::exportCaf(bridge, bench::exportSeconds))
        return 1;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    FILE* file = std::fopen(argv[3], "w");
    if (!file)
        return 3;
    const bool written = std::fprintf(file, "%.9f\n", seconds) > 0;
    if (std::fclose(file) != 0 || !written)
        return 3;
    std::fflush(nullptr);
    std::_Exit(0);
}
