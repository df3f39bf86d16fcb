#pragma once

#include <atomic>
#include <optional>
#include <vector>

#include "core/engine/render/LinkTimelineSource.h"

namespace tactivo::testing {

// A Link session under the test's control: connected or not, a fixed tempo
// and beat, a tempo shared with another peer or none, and a record of the
// tempos proposed to it and given it to hold.
class FakeLinkTimelineSource : public LinkTimelineSource {
public:
    bool captureTimeline(std::uint64_t hostTime, double quantum, LinkTimeline& timeline) noexcept override
    {
        lastHostTime.store(hostTime, std::memory_order_relaxed);
        lastQuantum.store(quantum, std::memory_order_relaxed);
        if (!connected.load(std::memory_order_relaxed))
            return false;
        timeline.tempo = tempo.load(std::memory_order_relaxed);
        timeline.beat = beat.load(std::memory_order_relaxed);
        return true;
    }

    void proposeTempo(double bpm) override { proposals.push_back(bpm); }
    void holdTempoWhileAlone(double bpm) override { held.push_back(bpm); }
    std::optional<double> sharedSessionTempo() override { return shared; }

    std::atomic<bool> connected{true};
    std::atomic<double> tempo{120.0};
    std::atomic<double> beat{0.0};
    std::atomic<std::uint64_t> lastHostTime{0};
    std::atomic<double> lastQuantum{0.0};
    std::vector<double> proposals; // main thread only
    std::vector<double> held;      // main thread only
    std::optional<double> shared;  // the session's tempo with another peer in it; main thread only
};

} // namespace tactivo::testing
