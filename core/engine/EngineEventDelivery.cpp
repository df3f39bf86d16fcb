#include "core/engine/EngineEventDelivery.h"

#include <cmath>
#include <utility>

#include "platform/foundation/DispatchQueue.h"

namespace tactivo {

namespace {

// Notifications that only show where playing is; the next one replaces them.
bool transient(MetronomeNotificationEvent::Kind kind)
{
    using Kind = MetronomeNotificationEvent::Kind;
    switch (kind) {
    case Kind::beatChanged:
    case Kind::highlightSubdivision:
    case Kind::subdivisionPassed:
    case Kind::countoffBeat:
    case Kind::metronomeTimerIncremented:
    case Kind::metronomeTimerEnded:
        return true;
    default:
        return false;
    }
}

} // namespace

EngineEventDelivery::EngineEventDelivery() : slot_(std::make_shared<DelegateSlot>())
{ }

void EngineEventDelivery::setDelegate(std::weak_ptr<MetronomeDelegate> delegate)
{
    std::lock_guard lock(slot_->mutex);
    slot_->delegate = std::move(delegate);
}

std::weak_ptr<MetronomeDelegate> EngineEventDelivery::delegate() const
{
    std::lock_guard lock(slot_->mutex);
    return slot_->delegate;
}

double EngineEventDelivery::dispatchDelay(const MetronomeNotificationEvent& event, double beatDelay)
{
    if (event.kind() != MetronomeNotificationEvent::Kind::beatChanged) {
        return 0.0;
    }
    // A beat that already started is shown now, not in the past.
    return std::isfinite(beatDelay) && beatDelay > 0.0 ? beatDelay : 0.0;
}

void EngineEventDelivery::deliver(MetronomeNotificationEvent event, double beatDelay) const
{
    const double delay = dispatchDelay(event, beatDelay);
    deliverAfter(std::move(event), delay);
}

void EngineEventDelivery::deliverAfter(MetronomeNotificationEvent event, double seconds) const
{
    const double delay = std::isfinite(seconds) && seconds > 0.0 ? seconds : 0.0;
    // Held by the work item: its place is given back when the item runs or
    // is thrown away with its queue.
    std::shared_ptr<void> place;
    if (transient(event.kind())) {
        if (slot_->waiting.fetch_add(1, std::memory_order_relaxed) >= maximumWaiting) {
            slot_->waiting.fetch_sub(1, std::memory_order_relaxed);
            slot_->dropped.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        place = std::shared_ptr<void>(nullptr,
                                      [slot = slot_](void*) { slot->waiting.fetch_sub(1, std::memory_order_relaxed); });
    }
    platform::DispatchQueue::main().asyncAfter(delay, [slot = slot_, event = std::move(event), place] {
        std::shared_ptr<MetronomeDelegate> delegate;
        {
            std::lock_guard lock(slot->mutex);
            delegate = slot->delegate.lock();
        }
        // Called outside the lock: the delegate may set a new delegate.
        if (delegate) {
            delegate->notifyOfEvent(event);
        }
    });
}

} // namespace tactivo
