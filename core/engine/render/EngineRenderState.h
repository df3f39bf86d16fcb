#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/engine/render/ClickTrack.h"
#include "core/engine/render/EngineEvent.h"
#include "core/engine/render/EngineRandom.h"
#include "core/engine/render/MixPlan.h"
#include "core/engine/render/SPSCQueue.h"
#include "core/engine/render/ZeroedArray.h"
#include "core/model/BarScribe.h"
#include "core/model/MetronomeState.h"

namespace tactivo {

struct EngineProgram;
struct EngineSubdivision;

// Everything the render thread owns: the running state, the per-subdivision
// tables, the random source, the scratch buffer and the producer ends of the
// event queues. Made once with all its storage; nothing here allocates later.
class EngineRenderState {
public:
    // Layers with tables at one time: a metronome plays at most this many
    // (further ones stay silent); tables of layers that left are reused.
    static constexpr std::size_t maxTracks = 32;
    static constexpr std::size_t maxSubdivisions = 256;
    static constexpr std::size_t scratchFrames = 8192;
    // Events and beat states between two drains (every couple of
    // milliseconds): far above what a playable metronome makes; beyond, they
    // are dropped and counted.
    static constexpr std::size_t eventCapacity = 4096;
    // Beat states: 64 hold several seconds of beats at the fastest tempo
    // when the drain falls behind.
    static constexpr std::size_t stateCapacity = 64;
    // Click placements one scheduler call may make over all layers and beats.
    // Far above what any playable metronome needs; it keeps a hostile record
    // from holding the render call.
    static constexpr std::size_t placementsPerCall = 32768;
    // Click samples one render call may mix, per frame of the call: room for
    // hundreds of long clicks overlapping, while a record packing thousands
    // of clicks into each layer cannot hold the call.
    static constexpr std::size_t mixedSamplesPerFrame = 512;

    // `sampleRate`: frames per second of the instance; fixed for its life.
    explicit EngineRenderState(double sampleRate);
    EngineRenderState(const EngineRenderState&) = delete;
    EngineRenderState& operator=(const EngineRenderState&) = delete;

    // Takes `program` as the one to read from now on and applies its state
    // edits. The previous program is no longer read after this returns.
    void adopt(const EngineProgram* program);

    const EngineProgram* program() const { return program_; }

    // The track of subdivision `index` of the program, or null when the key
    // has no tables.
    ClickTrack* trackOf(std::size_t index) { return index < maxSubdivisions ? trackOfSubdivision_[index] : nullptr; }
    ClickTrack* trackForKey(std::uint32_t key);

    // Event output; a full queue drops the event and counts it. The first
    // event with a delay in a cycle goes after a CycleStart carrying the
    // cycle's host time, which the delays count from.
    void pushEvent(const EngineEvent& event);
    void pushBeatChanged(double beatDelay);
    // Each render cycle, before its events.
    void markCycleStart(std::uint64_t hostTime)
    {
        cycleHostTime_ = hostTime;
        cycleStartPending_ = true;
    }
    std::uint64_t droppedEvents() const { return droppedEvents_; }

    const double sampleRate;
    MetronomeState state;
    float bpm = 80.0f;               // the tempo the render thread plays
    std::uint64_t bpmGeneration = 0; // the main side's tempo edits seen so far
    EngineRandom random;
    // Which clicks sounded in the bar that repeated bars copy. Kept here, not
    // in `state`, so the states handed to the main side carry no bar record.
    BarScribe barScribe;
    bool captureFirstOutputTimestamp = false;
    // Set whenever `state` may have changed, so an unchanged state is not
    // reported again every cycle.
    bool stateChanged = true;
    std::uint64_t droppedClicks = 0;
    // Scheduler calls that placed nothing because a beat was shorter than a frame.
    std::uint64_t droppedBeats = 0;
    std::size_t placementsLeft = placementsPerCall;
    std::size_t mixedSamplesLeft = mixedSamplesPerFrame * scratchFrames;
    std::array<float, scratchFrames> scratch{};
    // What ClickMixer decided for the layer it mixes now.
    MixPlan mixPlan;

    // One MIDI layer's messages of the cycle, put in time order before they
    // go out (ScheduledMIDIOutput): room for a note-on of every group and a
    // note-off of every note of a full table.
    struct MIDIMessage {
        double frame = 0.0; // the whole frame it falls on
        std::uint32_t group = 0;
        std::uint8_t note = 0;
        std::uint8_t order = 0; // its place among the messages of its frame
    };
    static constexpr std::size_t midiMessageCapacity = ClickTrack::groupCapacity * (ClickTrack::notesPerGroup + 1);
    std::array<MIDIMessage, midiMessageCapacity> midiMessages{};

    SPSCQueue<EngineEvent> events{eventCapacity};
    SPSCQueue<MetronomeState> states{stateCapacity};

private:
    ClickTrack* makeTrack(std::uint32_t key);
    void mapSubdivisions();

    const EngineProgram* program_ = nullptr;
    ZeroedArray<ClickTrack> tracks_;
    std::array<ClickTrack*, maxSubdivisions> trackOfSubdivision_{};
    std::uint64_t droppedEvents_ = 0;
    std::uint64_t cycleHostTime_ = 0;
    bool cycleStartPending_ = false;
};

} // namespace tactivo
