#pragma once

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
// `deliver` may be called from any thread except the audio render thread
// (it allocates and posts): the event drain thread, the main thread, a
// playback completion thread. Whether events are sent at all while an
// export runs is the sender's decision.
class EngineEventDelivery {
public:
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

private:
    struct DelegateSlot {
        mutable std::mutex mutex;
        std::weak_ptr<MetronomeDelegate> delegate;
    };

    std::shared_ptr<DelegateSlot> slot_;
};

} // namespace tactivo
