#pragma once

#include <functional>
#include <memory>

#include "core/engine/MetronomeDelegate.h"
#include "core/engine/MetronomeNotificationEvent.h"

namespace tactivo {

class TactivoStore;

namespace platform {
class NotificationCenter;
} // namespace platform

// The store's side of an engine event: the actions and heads-up routes it
// becomes, each dispatched through the whole chain before the next. A
// subdivision that passed becomes only its notification, posted here.
void handleMetronomeEvent(TactivoStore& store, const MetronomeNotificationEvent& event,
                          platform::NotificationCenter& center);

// Receives the engine's events for a scene: hands them to the scene's store,
// then posts the beat-changed, subdivision-highlight and metronome-ending
// notifications for the animated screens. Without a store nothing happens.
//
// The engine delivers on the main queue; an event that arrives on another
// thread is moved there first (and dropped if the bridge is gone by then), so
// the store only ever runs on the main thread. Held by shared_ptr, as the
// engine holds its delegate weakly.
class EngineEventBridge : public MetronomeDelegate, public std::enable_shared_from_this<EngineEventBridge> {
public:
    using StoreProvider = std::function<std::shared_ptr<TactivoStore>()>;

    // `mainStore` gives the scene's store, or null before it is built.
    explicit EngineEventBridge(StoreProvider mainStore);
    EngineEventBridge(StoreProvider mainStore, platform::NotificationCenter& center);

    void notifyOfEvent(const MetronomeNotificationEvent& event) override;

private:
    void deliver(const MetronomeNotificationEvent& event);

    StoreProvider mainStore_;
    platform::NotificationCenter& center_;
};

} // namespace tactivo
