// Exports ten minutes of a heavy metronome (six layers at 240 bpm, two of
// them MIDI) as a MIDI file and prints the seconds it took and the file size.
#include <chrono>
#include <cstdio>

#include "core/engine/SubdivisionManager.h"
#include "core/midi/MIDIExporter.h"
#include "platform/foundation/ConsoleCapture.h"

using namespace tactivo;

namespace {

// Sample rate the manager is built with for the export.
constexpr double sampleRate = 48000.0;

// Sets only these three counts; every other field keeps its Subdivision default.
Subdivision layer(std::int64_t numerator, std::int64_t denominator, std::int64_t sequenceLength)
{
    Subdivision subdivision;
    subdivision.numerator = numerator;
    subdivision.denominator = denominator;
    subdivision.sequenceLengthInSubdivisions = sequenceLength;
    return subdivision;
}

// Replaces the default metronome's layers with six; the two MIDI layers fill exactly their
// sequence lengths, steps 0 to 7 with note 60 and steps 0 to 23 with note 72.
Metronome heavyMetronome()
{
    Metronome metronome = Metronome::defaultMetronome();
    metronome.setTempo(240.0f);
    Subdivision sixteenths = layer(4, 1, 16);
    Subdivision septuplets = layer(7, 1, 7);
    Subdivision fiveOverFour = layer(5, 4, 5);
    fiveOverFour.swings = true;
    fiveOverFour.swingPercentage = 0.6f;
    Subdivision triplets = layer(3, 1, 12);
    triplets.volumeVariation = true;
    Subdivision midiEighths = layer(2, 1, 8);
    midiEighths.midiProperties.useMIDI = true;
    for (std::int64_t step = 0; step < 8; ++step)
        midiEighths.midiProperties.midiNotes[step] = {MIDINote(60, 0, 100, 1)};
    Subdivision midiSextuplets = layer(6, 1, 24);
    midiSextuplets.midiProperties.useMIDI = true;
    for (std::int64_t step = 0; step < 24; ++step)
        midiSextuplets.midiProperties.midiNotes[step] = {MIDINote(72, 1, 90, 1)};
    metronome.subdivisions = {sixteenths, septuplets, fiveOverFour, triplets, midiEighths, midiSextuplets};
    return metronome;
}

} // namespace

int main()
{
    // Ten minutes at 240 bpm in 4/4.
    constexpr std::int64_t measures = 600;
    std::size_t bytes = 0;
    std::chrono::duration<double> elapsed{};
    {
        // Console output is captured only inside this block, so the result line printed after it
        // stands alone.
        platform::ConsoleCapture quiet;
        SubdivisionManager manager(SubdivisionManager::EventDrainMode::manual, sampleRate);
        manager.currentMetronome = heavyMetronome();
        // The manager is flagged for export, set up and started before the clock starts, so only
        // the export call is timed.
        manager.setIsExporting(true);
        manager.setupMetronome();
        manager.setIsPlaying(true);
        const auto start = std::chrono::steady_clock::now();
        // 600 measures of 4 beats at 240 bpm is 2400 beats, or 600 seconds.
        auto data = MIDIExporter::exportWithManager(manager, measures, false, 60, 12);
        elapsed = std::chrono::steady_clock::now() - start;
        // A failed export prints as 0 bytes; the exit code is 0 either way.
        bytes = data ? data->size() : 0;
    }
    std::printf("MIDI export of 10 minutes, heavy metronome: %.2f s (%zu bytes)\n", elapsed.count(), bytes);
    return 0;
}
