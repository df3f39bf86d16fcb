#include "core/engine/EngineEventDelivery.h"

#include <cmath>
#include <utility>

#include "platform/foundation/DispatchQueue.h"

namespace tactivo {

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
    platform::DispatchQueue::main().asyncAfter(delay, [slot = slot_, event = std::move(event)] {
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
