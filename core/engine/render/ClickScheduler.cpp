/*
 * Walks the beats that start within one render cycle and hands each layer's share of them to
 * ClickPlacement. scheduleClicks() checks the time signature, starts the beat clock on the first
 * call and runs the timer, then loops: per beat it sends beat events, runs startBar() when a
 * played bar opens, places every layer in program order, and moves the shared MetronomeState on by
 * one beat, switching segments, bars, count-off bars and tempo steps as they end. A tempo step
 * found at a bar's end changes the remaining beats of the same call at once, while render.bpm
 * takes it only at the next call's start.
 */
#include "core/engine/render/ClickScheduler.h"

#include <algorithm>
#include <cmath>

#include "core/engine/render/ClickPlacement.h"
#include "core/engine/render/EngineProgram.h"
#include "core/engine/render/EngineRenderState.h"

namespace tactivo {

namespace {

// A time signature the beat loop can walk: otherwise the cycle is skipped
// rather than dividing by zero or looping in a segment that never ends.
bool walkable(const EngineProgram& program, std::int64_t segment)
{
    const auto& numerators = program.metronome().timeSignatureNumerators();
    const auto& denominators = program.metronome().timeSignatureDenominators();
    if (numerators.empty() || numerators.size() != denominators.size())
        return false;
    for (std::size_t i = 0; i < numerators.size(); ++i) {
        if (numerators[i] < 1 || denominators[i] < 1)
            return false;
    }
    // The bar length in beats must be positive and finite too, since layers take curBeat modulo
    // it.
    const float resolved = program.metronome().timeSignatureResolvedWithDenominators();
    if (!(resolved > 0.0f) || !std::isfinite(resolved))
        return false;
    // The segment index has to address both arrays.
    return segment >= 0 && static_cast<std::size_t>(segment) < numerators.size();
}

// One time-signature segment's beats, measured against the first segment's denominator.
struct Segment {
    double length = 0.0;    // samples per beat of the segment
    float increment = 1.0f; // what one of its beats adds to curBeat
    std::int64_t numerator = 1;
};

// Needs walkable() to hold. With a first denominator of 4 and a segment in 8, ratio 2 makes each
// beat half a tempo beat long and add 0.5 to curBeat.
Segment segmentValues(const EngineProgram& program, std::int64_t segment, double beatLength)
{
    const auto index = static_cast<std::size_t>(segment);
    const float ratio = static_cast<float>(program.metronome().timeSignatureDenominators()[index]) /
                        static_cast<float>(program.metronome().timeSignatureDenominators()[0]);
    Segment values;
    values.length = beatLength / static_cast<double>(ratio);
    values.increment = 1.0f / ratio;
    values.numerator = program.metronome().timeSignatureNumerators()[index];
    return values;
}

// metronomePlayedForTime is seconds since sample 0 less the count-off, which lasts countoffLength
// bars of the resolved bar length in tempo beats.
void runTimer(EngineRenderState& render, const EngineProgram& program, double sampleTime, double sampleRate,
              double beatLength)
{
    MetronomeState& state = render.state;
    float played = static_cast<float>(sampleTime / sampleRate);
    if (program.metronome().countoffLength >= 1) {
        played -= static_cast<float>(beatLength *
                                     static_cast<double>(program.metronome().timeSignatureResolvedWithDenominators()) *
                                     static_cast<double>(program.metronome().countoffLength) / sampleRate);
    }
    state.metronomePlayedForTime = played;

    const double sinceStart = sampleTime - state.startTimestampSample;
    // Once more than metronomeTimerInSeconds have passed since startTimestampSample, the ended
    // event is pushed again on every call.
    if (sinceStart > sampleRate * static_cast<double>(program.metronome().metronomeTimerInSeconds) &&
        !program.isExporting)
        render.pushEvent(EngineEvent::MetronomeTimerEnded{});

    // Whole seconds since the start, rounded, each change sent once: 2.4 s reads as 2 and 2.6 s as
    // 3.
    const auto elapsed = static_cast<std::int64_t>(std::round(static_cast<float>(sinceStart / sampleRate)));
    if (elapsed != state.metronomePlayedForTimeInSeconds) {
        state.metronomePlayedForTimeInSeconds = elapsed;
        if (!program.isExporting)
            render.pushEvent(EngineEvent::MetronomeTimerIncremented{elapsed});
    }
}

// Bar-level state for each new bar outside the count-off, set before any layer places in it.
void startBar(EngineRenderState& render, const EngineProgram& program)
{
    MetronomeState& state = render.state;
    if (program.metronome().repeatForBars != 0) {
        // Once repeatBarsPlayed has reached repeatForBars, the next bar brings it back to 0 and
        // clears the scribe, so that bar records afresh; with 2 the count runs 0, 1, 2, 0, ...
        if (state.repeatBarsPlayed >= program.metronome().repeatForBars) {
            state.repeatBarsPlayed = -1;
            render.barScribe.clear();
        }
        state.repeatBarsPlayed += 1;
    }
    if (program.metronome().randomAudibleBars) {
        const auto r = static_cast<std::int64_t>(render.random.uniform(100));
        // The bar is inaudible when the draw is not below audibleBarsProbability.
        state.onRandomlyInaudibleBar = program.metronome().audibleBarsProbability <= r;
    }
    // Independence mode alternates runs of totalAudibleBars audible bars and totalInaudibleBars
    // inaudible ones; both counters restart at zero at each switch.
    if (program.metronome().independenceModeOn) {
        if (state.onAudibleBars) {
            state.audibleBarsPlayed += 1;
            if (state.audibleBarsPlayed == program.metronome().totalAudibleBars()) {
                state.onAudibleBars = false;
                state.onInaudibleBars = true;
                state.audibleBarsPlayed = 0;
                state.inaudibleBarsPlayed = 0;
            }
        } else {
            state.inaudibleBarsPlayed += 1;
            if (state.inaudibleBarsPlayed == program.metronome().totalInaudibleBars()) {
                state.onAudibleBars = true;
                state.onInaudibleBars = false;
                state.audibleBarsPlayed = 0;
                state.inaudibleBarsPlayed = 0;
            }
        }
    }
}

} // namespace

// Samples per tempo beat, worked in float: 120 bpm at 48000 Hz gives 0.5 * 48000 = 24000. A bpm of
// 0 gives infinity, which scheduleClicks rejects.
double ClickScheduler::beatLength(float bpm, double sampleRate)
{
    const float length = (1.0f / (bpm / 60.0f)) * static_cast<float>(sampleRate);
    return static_cast<double>(length);
}

void ClickScheduler::scheduleClicks(EngineRenderState& render, std::uint32_t frameCount, double sampleTime)
{
    const EngineProgram* program = render.program();
    if (!program)
        return;
    MetronomeState& state = render.state;
    if (state.stopRenderingNewBeats)
        return;

    // A tempo step chosen at a bar's end in an earlier call takes effect here, before any beat
    // length is worked out.
    if (state.tempoVariationToCommitOnNextLoop != 0.0f) {
        render.stateChanged = true;
        render.bpm = state.tempoVariationToCommitOnNextLoop;
        state.tempoChangedFromAlteration = true;
        state.tempoVariationToCommitOnNextLoop = 0.0f;
        render.pushEvent(EngineEvent::TempoCommitted{render.bpm, render.bpmGeneration});
    }

    const double sampleRate = render.sampleRate;
    double tempoBeatLength = beatLength(render.bpm, sampleRate);
    // A currentBeatSamplePosition of -1 means the clock has not started; segment 0 is checked then
    // because the stored segment is reset just below.
    const std::int64_t startSegment = state.currentBeatSamplePosition == -1.0 ? 0 : state.curSegmentOfTimeSignature;
    if (!walkable(*program, startSegment) || !(tempoBeatLength > 0.0) || !std::isfinite(tempoBeatLength))
        return;

    if (state.currentBeatSamplePosition == -1.0) {
        render.stateChanged = true;
        state.curBeat = 0.0f;
        state.curBeatInMeasure = 0;
        state.curSegmentOfTimeSignature = 0;
        state.currentBeatSamplePosition = sampleTime;
        state.endOfCurrentBeatSamplePosition = sampleTime + tempoBeatLength;
        state.tempoStart = render.bpm;
    }

    if (program->metronome().metronomeTimerInSeconds >= 1) {
        render.stateChanged = true;
        runTimer(render, *program, sampleTime, sampleRate, tempoBeatLength);
    }

    // A beat belongs to the cycle holding the last frame at or before its
    // position, where the mixer plays its first sample: a beat a fraction of
    // a sample before the next cycle is handled in this one.
    const double cycleEnd = sampleTime + static_cast<double>(frameCount);
    if (!(state.currentBeatSamplePosition < cycleEnd))
        return;
    render.stateChanged = true;

    // The placement budget is shared by all beats and layers of this call, so one call's placement
    // work has a fixed bound.
    const std::size_t segmentCount = program->metronome().timeSignatureNumerators().size();
    // Layers past the track map have no tables and can never sound.
    const std::size_t subdivisionCount = std::min(program->subdivisions.size(), EngineRenderState::maxSubdivisions);
    render.placementsLeft = EngineRenderState::placementsPerCall;
    Segment segment = segmentValues(*program, state.curSegmentOfTimeSignature, tempoBeatLength);
    const bool inCountoffSetting = program->metronome().countoffLength >= 1;

    for (;;) {
        // A beat shorter than a frame would not move the play position
        // forward (or only by more beats than the call can walk).
        if (!(segment.length >= 1.0)) {
            ++render.droppedBeats;
            return;
        }
        const double start = state.currentBeatSamplePosition;
        // A beat that ended before this cycle's first sample stops the call without being placed.
        if (start + segment.length < sampleTime)
            return;
        // The stored end is the beat's last sample, one before the next beat's start.
        state.endOfCurrentBeatSamplePosition = start + segment.length - 1.0;
        const double beatDelay = (start - sampleTime) / sampleRate;

        if (!program->isExporting)
            render.pushBeatChanged(beatDelay);
        if (program->addEvents) {
            EngineEvent::InspectorBeat event;
            event.numberInMeasure = state.curBeatInMeasure;
            event.numberInSegment = state.curBeatInSegment;
            event.measureNumber = state.curMeasure;
            event.isCountoff = inCountoffSetting && state.countoffBarsPlayed < program->metronome().countoffLength;
            event.position = start;
            event.length = segment.length;
            render.pushEvent(event);
        }

        // Count-off beats belong to the first countoffLength bars while curMeasure is still 0;
        // they skip startBar(), so repeat, random and independence state only moves on played
        // bars.
        const bool countoffBeat = inCountoffSetting && state.countoffBarsPlayed < program->metronome().countoffLength &&
                                  state.curMeasure == 0;
        if (!countoffBeat && state.curBeatInMeasure == 0)
            startBar(render, *program);

        ClickPlacement::Beat beat;
        beat.start = start;
        beat.length = segment.length;
        beat.tempoBeatLength = tempoBeatLength;
        beat.sampleTime = sampleTime;
        beat.sampleRate = sampleRate;
        beat.beatDelay = beatDelay;
        beat.increment = segment.increment;
        beat.isCountoff = countoffBeat;
        for (std::size_t i = 0; i < subdivisionCount; ++i) {
            if (render.placementsLeft == 0) {
                // Each layer left without budget counts one dropped click, as place() counts a
                // layer it turns away.
                render.droppedClicks += subdivisionCount - i;
                break;
            }
            ClickPlacement::place(render, beat, program->subdivisions[i], i, subdivisionCount);
        }

        state.currentBeatSamplePosition += segment.length;
        state.curBeat += segment.increment;
        state.curBeatInMeasure += 1;
        state.curBeatInSegment += 1;
        // After a segment's numerator of beats the next segment begins; after the last segment the
        // bar ends and the beat in measure restarts.
        if (state.curBeatInSegment == segment.numerator) {
            state.curBeatInSegment = 0;
            state.curSegmentOfTimeSignature += 1;
            if (static_cast<std::size_t>(state.curSegmentOfTimeSignature) == segmentCount) {
                state.curSegmentOfTimeSignature = 0;
                state.curBeatInMeasure = 0;

                // Tempo steps count only bars after the count-off: every
                // tempoVariationBarsBetweenIncrements bars the tempo moves by the increment,
                // clamped to 1 ... 500 bpm, e.g. 100 bpm with +5 every 4 bars becomes 105 after
                // the fourth.
                if (program->metronome().tempoVariationIncrement != 0.0f &&
                    state.countoffBarsPlayed >= program->metronome().countoffLength) {
                    state.tempoVariationBarsPlayed += 1;
                    if (state.tempoVariationBarsPlayed == program->metronome().tempoVariationBarsBetweenIncrements) {
                        const float tempo =
                            std::clamp(render.bpm + program->metronome().tempoVariationIncrement, 1.0f, 500.0f);
                        state.tempoVariationToCommitOnNextLoop = tempo;
                        state.tempoVariationBarsPlayed = 0;
                        // The new beat length applies at once to the rest of this call; render.bpm
                        // follows at the next call's start.
                        tempoBeatLength = beatLength(tempo, sampleRate);
                    }
                }
                segment = segmentValues(*program, 0, tempoBeatLength);

                // A finished count-off bar resets curBeat so layers count from the bar start
                // again; curMeasure stays 0 until the count-off is over.
                if (inCountoffSetting && state.countoffBarsPlayed < program->metronome().countoffLength) {
                    state.countoffBarsPlayed += 1;
                    state.curBeat = 0.0f;
                    // The delay adds one beat of the new first segment to this beat's delay.
                    if (state.countoffBarsPlayed == program->metronome().countoffLength && !program->isExporting)
                        render.pushEvent(EngineEvent::EndCountoff{beatDelay + segment.length / sampleRate});
                } else {
                    state.curMeasure += 1;
                }
            } else {
                segment = segmentValues(*program, state.curSegmentOfTimeSignature, tempoBeatLength);
            }
        }

        // A beat starting at or after the cycle's end is left for the next call.
        if (!(state.currentBeatSamplePosition < cycleEnd))
            return;
    }
}

} // namespace tactivo
