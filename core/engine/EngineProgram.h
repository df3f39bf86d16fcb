#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/EngineRandom.h"
#include "core/engine/EngineStateEdit.h"
#include "core/model/MetronomePresetType.h"
#include "platform/audio/PCMBuffer.h"

namespace tactivo {

class MIDISynthInterface;
class LinkTimelineSource;
class Metronome;
class Subdivision;

// One click layer as the render thread reads it: the subdivision's fields
// flattened into plain values and sorted arrays, so no lookup allocates.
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

    std::string subdivisionID;
    std::uint32_t key = 0; // the subdivision's table key
    bool isDownbeat = false;
    bool isEveryBeat = false;
    float volumeLevel = 1.0f;
    float minVolumeLevel = 0.0f;
    std::int64_t volumeVariationChance = 50;
    bool volumeVariation = false;
    bool isMuted = false;
    float swingPercentage = 0.5f;
    bool swings = false;
    std::int64_t probability = 100;
    std::int64_t numerator = 1;
    std::int64_t denominator = 1;
    bool isSequenced = false;
    std::vector<std::pair<std::int64_t, bool>> sequencerData; // sorted by step
    std::int64_t sequenceLengthInSubdivisions = 0;
    MetronomePresetType sequenceRepeatType = MetronomePresetType::loop;
    std::int64_t offsetIncrement = 0;
    std::int64_t offsetNumerator = 1;
    std::int64_t offsetDenominator = 1;
    bool useMIDI = false;
    bool useInternalSynth = true;
    std::uint8_t midiChannel = 0;
    bool velocityControlledByVolume = true;
    std::vector<NoteStep> noteSteps; // sorted by step
    std::vector<Note> notes;
    std::int64_t color = -1;

    // The click buffers under this layer's key; `hasBuffers` false when the
    // key has no buffer list at all.
    bool hasBuffers = false;
    std::vector<const platform::PCMBuffer*> buffers;

    static EngineSubdivision make(const Subdivision& subdivision, std::uint32_t key);

    // The gain of a click start, for samples and MIDI alike: muted, varied at
    // random or the layer's level.
    float clickGain(EngineRandom& random) const;

    // The sequencer value of a step, or null when it has none.
    const bool* sequencerStep(std::int64_t step) const;
    // The notes of a step, or null when the step has no entry.
    const NoteStep* noteStep(std::int64_t step) const;
};

// Everything the render thread reads, made on the main thread and handed
// over whole. It never changes once handed over; the render thread gives it
// back when a newer one arrives, and the main thread frees it.
struct EngineProgram {
    // A tempo the main side set: it replaces whatever the render side plays
    // (a committed alteration step or a Link tempo included). Absent: the
    // render side keeps its tempo.
    std::optional<float> tempoEdit;
    // Counts the main side's tempo edits up to this program; committed tempos
    // carry it back, so a stale one is told from a current one.
    std::uint64_t bpmGeneration = 0;
    std::vector<std::int64_t> timeSignatureNumerators{4};
    std::vector<std::int64_t> timeSignatureDenominators{4};
    float timeSignatureResolvedWithDenominators = 4.0f;
    std::int64_t downbeatEvery = 1;
    std::int64_t repeatForBars = 0;
    bool independenceModeOn = false;
    std::int64_t totalAudibleBars = 1;
    std::int64_t totalInaudibleBars = 0;
    bool randomAudibleBars = false;
    std::int64_t audibleBarsProbability = 100;
    bool downbeatAudibleDuringInaudibleBars = true;
    float tempoVariationIncrement = 0.0f;
    std::int64_t tempoVariationBarsBetweenIncrements = 1;
    std::int64_t countoffLength = 0;
    std::int64_t metronomeTimerInSeconds = 0;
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

    // Keeps the buffers that `subdivisions` point at alive while this program
    // may be read.
    std::vector<std::shared_ptr<platform::PCMBuffer>> keepAlive;

    // Running-state edits that take effect with this program.
    EngineStateEdit edit;
    std::uint64_t editSequence = 0;

    // Given back by the render thread (intrusive, so giving back allocates nothing).
    EngineProgram* retiredNext = nullptr;

    void setMetronome(const Metronome& metronome);
};

} // namespace tactivo
