#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include "core/model/MetronomeState.h"

namespace tactivo {

// What the click engine tells its host. A value that only travels in memory
// from the engine to the delegate: no equality, no stored form.
//
// Built off the render thread (the event drain or the main thread) from plain
// data; `delay` fields are seconds from the moment of sending to the click's
// or beat's place on the output timeline.
class MetronomeNotificationEvent {
public:
    // Same order as the payload alternatives below.
    enum class Kind : std::uint8_t {
        beatChanged,
        highlightSubdivision,
        subdivisionPassed,
        countoffBeat,
        endCountoff,
        metronomeTimerIncremented,
        metronomeStarted,
        metronomeStopped,
        playbackStarted,
        playbackStopped,
        playbackFilesCreated,
        metronomeTimerEnded,
        linkTempoTaken,
    };

    struct BeatChanged {
        MetronomeState metronomeState; // copy taken when the beat was scheduled
    };
    struct HighlightSubdivision {
        std::string subdivisionID;
        double delay = 0.0;
    };
    struct SubdivisionPassed {
        std::string subdivisionID;
        double delay = 0.0;
        std::int64_t positionInCycle = 0; // the click's step index
    };
    struct CountoffBeat {
        std::int64_t measure = 0; // count-off bars already completed, from 0
        std::int64_t beat = 0;    // beat within the bar, from 0
        double delay = 0.0;
    };
    struct EndCountoff {
        double delay = 0.0; // until the first beat after the count-off
    };
    struct MetronomeTimerIncremented {
        std::int64_t elapsedSeconds = 0;
    };
    struct MetronomeStarted { };
    struct MetronomeStopped { };
    struct PlaybackStarted { };
    struct PlaybackStopped { };
    struct PlaybackFilesCreated { };
    struct MetronomeTimerEnded { };
    // The metronome took the tempo of a Link session shared with other peers.
    struct LinkTempoTaken {
        float bpm = 0.0f;
    };

    using Payload = std::variant<BeatChanged, HighlightSubdivision, SubdivisionPassed, CountoffBeat, EndCountoff,
                                 MetronomeTimerIncremented, MetronomeStarted, MetronomeStopped, PlaybackStarted,
                                 PlaybackStopped, PlaybackFilesCreated, MetronomeTimerEnded, LinkTempoTaken>;

    static MetronomeNotificationEvent beatChanged(const MetronomeState& metronomeState);
    static MetronomeNotificationEvent highlightSubdivision(std::string subdivisionID, double delay);
    static MetronomeNotificationEvent subdivisionPassed(std::string subdivisionID, double delay,
                                                        std::int64_t positionInCycle);
    static MetronomeNotificationEvent countoffBeat(std::int64_t measure, std::int64_t beat, double delay);
    static MetronomeNotificationEvent endCountoff(double delay);
    static MetronomeNotificationEvent metronomeTimerIncremented(std::int64_t elapsedSeconds);
    static MetronomeNotificationEvent metronomeStarted();
    static MetronomeNotificationEvent metronomeStopped();
    static MetronomeNotificationEvent playbackStarted();
    static MetronomeNotificationEvent playbackStopped();
    static MetronomeNotificationEvent playbackFilesCreated();
    static MetronomeNotificationEvent metronomeTimerEnded();
    static MetronomeNotificationEvent linkTempoTaken(float bpm);

    explicit MetronomeNotificationEvent(Payload payload) : payload_(std::move(payload)) { }

    Kind kind() const { return static_cast<Kind>(payload_.index()); }
    const Payload& payload() const { return payload_; }

    // The payload when the event is of that case, else null.
    template <class Case> const Case* as() const { return std::get_if<Case>(&payload_); }

private:
    Payload payload_;
};

} // namespace tactivo
