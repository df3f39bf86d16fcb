/*
 * Holds the render thread's per-key click tables, the adoption of new programs, and the ordered
 * event output. Tables sit in a fixed array of maxTracks slots found by linear scan. adopt()
 * applies a program's edits, may create or empty tables, then rebuilds the map from subdivision to
 * table. A timed event is preceded once per cycle by a CycleStart, and a beat's state copy is
 * queued only together with its BeatChanged event.
 */
#include "core/engine/render/EngineRenderState.h"

#include "core/engine/render/EngineProgram.h"

namespace tactivo {

EngineRenderState::EngineRenderState(double sampleRate)
    : sampleRate(sampleRate), tracks_(makeZeroedArray<ClickTrack>(maxTracks))
{ }

ClickTrack* EngineRenderState::trackForKey(std::uint32_t key)
{
    for (std::size_t i = 0; i < maxTracks; ++i) {
        if (tracks_[i].inUse && tracks_[i].key == key)
            return &tracks_[i];
    }
    return nullptr;
}

ClickTrack* EngineRenderState::makeTrack(std::uint32_t key)
{
    if (ClickTrack* existing = trackForKey(key))
        return existing;
    ClickTrack* spare = nullptr;
    for (std::size_t i = 0; i < maxTracks && !spare; ++i) {
        if (!tracks_[i].inUse)
            spare = &tracks_[i];
    }
    // When every slot is in use, a slot whose key no current layer has is taken over. With no
    // program nothing can be reclaimed, and null results.
    if (!spare && program_) {
        // Full: reuse the tables of a key the current metronome no longer has.
        for (std::size_t i = 0; i < maxTracks && !spare; ++i) {
            bool used = false;
            for (const auto& subdivision : program_->subdivisions)
                used = used || subdivision.key == tracks_[i].key;
            if (!used)
                spare = &tracks_[i];
        }
    }
    if (!spare)
        return nullptr;
    // The taken slot starts empty with its flags cleared, whatever its previous key left.
    spare->inUse = true;
    spare->key = key;
    spare->hasStartFrames = false;
    spare->hasMIDIFrames = false;
    spare->hasCalculatedVolume = false;
    spare->empty();
    return spare;
}

void EngineRenderState::mapSubdivisions()
{
    // Cleared first, so no stale pointer survives. Layers past maxSubdivisions and keys without
    // tables stay null.
    trackOfSubdivision_.fill(nullptr);
    if (!program_)
        return;
    const std::size_t count = program_->subdivisions.size();
    for (std::size_t i = 0; i < count && i < maxSubdivisions; ++i)
        trackOfSubdivision_[i] = trackForKey(program_->subdivisions[i].key);
}

void EngineRenderState::adopt(const EngineProgram* program)
{
    program_ = program;
    // Set even for empty edits, so the next reportState sends the state.
    stateChanged = true;
    if (!program)
        return;
    if (program->tempoEdit)
        bpm = *program->tempoEdit;
    // The generation is taken even without a tempo edit, so committed tempos carry the newest
    // count.
    bpmGeneration = program->bpmGeneration;
    const EngineStateEdit& edit = program->edit;
    edit.applyTo(state);
    if (edit.resetState)
        barScribe.clear();
    if (edit.captureFirstOutputTimestamp)
        captureFirstOutputTimestamp = true;
    if (edit.randomSeed)
        random.reseed(*edit.randomSeed);
    for (std::uint32_t key : edit.clearTracks) {
        if (ClickTrack* track = makeTrack(key)) {
            track->empty();
            track->hasStartFrames = true;
            track->hasMIDIFrames = true;
        }
    }
    // Mapping comes last, so it sees tables made for clearTracks above.
    mapSubdivisions();
}

void EngineRenderState::pushEvent(const EngineEvent& event)
{
    const bool timed = event.is<EngineEvent::HighlightSubdivision>() || event.is<EngineEvent::SubdivisionPassed>() ||
                       event.is<EngineEvent::CountoffBeat>() || event.is<EngineEvent::EndCountoff>();
    if (timed && cycleStartPending_) {
        // Without its cycle start a delay would count from an older cycle's.
        if (!events.hasRoomFor(2)) {
            ++droppedEvents_;
            return;
        }
        events.push(EngineEvent::CycleStart{cycleHostTime_});
        cycleStartPending_ = false;
    }
    if (!events.push(event))
        ++droppedEvents_;
}

void EngineRenderState::pushBeatChanged(double beatDelay)
{
    // The state copy and its event go together or not at all.
    if (!events.hasRoomFor(cycleStartPending_ ? 2 : 1) || !states.push(state)) {
        ++droppedEvents_;
        return;
    }
    if (cycleStartPending_) {
        events.push(EngineEvent::CycleStart{cycleHostTime_});
        cycleStartPending_ = false;
    }
    events.push(EngineEvent::BeatChanged{beatDelay});
}

} // namespace tactivo
