#pragma once

#include <cmath>
#include <cstdint>
#include <optional>

namespace tactivo {

// The tempo and beat of a Link session at a moment on the host clock.
struct LinkTimeline {
    double tempo = 0.0; // beats per minute
    double beat = 0.0;  // the session's beat at the asked host time
};

// What the click engine needs of a Link session. The Link manager implements
// it; tests use a fake.
class LinkTimelineSource {
public:
    virtual ~LinkTimelineSource() = default;

    // Render thread: captures the application-side session state (never
    // committed) and reads tempo and beat at `hostTime` for `quantum`. False
    // when no session is connected or no state can be captured. Must not lock,
    // allocate or block.
    virtual bool captureTimeline(std::uint64_t hostTime, double quantum, LinkTimeline& timeline) noexcept = 0;

    // Main thread: proposes a tempo to the session (the manager's `bpm` set
    // followed by its `update()`).
    virtual void proposeTempo(double bpm) = 0;

    // Main thread: the metronome's tempo where no peer would hear it. While
    // the session has no other peer (Link off included) it becomes the
    // session's, so a peer that joins later reads it; with peers nothing is
    // proposed and the session keeps its own.
    virtual void holdTempoWhileAlone(double bpm) = 0;

    // Main thread: the tempo of the session while at least one other peer
    // shares it; none while alone (Link off included).
    virtual std::optional<double> sharedSessionTempo() = 0;
};

// Link carries a tempo as whole microseconds a beat, so a peer's 90 comes
// back as 89.99996: the tempo the peer set, to the hundredth (exact for
// every tempo of two decimals up to 774 BPM). Realtime-safe.
inline double linkTempoAsSet(double sessionTempo)
{
    return std::round(sessionTempo * 100.0) / 100.0;
}

} // namespace tactivo
