/*
 * Carries engine events into the store and the notification center, always on the main thread.
 * notifyOfEvent delivers at once when already on the main thread and otherwise queues the event
 * there. deliver fetches the current store and lets handleMetronomeEvent dispatch the actions. It
 * then posts the notifications for beats, subdivision highlights and stops, so observers run after
 * the store has changed.
 */
#include "app/effects/EngineEventBridge.h"

#include "app/store/EngineNotifications.h"
#include "app/store/TactivoStore.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"

namespace tactivo {

namespace {

// The engine's own heads-up for the end of a run: the count-off display clears
// shortly after the last click.
constexpr double endOfRunCountoffDelay = 0.1;

} // namespace

// This works without a bridge. Each kind maps to store actions, except highlightSubdivision, which
// only deliver posts, and subdivisionPassed, which is posted here straight away.
void handleMetronomeEvent(TactivoStore& store, const MetronomeNotificationEvent& event,
                          platform::NotificationCenter& center)
{
    using Event = MetronomeNotificationEvent;
    switch (event.kind()) {
    case Event::Kind::beatChanged:
        // Each case reads only the payload type that matches its own kind.
        store.dispatch(TactivoActions::changeBeatInMeasure(event.as<Event::BeatChanged>()->metronomeState));
        break;
    case Event::Kind::highlightSubdivision:
        break;
    case Event::Kind::subdivisionPassed:
        EngineNotifications::postSubdivisionPassed(center, event);
        break;
    case Event::Kind::countoffBeat: {
        const auto* beat = event.as<Event::CountoffBeat>();
        store.dispatch(TactivoActions::route(RouteTypes::countoffDisplay(beat->measure, beat->beat, beat->delay)));
        break;
    }
    case Event::Kind::endCountoff:
        store.dispatch(TactivoActions::route(RouteTypes::endCountoff(event.as<Event::EndCountoff>()->delay)));
        break;
    case Event::Kind::metronomeTimerIncremented:
        store.dispatch(TactivoActions::timerIncremented(event.as<Event::MetronomeTimerIncremented>()->elapsedSeconds));
        break;
    case Event::Kind::metronomeStarted:
        store.dispatch(TactivoActions::metronomeStarted());
        break;
    case Event::Kind::metronomeStopped:
        store.dispatch(TactivoActions::metronomeStopped());
        // This is dispatched after the stop, so the count-off display clears once the store
        // already shows the metronome stopped.
        store.dispatch(TactivoActions::route(RouteTypes::endCountoff(endOfRunCountoffDelay)));
        break;
    case Event::Kind::playbackStarted:
        store.dispatch(TactivoActions::playbackStarted());
        break;
    case Event::Kind::playbackStopped:
        store.dispatch(TactivoActions::playbackStopped());
        break;
    case Event::Kind::playbackFilesCreated:
        store.dispatch(TactivoActions::playbackFilesCreated());
        break;
    case Event::Kind::linkTempoTaken:
        store.dispatch(TactivoActions::linkTempoTaken());
        break;
    case Event::Kind::metronomeTimerEnded:
        // The ordinary stop, so the engine reports metronomeStopped as always.
        store.dispatch(TactivoActions::sendMetronomeStopCommand());
        store.dispatch(TactivoActions::route(RouteTypes::timerEndedDisplay()));
        break;
    }
}

EngineEventBridge::EngineEventBridge(StoreProvider mainStore)
    : EngineEventBridge(std::move(mainStore), platform::NotificationCenter::defaultCenter())
{ }

EngineEventBridge::EngineEventBridge(StoreProvider mainStore, platform::NotificationCenter& center)
    : mainStore_(std::move(mainStore)), center_(center)
{ }

void EngineEventBridge::notifyOfEvent(const MetronomeNotificationEvent& event)
{
    // On the main thread the event is handled synchronously, before notifyOfEvent returns.
    if (platform::DispatchQueue::isMainThread()) {
        deliver(event);
        return;
    }
    // The event is copied into the block and the bridge is held weakly. A bridge gone before the
    // block runs drops the event, as does one not owned by a shared_ptr, whose weak_from_this is
    // empty.
    platform::DispatchQueue::main().async([weakBridge = weak_from_this(), event] {
        if (auto bridge = weakBridge.lock())
            bridge->deliver(event);
    });
}

void EngineEventBridge::deliver(const MetronomeNotificationEvent& event)
{
    // With no provider or no store yet, the event is dropped without trace.
    std::shared_ptr<TactivoStore> store = mainStore_ ? mainStore_() : nullptr;
    if (!store)
        return;
    handleMetronomeEvent(*store, event, center_);

    using Event = MetronomeNotificationEvent;
    // These are posted only after the store actions above, so observers read the updated state.
    switch (event.kind()) {
    case Event::Kind::beatChanged:
        EngineNotifications::postBeatChanged(center_, event.as<Event::BeatChanged>()->metronomeState);
        break;
    case Event::Kind::highlightSubdivision: {
        const auto* highlight = event.as<Event::HighlightSubdivision>();
        EngineNotifications::postSubdivisionHighlight(center_, highlight->subdivisionID, highlight->delay);
        break;
    }
    case Event::Kind::metronomeStopped:
        EngineNotifications::postMetronomeEnding(center_);
        break;
    default:
        break;
    }
}

} // namespace tactivo
