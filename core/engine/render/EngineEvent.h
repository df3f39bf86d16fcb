#pragma once

#include <cstdint>
#include <type_traits>
#include <variant>

namespace tactivo {

// What the render thread learned in one cycle, as plain data: one small
// struct per kind. The event drain turns these into delegate notifications,
// inspector events, main-side updates (tempo, sample position) and console
// lines, in the order they were pushed.
class EngineEvent {
public:
    // The state that goes with it waits in the state queue.
    struct BeatChanged {
        double delay = 0.0;
    };
    struct HighlightSubdivision {
        std::uint32_t key = 0;
        double delay = 0.0;
    };
    struct SubdivisionPassed {
        std::uint32_t key = 0;
        double delay = 0.0;
        std::int64_t step = 0;
    };
    struct CountoffBeat {
        std::int64_t measure = 0;
        std::int64_t beat = 0;
        double delay = 0.0;
    };
    struct EndCountoff {
        double delay = 0.0;
    };
    struct MetronomeTimerIncremented {
        std::int64_t elapsedSeconds = 0;
    };
    struct MetronomeTimerEnded { };
    struct InspectorBeat {
        std::int64_t numberInMeasure = 0;
        std::int64_t numberInSegment = 0;
        std::int64_t measureNumber = 0;
        bool isCountoff = false;
        double position = 0.0;
        double length = 0.0;
    };
    struct InspectorSubdivision {
        std::uint32_t key = 0;
        std::int64_t index = 0;
        std::int64_t total = 0;
        std::int64_t color = -1;
        double position = 0.0;
        double length = 0.0;
    };
    // The tempo the render thread now plays, and the tempo generation of the
    // program it came from.
    struct TempoCommitted {
        float bpm = 0.0f;
        std::uint64_t bpmGeneration = 0;
    };
    struct FurthestSample {
        double position = 0.0;
    };
    struct FirstOutputTimestamp {
        double sampleTime = 0.0;
        std::uint64_t hostTime = 0;
    };
    // Starts the events of one playing cycle: the host time of its first
    // sample (0 when the host gave none), from which their delays count.
    struct CycleStart {
        std::uint64_t hostTime = 0;
    };

    using Payload = std::variant<BeatChanged, HighlightSubdivision, SubdivisionPassed, CountoffBeat, EndCountoff,
                                 MetronomeTimerIncremented, MetronomeTimerEnded, InspectorBeat, InspectorSubdivision,
                                 TempoCommitted, FurthestSample, FirstOutputTimestamp, CycleStart>;

    EngineEvent();
    template <typename Kind, typename = std::enable_if_t<std::is_constructible_v<Payload, Kind>>>
    EngineEvent(const Kind& payload) : payload_(payload)
    { }

    const Payload& payload() const { return payload_; }

    template <typename Kind> bool is() const { return std::holds_alternative<Kind>(payload_); }
    // The payload when the event is of that kind, else null.
    template <typename Kind> const Kind* as() const { return std::get_if<Kind>(&payload_); }

private:
    Payload payload_;
};

// Out of the class: the payload structs' member initialisers are only complete here.
inline EngineEvent::EngineEvent() : payload_(BeatChanged{})
{ }

static_assert(std::is_trivially_copyable_v<EngineEvent>, "events cross threads as plain data");

} // namespace tactivo
