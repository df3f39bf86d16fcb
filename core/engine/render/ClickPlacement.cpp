/*
 * Decides, for one subdivision layer and one beat handed over by the scheduler, which clicks fall
 * in the beat, at which sample and sequence step, and whether each sounds. place() spends one unit
 * of the render state's per-call placement budget, then sends count-off beats to placeCountoff()
 * and all others to placeNormal(), where each further click of the beat spends one more unit.
 * Sounding clicks go into the layer's ClickTrack, as start positions for sample layers or as note
 * groups for MIDI layers, and each table overflow or budget shortfall is added to droppedClicks.
 * Decisions also advance shared MetronomeState counters, the random generator and the bar scribe,
 * so the order in which layers are placed matters.
 */
#include "core/engine/render/ClickPlacement.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/engine/render/EngineProgram.h"
#include "core/engine/render/EngineRenderState.h"

namespace tactivo {

namespace {

// Positions the mixer can turn into a frame distance without leaving the
// 64-bit integer range; a click anywhere else (or not finite) is never placed.
constexpr double positionLimit = 4.0e18;

// NaN fails both comparisons, so a non-finite position is rejected along with out-of-range ones.
bool placeable(double position)
{
    return position > -positionLimit && position < positionLimit;
}

// Clicks one layer may place in one beat: no more than its table holds.
constexpr std::size_t clicksPerBeatLimit = ClickTrack::clickCapacity;

// A layer whose track is missing or has no start-frame table places nothing and counts nothing; a
// full table or an unplaceable position counts one dropped click.
void appendClick(EngineRenderState& render, std::size_t index, std::int64_t step, double position)
{
    ClickTrack* track = render.trackOf(index);
    if (!track || !track->hasStartFrames)
        return;
    if (track->clickCount == ClickTrack::clickCapacity || !placeable(position)) {
        ++render.droppedClicks;
        return;
    }
    track->clicks[track->clickCount++] = {step, position};
}

// The group sounds from position to position + length; a missing slot counts one dropped click as
// in appendClick, while notes beyond notesPerGroup are left out without being counted.
void appendGroup(EngineRenderState& render, std::size_t index, const EngineSubdivision& subdivision,
                 const EngineSubdivision::NoteStep& notes, double position, double length)
{
    ClickTrack* track = render.trackOf(index);
    if (!track || !track->hasMIDIFrames)
        return;
    if (track->groupCount == ClickTrack::groupCapacity || !placeable(position) || !placeable(length)) {
        ++render.droppedClicks;
        return;
    }
    ClickTrack::NoteGroup& group = track->groups[track->groupCount++];
    group.position = position;
    group.length = length;
    group.noteOnSent = false;
    group.noteCount = 0;
    for (std::uint32_t n = 0; n < notes.count && group.noteCount < ClickTrack::notesPerGroup; ++n) {
        const auto& note = subdivision.notes[notes.first + n];
        // Lengths outside the 32-bit range are pinned to its ends rather than wrapped.
        const auto length = static_cast<std::int32_t>(
            std::clamp<std::int64_t>(note.lengthInSubdivisions, std::numeric_limits<std::int32_t>::min(),
                                     std::numeric_limits<std::int32_t>::max()));
        group.notes[group.noteCount++] = {note.noteNumber, note.velocity, length};
    }
}

// Inspector record of one placed click; index and count are the layer's place among the scheduled
// layers and how many of them there are.
void pushSubdivisionEvent(EngineRenderState& render, const EngineSubdivision& subdivision, std::size_t index,
                          std::size_t count, double position, double length)
{
    EngineEvent::InspectorSubdivision event;
    event.key = subdivision.key;
    event.index = static_cast<std::int64_t>(index);
    event.total = static_cast<std::int64_t>(count);
    event.color = subdivision.color;
    event.position = position;
    event.length = length;
    render.pushEvent(event);
}

} // namespace

void ClickPlacement::place(EngineRenderState& render, const Beat& beat, const EngineSubdivision& subdivision,
                           std::size_t index, std::size_t count)
{
    // When no budget is left, the layer's whole beat counts as a single dropped click.
    if (render.placementsLeft == 0) {
        ++render.droppedClicks;
        return;
    }
    --render.placementsLeft;
    if (beat.isCountoff)
        placeCountoff(render, beat, subdivision, index, count);
    else
        placeNormal(render, beat, subdivision, index, count);
}

void ClickPlacement::placeCountoff(EngineRenderState& render, const Beat& beat, const EngineSubdivision& subdivision,
                                   std::size_t index, std::size_t count)
{
    // During a count-off only downbeat layers place, one click at the beat's start: sample layers
    // use step 0, MIDI layers the notes of step 0 held for the whole beat.
    if (!subdivision.layer().isDownbeat)
        return;
    const EngineProgram& program = *render.program();
    if (subdivision.layer().midiProperties.useMIDI) {
        if (const auto* notes = subdivision.noteStep(0))
            appendGroup(render, index, subdivision, *notes, beat.start, beat.length);
    } else {
        appendClick(render, index, 0, beat.start);
    }
    if (program.addEvents)
        pushSubdivisionEvent(render, subdivision, index, count, beat.start, beat.length);
    if (!program.isExporting)
        render.pushEvent(
            EngineEvent::CountoffBeat{render.state.countoffBarsPlayed, render.state.curBeatInMeasure, beat.beatDelay});
}

void ClickPlacement::placeNormal(EngineRenderState& render, const Beat& beat, const EngineSubdivision& subdivision,
                                 std::size_t index, std::size_t count)
{
    const EngineProgram& program = *render.program();
    MetronomeState& state = render.state;

    // Clicks of this layer per tempo beat: numerator / denominator * 4 / the first time-signature
    // denominator; e.g. 3 / 2 with a first denominator of 4 gives 1.5.
    const float clicksPerBeat = static_cast<float>(subdivision.layer().numerator) /
                                static_cast<float>(subdivision.layer().denominator) * 4.0f /
                                static_cast<float>(program.metronome().timeSignatureDenominators()[0]);
    const bool spaced = !subdivision.layer().isDownbeat;
    // A layer that is not the downbeat needs a positive, finite click rate,
    // or its spacing would not move the click forward.
    if (spaced && (!(clicksPerBeat > 0.0f) || !std::isfinite(clicksPerBeat)))
        return;

    const bool loops = subdivision.layer().sequenceRepeatType == MetronomePresetType::loop;
    const float barLength = program.metronome().timeSignatureResolvedWithDenominators();
    // Looping layers count beats from the start of playback; the others count within the bar,
    // curBeat taken modulo the bar length.
    const float barPosition = loops ? state.curBeat : std::fmod(state.curBeat, barLength);
    const float clickCount = clicksPerBeat * barPosition;
    // A step count past the integer range (a huge or undefined click rate)
    // cannot be a step.
    if (!(std::fabs(clickCount) < static_cast<float>(positionLimit))) {
        ++render.droppedClicks;
        return;
    }
    // A sequence length of 0 is treated as 1, so the modulo below never divides by zero.
    const std::int64_t sequenceLength =
        subdivision.layer().sequenceLengthInSubdivisions == 0 ? 1 : subdivision.layer().sequenceLengthInSubdivisions;
    // clickCount is how many click intervals of the layer precede the beat, possibly fractional;
    // rounding up gives the step of the first click at or after the beat. E.g. 1.5 clicks per beat
    // at bar position 1 gives 1.5, so step 2.
    std::int64_t firstStep = static_cast<std::int64_t>(std::ceil(clickCount));
    if (subdivision.layer().sequenceRepeatType != MetronomePresetType::noRepeat)
        firstStep %= sequenceLength;

    const float clickInterval = 1.0f / clicksPerBeat;
    // Downbeat layers click once per segment beat; the others are spaced by the click interval in
    // tempo beats, turned into samples.
    const double spacing =
        subdivision.layer().isDownbeat ? beat.length : beat.tempoBeatLength * static_cast<double>(clickInterval);
    // Swing is a third of the click interval scaled by swingPercentage, in samples; only odd steps
    // take it.
    const double swing =
        beat.tempoBeatLength * static_cast<double>(subdivision.layer().swingPercentage * clickInterval * 0.33333334f);
    // Offset in tempo beats: offsetIncrement itself when offsetNumerator is 0, else
    // offsetIncrement scaled by offsetDenominator / offsetNumerator.
    const double offset = subdivision.layer().offsetNumerator == 0
                              ? static_cast<double>(subdivision.layer().offsetIncrement)
                              : static_cast<double>(subdivision.layer().offsetDenominator) /
                                    static_cast<double>(subdivision.layer().offsetNumerator) *
                                    static_cast<double>(subdivision.layer().offsetIncrement);

    std::int64_t step = 0;
    double position = beat.start;
    // An every-beat layer places one click per beat, its step being the beat's index in the
    // segment; a downbeat every-beat layer only places on the segment's first beat.
    if (subdivision.layer().isEveryBeat) {
        step = state.curBeatInSegment;
        if (subdivision.layer().isDownbeat && state.curBeatInSegment != 0)
            return;
    } else if (subdivision.layer().isDownbeat) {
        if (state.curBeatInSegment != 0)
            return;
        step = firstStep;
    } else {
        step = firstStep;
        // When the beat starts between two clicks, the first click moves to the next interval
        // multiple: with 1.5 clicks per beat and clickCount 1.5, fraction is (2/3) * 0.5 = 1/3
        // tempo beat after the start, bar beat 4/3.
        if (clickCount != std::floor(clickCount)) {
            const float fraction = clickInterval * (std::floor(clickCount) - clickCount + 1.0f);
            position = beat.start + beat.tempoBeatLength * static_cast<double>(fraction);
        }
    }
    const double beatEnd = beat.start + beat.length;
    if (position >= beatEnd)
        return;
    // Clicks closer than a sample would not move forward; the layer places
    // nothing in this beat.
    const bool repeats = !subdivision.layer().isDownbeat && !subdivision.layer().isEveryBeat;
    if (repeats && !(spacing >= 1.0)) {
        ++render.droppedClicks;
        return;
    }
    // A click belongs to one beat. The next beat starts from the count it
    // works out itself, so the clicks from there on are left to it: a dotted
    // value's click on a beat line, reached here a rounding error before the
    // beat's end, would otherwise sound twice. Where the layer starts again
    // within or at the end of this beat, the beat keeps the clicks before its
    // end.
    double owned = std::numeric_limits<double>::infinity();
    // owned counts click multiples from this beat's first up to, not including, the next beat's
    // first: at 1.5 clicks per beat and bar position 1 it is ceil(3) - ceil(1.5) = 1; at 0.5
    // clicks per beat it is ceil(1) - ceil(0.5) = 0, so the beat places nothing. If the next
    // position is not past this one, owned stays infinite and only the beat's end bounds the loop.
    if (repeats) {
        const float unwrapped = barPosition + beat.increment;
        float next = state.curBeat + beat.increment;
        // Outside looping the next position wraps at the bar's end; when it wraps or the beat
        // crosses that end, the unwrapped value keeps the comparison in this bar's terms.
        if (!loops) {
            next = std::fmod(next, barLength);
            if (!(next > barPosition) || unwrapped > barLength)
                next = unwrapped;
        }
        const float nextCount = clicksPerBeat * next;
        if (next > barPosition && std::fabs(nextCount) < static_cast<float>(positionLimit))
            owned = static_cast<double>(std::ceil(nextCount)) - static_cast<double>(std::ceil(clickCount));
        if (!(owned > 0.0))
            return;
    }

    // A bar is silent while independence mode is in an inaudible run or the random audible-bars
    // draw made it inaudible.
    const bool barAudible = !state.onInaudibleBars && !state.onRandomlyInaudibleBar;
    // placed 0 uses the unit place() already spent; each later click spends one more.
    for (std::size_t placed = 0;; ++placed) {
        if (placed != 0) {
            if (placed == clicksPerBeatLimit || render.placementsLeft == 0) {
                // Place what fits; count the rest of the beat's clicks as dropped.
                const double rest =
                    std::min(std::ceil((beatEnd - position) / spacing), owned - static_cast<double>(placed));
                render.droppedClicks += rest < 1.0e9 ? static_cast<std::uint64_t>(rest) : 1'000'000'000u;
                return;
            }
            --render.placementsLeft;
        }
        bool sounds = false;
        std::uint64_t scribeKey = 0;
        if (subdivision.layer().isDownbeat) {
            // A downbeatEvery of 0 keeps downbeats silent. Otherwise the counter cycles 0 ...
            // downbeatEvery - 1 on each placement, sounding only at 0: with 3, one downbeat in
            // three sounds, and only in an audible bar unless downbeatAudibleDuringInaudibleBars
            // is set.
            if (program.metronome().downbeatEvery != 0) {
                const std::int64_t since = state.measuresSinceLastDownbeatPlayed;
                sounds = since == 0 && (program.metronome().downbeatAudibleDuringInaudibleBars || barAudible);
                state.measuresSinceLastDownbeatPlayed = since + 1 >= program.metronome().downbeatEvery ? 0 : since + 1;
            }
        } else {
            if (barAudible) {
                // The draw is taken only in audible bars, so the shared generator advances only
                // then; the click sounds when the draw is below the layer's probability.
                const auto r = static_cast<std::int64_t>(render.random.uniform(100));
                sounds = r < subdivision.layer().probability;
                if (subdivision.layer().isSequenced && !subdivision.layer().midiProperties.useMIDI) {
                    // A non-repeating sequence is silent past its length, and a step with no
                    // sequencer entry or a false one is silent.
                    if (subdivision.layer().sequenceRepeatType == MetronomePresetType::noRepeat &&
                        step > subdivision.layer().sequenceLengthInSubdivisions)
                        sounds = false;
                    const bool* data = subdivision.sequencerStep(step);
                    if (!data || !*data)
                        sounds = false;
                }
            }
            if (program.metronome().repeatForBars != 0) {
                // While bars repeat, the cycle's first bar (repeatBarsPlayed 0) records which
                // clicks sounded, keyed by layer, beat in measure and step; later bars replay
                // exactly those, sounding them only in audible bars and silencing every other
                // click.
                scribeKey = BarScribe::key(subdivision.layer().subdivisionID, state.curBeatInMeasure, step);
                if (state.repeatBarsPlayed != 0) {
                    const bool recorded = render.barScribe.holds(scribeKey);
                    if (recorded && barAudible)
                        sounds = true;
                    else if (!recorded)
                        sounds = false;
                }
            }
        }
        const EngineSubdivision::NoteStep* notes = nullptr;
        // A MIDI layer sounds only when its step has at least one note.
        if (subdivision.layer().midiProperties.useMIDI) {
            notes = subdivision.noteStep(step);
            if (!notes || notes->count == 0)
                sounds = false;
        }

        double clickPosition = position;
        if (offset != 0.0)
            clickPosition += offset * beat.tempoBeatLength;
        if (subdivision.layer().swings && step % 2 != 0)
            clickPosition += swing;
        // delay is in seconds from the cycle's first sample, so offset and swing shift the UI
        // events too.
        const double delay = (clickPosition - beat.sampleTime) / beat.sampleRate;

        // SubdivisionPassed goes out for every placed click, sounding or not; HighlightSubdivision
        // only for sounding ones.
        if (!program.isExporting)
            render.pushEvent(EngineEvent::SubdivisionPassed{subdivision.key, delay, step});
        if (sounds) {
            if (subdivision.layer().midiProperties.useMIDI)
                appendGroup(render, index, subdivision, *notes, clickPosition, spacing);
            else
                appendClick(render, index, step, clickPosition);
            if (program.addEvents)
                pushSubdivisionEvent(render, subdivision, index, count, clickPosition, spacing);
            // Only the first bar of a repeat cycle records, after the sound decision is final.
            if (program.metronome().repeatForBars != 0 && state.repeatBarsPlayed == 0)
                render.barScribe.record(scribeKey);
            if (!program.isExporting)
                render.pushEvent(EngineEvent::HighlightSubdivision{subdivision.key, delay});
        }

        if (subdivision.layer().isDownbeat)
            return;
        step += 1;
        // Repeating sequences wrap to step 0 at their length; a non-repeating one keeps counting
        // past it.
        if (step == sequenceLength && subdivision.layer().sequenceRepeatType != MetronomePresetType::noRepeat) {
            if (subdivision.layer().isEveryBeat)
                return;
            step = 0;
        }
        if (subdivision.layer().isEveryBeat)
            return;
        position += spacing;
        // The loop ends at the beat's end or once the clicks this beat owns are placed.
        if (position >= beatEnd || static_cast<double>(placed + 1) >= owned)
            return;
    }
}

} // namespace tactivo
