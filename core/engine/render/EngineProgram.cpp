/*
 * Builds the render thread's view of a metronome. Each subdivision becomes an EngineSubdivision
 * that points at the program's own record and copies its sequencer steps and MIDI notes into flat
 * arrays. Note steps index into one shared notes vector. Lookups are binary searches over these
 * arrays, and gains draw on the engine's random source.
 */
#include "core/engine/render/EngineProgram.h"

#include <algorithm>

#include "core/model/Metronome.h"
#include "core/model/Subdivision.h"

namespace tactivo {

EngineSubdivision EngineSubdivision::make(const Subdivision& layer, std::uint32_t key)
{
    EngineSubdivision made;
    made.layer_ = &layer;
    made.key = key;
    made.sequencerData.assign(layer.sequencerData.begin(), layer.sequencerData.end());
    // Each step's notes are appended together: steps 0 with two notes and 3 with one give {0,
    // first 0, count 2} and {3, first 2, count 1}.
    for (const auto& [step, notes] : layer.midiProperties.midiNotes) {
        NoteStep entry;
        entry.step = step;
        entry.first = static_cast<std::uint32_t>(made.notes.size());
        entry.count = static_cast<std::uint32_t>(notes.size());
        for (const MIDINote& note : notes)
            made.notes.push_back({note.noteNumber(), note.velocity(), note.lengthInSubdivisions()});
        made.noteSteps.push_back(entry);
    }
    made.color = layer.color.value_or(-1);
    return made;
}

float EngineSubdivision::clickGain(EngineRandom& random) const
{
    const Subdivision& settings = layer();
    if (settings.isMuted)
        return 0.0f;
    if (!settings.volumeVariation)
        return settings.volumeLevel;
    // r is 0 to 99. Under the chance, the gain lies between min and level in proportion to r. With
    // min 0.2, level 1.0 and chance 50, r 25 gives 0.2 + 0.8 × 0.25 = 0.4, while r 60 gives 1.0.
    const auto r = static_cast<std::int64_t>(random.next32() % 100u);
    if (r < settings.volumeVariationChance)
        return settings.minVolumeLevel +
               (settings.volumeLevel - settings.minVolumeLevel) * static_cast<float>(r) / 100.0f;
    return settings.volumeLevel;
}

const bool* EngineSubdivision::sequencerStep(std::int64_t step) const
{
    auto found = std::lower_bound(sequencerData.begin(), sequencerData.end(), step,
                                  [](const auto& entry, std::int64_t s) { return entry.first < s; });
    // Only an exact match counts, so a missing step gives null rather than the entry after it.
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

namespace {

std::shared_ptr<const Metronome> emptyMetronome()
{
    // Made once on first use and shared by every program given no metronome; its layers are
    // cleared, so such a program has none.
    static const std::shared_ptr<const Metronome> empty = [] {
        auto metronome = std::make_shared<Metronome>();
        metronome->subdivisions.clear();
        return metronome;
    }();
    return empty;
}

} // namespace

EngineProgram::EngineProgram() : metronome_(emptyMetronome())
{ }

void EngineProgram::setMetronome(std::shared_ptr<const Metronome> metronome, const std::vector<std::uint32_t>& keys)
{
    // A null metronome falls back to the shared empty one, so metronome() always has a record to
    // return.
    metronome_ = metronome ? std::move(metronome) : emptyMetronome();
    subdivisions.clear();
    subdivisions.reserve(metronome_->subdivisions.size());
    for (std::size_t i = 0; i < metronome_->subdivisions.size(); ++i) {
        // With keys {7} and three layers, the keys are 7, 1 and 2.
        const auto key = i < keys.size() ? keys[i] : static_cast<std::uint32_t>(i);
        // The layer points into metronome_'s subdivisions, which this program holds for as long as
        // it lives.
        subdivisions.push_back(EngineSubdivision::make(metronome_->subdivisions[i], key));
    }
}

} // namespace tactivo
