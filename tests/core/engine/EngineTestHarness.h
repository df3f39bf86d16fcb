/*
 * Test helpers that drive the render-side engine without an audio host. EngineHarness builds an
 * EngineProgram from a metronome and has its render state adopt it. Each schedule call then runs
 * ClickScheduler over one block of samples. Tests read the click positions and steps left in each
 * track and take the events the render side queued. The free functions build the subdivisions and
 * metronomes these tests use.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/engine/render/ClickScheduler.h"
#include "core/engine/render/EngineProgram.h"
#include "core/engine/render/EngineRenderState.h"
#include "core/engine/GlobalSampleRate.h"
#include "core/model/Metronome.h"

namespace tactivo::testing {

// Drives the render-side engine directly: one program made from a metronome
// (subdivision keys are list positions, every key has tables), a fresh
// playing state and a fixed random seed.
// Every event the render side queued, in order; its states are dropped.
inline std::vector<EngineEvent> takeRenderEvents(EngineRenderState& render)
{
    // Pops until empty, so a later call sees only events queued after this one.
    std::vector<EngineEvent> result;
    EngineEvent event;
    while (render.events.pop(event))
        result.push_back(event);
    // States are popped and thrown away, so the state queue also starts empty for the next take.
    MetronomeState state;
    while (render.states.pop(state)) {
    }
    return result;
}

class EngineHarness {
public:
    explicit EngineHarness(const Metronome& metronome, double sampleRate = 48000.0, std::uint64_t seed = 1)
        : render(sampleRate)
    {
        // The global rate is set to the same value given to the render state.
        setGlobalSampleRate(sampleRate);
        program.setMetronome(std::make_shared<const Metronome>(metronome));
        program.tempoEdit = metronome.bpm();
        // Clears the track of each subdivision index, from 0 to size − 1.
        for (std::size_t i = 0; i < metronome.subdivisions.size(); ++i)
            program.edit.clearTracks.push_back(static_cast<std::uint32_t>(i));
        program.edit.resetState = true;
        program.edit.isPlaying = true;
        program.edit.randomSeed = seed;
        // The render state gets the address of this harness's own program member, so the harness
        // must stay where it was built while it schedules.
        render.adopt(&program);
    }

    void schedule(double sampleTime, std::uint32_t frames = 512)
    {
        ClickScheduler::scheduleClicks(render, frames, sampleTime);
    }

    // Calls of `frames` from `from` until (not including) `to`.
    void scheduleRange(double from, double to, std::uint32_t frames = 512)
    {
        // For example, from 0 to 1100 with 512 frames calls at 0, 512 and 1024; the last block
        // runs past `to`.
        for (double t = from; t < to; t += frames)
            schedule(t, frames);
    }

    std::vector<ClickTrack::Click> clicks(std::size_t index)
    {
        std::vector<ClickTrack::Click> result;
        // An index with no track gives an empty list; otherwise only the first clickCount clicks
        // are copied.
        if (ClickTrack* track = render.trackOf(index))
            result.assign(track->clicks.begin(),
                          track->clicks.begin() + static_cast<std::ptrdiff_t>(track->clickCount));
        return result;
    }

    std::vector<double> positions(std::size_t index)
    {
        std::vector<double> result;
        for (const auto& click : clicks(index))
            result.push_back(click.position);
        return result;
    }

    std::vector<std::int64_t> steps(std::size_t index)
    {
        std::vector<std::int64_t> result;
        for (const auto& click : clicks(index))
            result.push_back(click.step);
        return result;
    }

    std::vector<EngineEvent> takeEvents() { return takeRenderEvents(render); }

    // The payloads of the events of one kind, in order.
    template <typename Kind> static std::vector<Kind> ofKind(const std::vector<EngineEvent>& events)
    {
        std::vector<Kind> result;
        for (const auto& event : events) {
            // as returns null for other kinds, which are skipped.
            if (const Kind* payload = event.as<Kind>())
                result.push_back(*payload);
        }
        return result;
    }

    EngineProgram program;
    EngineRenderState render;
};

inline Subdivision layer(std::int64_t numerator, std::int64_t denominator, std::int64_t sequenceLength = 0)
{
    Subdivision subdivision;
    // Every layer plays Clave unless the caller changes sampleName; a sequence length of 0 is
    // passed through as given.
    subdivision.sampleName = {"Clave"};
    subdivision.numerator = numerator;
    subdivision.denominator = denominator;
    subdivision.sequenceLengthInSubdivisions = sequenceLength;
    return subdivision;
}

// One click a beat playing `sound`.
inline Subdivision soundingLayer(const std::string& sound)
{
    Subdivision subdivision = layer(1, 1);
    subdivision.sampleName = {sound};
    return subdivision;
}

inline Subdivision downbeatLayer()
{
    // A copy of the default metronome's first subdivision.
    return Metronome::defaultMetronome().subdivisions[0];
}

inline Metronome metronomeWith(float bpm, std::vector<Subdivision> subdivisions,
                               std::vector<std::int64_t> numerators = {4}, std::vector<std::int64_t> denominators = {4})
{
    Metronome metronome;
    metronome.setTempo(bpm);
    // Without explicit lists the time signature is one 4/4 measure.
    metronome.setTimeSignatureNumerators(std::move(numerators));
    metronome.setTimeSignatureDenominators(std::move(denominators));
    metronome.subdivisions = std::move(subdivisions);
    return metronome;
}

} // namespace tactivo::testing
