/*
 * Lets the main-thread editors observe a subdivision manager's published current metronome. Source
 * holds the observable, the MIDI bridge and the manager that owns the observable. The subscription
 * captures a shared Target, not the observer, so a notification arriving on any thread after the
 * observer is gone finds a null pointer and does nothing. Notifications from the main thread emit
 * currentMetronomeChanged synchronously, and those from other threads are queued to the main
 * queue. The destructor clears the target under its mutex before cancelling the subscription.
 */
#include "app/editors/ObservedSubdivisionManager.h"

#include "core/engine/SubdivisionManager.h"
#include "core/model/Metronome.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Published.h"
#include "platform/foundation/Subscription.h"

#include <atomic>
#include <mutex>

namespace tactivo {

// What a subscriber on any thread reaches; cleared on the main thread when
// the observer goes.
struct ObservedSubdivisionManager::Target {
    // Guards `observer` between the destructor and announce(), which may run after a queued hop.
    std::mutex mutex;
    ObservedSubdivisionManager* observer = nullptr;
    // The value handed over at subscription is no change.
    std::atomic<bool> subscribed{false};

    void announce()
    {
        ObservedSubdivisionManager* reached = nullptr;
        {
            std::lock_guard lock(mutex);
            reached = observer;
        }
        // Only on the main thread, where the observer is also destroyed.
        if (reached)
            emit reached->currentMetronomeChanged();
    }
};

struct ObservedSubdivisionManager::Observation {
    platform::Subscription subscription;
};

ObservedSubdivisionManager::Source
ObservedSubdivisionManager::Source::of(const std::shared_ptr<SubdivisionManager>& manager,
                                       std::weak_ptr<MIDIBridge> midiBridge)
{
    Source source;
    // A null manager leaves no observable, and the observer then reports an empty Metronome.
    source.currentMetronome = manager ? &manager->currentMetronome : nullptr;
    source.midiBridge = std::move(midiBridge);
    // Holds the manager that owns the observable whose address is stored above.
    source.owner = manager;
    return source;
}

ObservedSubdivisionManager::ObservedSubdivisionManager(Source source, QObject* parent)
    : QObject(parent), source_(std::move(source)), target_(std::make_shared<Target>()),
      observation_(std::make_unique<Observation>())
{
    target_->observer = this;
    if (!source_.currentMetronome)
        return;
    // Only the shared target is captured, so this callback never reaches a destroyed observer
    // directly.
    observation_->subscription = source_.currentMetronome->subscribe([target = target_](const Metronome&) {
        if (!target->subscribed)
            return;
        // Synchronous on the main thread, so a dispatch made there rebuilds its editor before it
        // returns.
        if (platform::DispatchQueue::isMainThread())
            target->announce();
        else
            platform::DispatchQueue::main().async([target] { target->announce(); });
    });
    // Set only after subscribe has returned, so an immediate callback inside it is ignored.
    target_->subscribed = true;
}

ObservedSubdivisionManager::~ObservedSubdivisionManager()
{
    {
        std::lock_guard lock(target_->mutex);
        // Cleared first: a callback already queued on the main queue then finds no observer.
        target_->observer = nullptr;
    }
    observation_->subscription.cancel();
}

Metronome ObservedSubdivisionManager::currentMetronome() const
{
    return source_.currentMetronome ? source_.currentMetronome->get() : Metronome();
}

} // namespace tactivo
