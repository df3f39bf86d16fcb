/*
 * Turns the model's subdivisions and metronome settings into the plain values the render thread
 * reads. make() copies one subdivision's fields and flattens its MIDI note map into two arrays:
 * noteSteps, whose entries point into notes by index and count. clickGain, sequencerStep and
 * noteStep are the lookups the render side runs on the result; both step lookups are binary
 * searches, so they allocate nothing. setMetronome copies only the metronome-wide settings and
 * leaves subdivisions, tempo, MIDI and the other program fields as they are.
 */
#include "core/engine/EngineProgram.h"

#include <algorithm>

#include "core/model/Metronome.h"
#include "core/model/Subdivision.h"

namespace tactivo {

EngineSubdivision EngineSubdivision::make(const Subdivision& subdivision, std::uint32_t key)
{
    EngineSubdivision made;
    made.subdivisionID = subdivision.subdivisionID;
    made.key = key;
    made.isDownbeat = subdivision.isDownbeat;
    made.isEveryBeat = subdivision.isEveryBeat;
    made.volumeLevel = subdivision.volumeLevel;
    made.minVolumeLevel = subdivision.minVolumeLevel;
    made.volumeVariationChance = subdivision.volumeVariationChance;
    made.volumeVariation = subdivision.volumeVariation;
    made.isMuted = subdivision.isMuted;
    made.swingPercentage = subdivision.swingPercentage;
    made.swings = subdivision.swings;
    made.probability = subdivision.probability;
    made.numerator = subdivision.numerator;
    made.denominator = subdivision.denominator;
    made.isSequenced = subdivision.isSequenced;
    made.sequencerData.assign(subdivision.sequencerData.begin(), subdivision.sequencerData.end());
    made.sequenceLengthInSubdivisions = subdivision.sequenceLengthInSubdivisions;
    made.sequenceRepeatType = subdivision.sequenceRepeatType;
    made.offsetIncrement = subdivision.offsetIncrement;
    made.offsetNumerator = subdivision.offsetNumerator;
    made.offsetDenominator = subdivision.offsetDenominator;
    const auto& midi = subdivision.midiProperties;
    made.useMIDI = midi.useMIDI;
    made.useInternalSynth = midi.useInternalSynth;
    made.midiChannel = midi.midiChannel;
    made.velocityControlledByVolume = midi.velocityControlledByVolume;
    // noteStep() searches noteSteps by binary search, so this loop must visit steps in ascending
    // order. Example: step 0 with two notes and step 3 with one give noteSteps {0, first 0, count
    // 2} and {3, first 2, count 1}.
    for (const auto& [step, notes] : midi.midiNotes) {
        NoteStep entry;
        entry.step = step;
        // first is taken before this step's notes are appended, so it is the index of the step's
        // first note.
        entry.first = static_cast<std::uint32_t>(made.notes.size());
        entry.count = static_cast<std::uint32_t>(notes.size());
        for (const MIDINote& note : notes)
            made.notes.push_back({note.noteNumber(), note.velocity(), note.lengthInSubdivisions()});
        made.noteSteps.push_back(entry);
    }
    // A subdivision with no color gets -1.
    made.color = subdivision.color.value_or(-1);
    return made;
}

// Draws one random number only when the layer is unmuted and varies its volume.
float EngineSubdivision::clickGain(EngineRandom& random) const
{
    if (isMuted)
        return 0.0f;
    if (!volumeVariation)
        return volumeLevel;
    // r falls in 0 to 99, so a chance of 0 never varies the gain and a chance of 100 or more
    // always does.
    const auto r = static_cast<std::int64_t>(random.next32() % 100u);
    // The varied gain is scaled by the same r that won the draw, so it never exceeds min + (level
    // - min) * chance / 100. Example: level 1.0, min 0.2, chance 50 and r 25 give 0.2 + 0.8 * 0.25
    // = 0.4; r 70 gives 1.0.
    if (r < volumeVariationChance)
        return minVolumeLevel + (volumeLevel - minVolumeLevel) * static_cast<float>(r) / 100.0f;
    return volumeLevel;
}

const bool* EngineSubdivision::sequencerStep(std::int64_t step) const
{
    // The binary search relies on sequencerData being sorted by step. The returned pointer stays
    // valid only while sequencerData is not changed.
    auto found = std::lower_bound(sequencerData.begin(), sequencerData.end(), step,
                                  [](const auto& entry, std::int64_t s) { return entry.first < s; });
    if (found == sequencerData.end() || found->first != step)
        return nullptr;
    return &found->second;
}

const EngineSubdivision::NoteStep* EngineSubdivision::noteStep(std::int64_t step) const
{
    auto found = std::lower_bound(noteSteps.begin(), noteSteps.end(), step,
                                  [](const NoteStep& entry, std::int64_t s) { return entry.step < s; });
    if (found == noteSteps.end() || found->step != step)
        return nullptr;
    return &*found;
}

// Subdivisions, tempo, volume and MIDI fields are left untouched.
void EngineProgram::setMetronome(const Metronome& metronome)
{
    timeSignatureNumerators = metronome.timeSignatureNumerators();
    timeSignatureDenominators = metronome.timeSignatureDenominators();
    timeSignatureResolvedWithDenominators = metronome.timeSignatureResolvedWithDenominators();
    downbeatEvery = metronome.downbeatEvery;
    repeatForBars = metronome.repeatForBars;
    independenceModeOn = metronome.independenceModeOn;
    totalAudibleBars = metronome.totalAudibleBars();
    totalInaudibleBars = metronome.totalInaudibleBars();
    randomAudibleBars = metronome.randomAudibleBars;
    audibleBarsProbability = metronome.audibleBarsProbability;
    downbeatAudibleDuringInaudibleBars = metronome.downbeatAudibleDuringInaudibleBars;
    tempoVariationIncrement = metronome.tempoVariationIncrement;
    tempoVariationBarsBetweenIncrements = metronome.tempoVariationBarsBetweenIncrements;
    countoffLength = metronome.countoffLength;
    metronomeTimerInSeconds = metronome.metronomeTimerInSeconds;
}

} // namespace tactivo
