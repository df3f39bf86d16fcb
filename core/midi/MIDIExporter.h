#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tactivo {

class SubdivisionManager;

// What became of an export: written, or why not.
struct MIDIExportResult {
    bool written = false;
    std::string error; // empty when written
};

// Turns the current metronome of a subdivision manager into a Standard MIDI
// File: a tempo and meter track, then one track per subdivision whose every
// click is one note. The clicks come from running the scheduler offline; a
// sequencer finds them on the metronome's bars, at the times it plays them
// (its tempo steps included).
class MIDIExporter {
public:
    // The caller has marked the manager exporting and playing and run
    // setupMetronome(); nothing may render it meanwhile. Notes outside 0-127
    // (from startingNote + noteIncrement x position) are skipped: that
    // subdivision's track stays empty, with one console line.
    static std::optional<std::vector<std::uint8_t>> exportWithManager(SubdivisionManager& manager,
                                                                      std::int64_t runTimeInMeasures, bool useChannel10,
                                                                      std::int32_t startingNote,
                                                                      std::int32_t noteIncrement);

    // The whole export of a host bridge: marks the manager exporting and
    // playing, exports, writes toUrl atomically, unmarks it and calls
    // callback once, before returning the result. toUrl is a free name
    // (urlForMIDIExport): anything standing there is never replaced, and
    // the export is then not written. midiChannel 10 puts every track on
    // channel 10 (number 9). The caller stops its live rendering of the
    // manager first: the scheduler must not run on two threads.
    static MIDIExportResult exportMIDI(SubdivisionManager& manager, const std::filesystem::path& toUrl,
                                       std::int64_t runTimeInMeasures, std::int64_t midiChannel, std::int64_t startNote,
                                       std::int64_t noteInterval, const std::function<void()>& callback);
};

} // namespace tactivo
