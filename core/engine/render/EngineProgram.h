#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/render/EngineRandom.h"
#include "core/engine/render/EngineStateEdit.h"
#include "core/model/Metronome.h"
#include "core/model/MetronomePresetType.h"
#include "core/model/Subdivision.h"
#include "platform/audio/PCMBuffer.h"

namespace tactivo {

class MIDISynthInterface;
class LinkTimelineSource;

// One click layer as the render thread reads it: the program's record of the
// subdivision plus what is derived from it (its table key, its buffers, its
// steps and notes as sorted arrays), so no lookup allocates.
struct EngineSubdivision {
    struct NoteStep {
        std::int64_t step = 0;
        std::uint32_t first = 0; // index into `notes`
        std::uint32_t count = 0;
    };
    struct Note {
        std::uint8_t noteNumber = 0;
        std::uint8_t velocity = 0;
        std::int64_t lengthInSubdivisions = 0;
    };

    // `layer` must outlive the result (a program's own record does).
    static EngineSubdivision make(const Subdivision& layer, std::uint32_t key);
    static EngineSubdivision make(const Subdivision&& layer, std::uint32_t key) = delete;

    // The subdivision as recorded; every setting is read from here.
    const Subdivision& layer() const { return *layer_; }

    std::uint32_t key = 0;                                    // the subdivision's table key
    std::vector<std::pair<std::int64_t, bool>> sequencerData; // sorted by step
    std::vector<NoteStep> noteSteps;                          // sorted by step
    std::vector<Note> notes;
    std::int64_t color = -1;

    // The click buffers under this layer's key; `hasBuffers` false when the
    // key has no buffer list at all.
    bool hasBuffers = false;
    std::vector<const platform::PCMBuffer*> buffers;

    // The gain of a click start, for samples and MIDI alike: muted, varied at
    // random or the layer's level.
    float clickGain(EngineRandom& random) const;

    // The sequencer value of a step, or null when it has none.
    const bool* sequencerStep(std::int64_t step) const;
    // The notes of a step, or null when the step has no entry.
    const NoteStep* noteStep(std::int64_t step) const;

private:
    const Subdivision* layer_ = nullptr;
};

// Everything the render thread reads, made on the main side and handed over
// whole: an immutable snapshot of the metronome record and what is derived
// from it, plus the engine's own settings. It never changes once handed
// over; the render thread gives it back when a newer one arrives, and the
// main side frees it (and with it the last hold on what it points at).
struct EngineProgram {
    // A default metronome with no layers until setMetronome().
    EngineProgram();
    EngineProgram(const EngineProgram&) = delete;
    EngineProgram& operator=(const EngineProgram&) = delete;

    // Takes `metronome` as the record read from now on and makes one layer
    // per subdivision, keyed by `keys` (the subdivision's position where
    // `keys` is shorter).
    void setMetronome(std::shared_ptr<const Metronome> metronome, const std::vector<std::uint32_t>& keys = {});
    const Metronome& metronome() const { return *metronome_; }

    // A tempo the main side set: it replaces whatever the render side plays
    // (a committed alteration step or a Link tempo included). Absent: the
    // render side keeps its tempo.
    std::optional<float> tempoEdit;
    // Counts the main side's tempo edits up to this program; committed tempos
    // carry it back, so a stale one is told from a current one.
    std::uint64_t bpmGeneration = 0;
    std::vector<EngineSubdivision> subdivisions;

    float masterVolume = 1.0f;
    bool addEvents = false;
    bool isExporting = false;

    // MIDI outputs; null when absent. `hasMIDIBridge` false means no MIDI at all.
    bool hasMIDIBridge = false;
    MIDISynthInterface* internalSynth = nullptr; // only when it is set up
    MIDISynthInterface* externalSynth = nullptr;
    double midiOutputLatency = 0.0; // seconds added to every MIDI delay

    LinkTimelineSource* link = nullptr;

    // Keeps what `subdivisions`, the synths and the Link source point at
    // alive while this program may be read.
    std::vector<std::shared_ptr<const void>> keepAlive;

    // Running-state edits that take effect with this program.
    EngineStateEdit edit;
    std::uint64_t editSequence = 0;

    // Given back by the render thread (intrusive, so giving back allocates nothing).
    EngineProgram* retiredNext = nullptr;

private:
    std::shared_ptr<const Metronome> metronome_;
};

} // namespace tactivo
