#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "core/engine/MetronomeDelegate.h"
#include "core/engine/MetronomeNotificationEvent.h"

namespace tactivo {

// Hands engine events to the delegate on the main queue.
//
// Only `beatChanged` waits for its beat delay before it is delivered, so the
// beat display changes when the beat sounds; every other event goes at once
// (clicks and count-off beats carry their distance in their own `delay`).
// Events keep the order in which they were handed over, apart from that wait.
//
// The delegate is held weakly and looked up when the work item runs, so a
// delegate replaced or released in between is honoured; with none the event
// is dropped. Queued work items keep the slot alive, not the delegate.
//
// Nothing may pile up without bound when nobody runs the main queue (a
// plug-in with no editor open): at most `maximumWaiting` per-beat and
// per-click notifications wait at a time; further ones are dropped and
// counted until the queue runs again. Starts, stops, playback and the end
// of a count-off always go.
//
// `deliver` may be called from any thread except the audio render thread
// (it allocates and posts): the event drain thread, the main thread, a
// playback completion thread. Whether events are sent at all while an
// export runs is the sender's decision.
class EngineEventDelivery {
public:
    static constexpr std::size_t maximumWaiting = 1024;

    EngineEventDelivery();

    void setDelegate(std::weak_ptr<MetronomeDelegate> delegate);
    std::weak_ptr<MetronomeDelegate> delegate() const;

    // `beatDelay`: seconds from now to the beat's start; used only for
    // `beatChanged`, ignored for every other event.
    void deliver(MetronomeNotificationEvent event, double beatDelay = 0.0) const;

    // Any event, delivered `seconds` from now (at once when not positive).
    void deliverAfter(MetronomeNotificationEvent event, double seconds) const;

    // The wait before delivery: the beat delay for `beatChanged` (never
    // negative), 0 for everything else.
    static double dispatchDelay(const MetronomeNotificationEvent& event, double beatDelay);

    // Notifications dropped because `maximumWaiting` were waiting.
    std::uint64_t droppedCount() const { return slot_->dropped.load(std::memory_order_relaxed); }

private:
    struct DelegateSlot {
        mutable std::mutex mutex;
        std::weak_ptr<MetronomeDelegate> delegate;
        std::atomic<std::size_t> waiting{0};
        std::atomic<std::uint64_t> dropped{0};
    };

    std::shared_ptr<DelegateSlot> slot_;
};

} // namespace tactivo
