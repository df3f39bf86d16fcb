/*
 * Tests that the bridge turns each metronome engine event into store actions and notifications, in
 * a fixed order. The fixture puts a recorder middleware in the store's chain and synchronous
 * observers on the four engine notification names, and both append to one timeline. A test can
 * therefore compare the whole interleaving of dispatched actions and posted notes against an
 * expected list. The bridge reaches the store through a lambda, so resetting the store tests the
 * storeless path. Events sent from another thread wait until the main queue runner drains its
 * pending work.
 */
#include "app/effects/EngineEventBridge.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/store/EngineNotifications.h"
#include "app/store/TactivoStore.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/support/MainQueueRunner.h"

namespace tactivo {
namespace {

// Formats an action the way the recorder middleware does. Going through description() means two
// actions of the same case but with different payloads compare unequal.
std::string action(const TactivoActions& value)
{
    return "action " + value.description();
}

// Matches the "note " prefix the observers in SetUp write, so expected and recorded lines compare
// as plain strings.
std::string note(const char* name)
{
    return std::string("note ") + name;
}

// One timeline of what reached the store's chain and what was posted.
class EngineEventBridgeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Delivery is synchronous, so a posted note lands in the timeline at the moment of
        // posting, between the actions dispatched before and after it.
        for (const char* name : {EngineNotifications::beatChanged, EngineNotifications::subdivisionHighlight,
                                 EngineNotifications::subdivisionPassed, EngineNotifications::metronomeEnding})
            center.addObserver(name, platform::Delivery::synchronous, [this](const platform::Notification& posted) {
                timeline.push_back("note " + posted.name);
                notifications.push_back(posted);
            });
        // Logs each action before passing it on, so the timeline holds actions in dispatch order,
        // even for actions a later middleware dispatches again.
        Middleware recorder = [this](DispatchFunction, GetState) {
            return [this](DispatchFunction next) -> DispatchFunction {
                return [this, next](const TactivoActions& value) {
                    timeline.push_back(action(value));
                    next(value);
                };
            };
        };
        // The reducer ignores its input and returns a fresh AppState, so only what passes through
        // the chain is observed, never the state.
        store = TactivoStore::make([](const TactivoActions&, const AppState*) { return AppState(); }, {recorder});
        // Drops anything written while the store was made, so every test starts from an empty
        // timeline.
        timeline.clear();
    }

    // Holds work posted to the main queue until runPending() is called, which lets the threaded
    // test observe the deferral.
    testing::MainQueueRunner mainQueue;
    platform::NotificationCenter center;
    std::shared_ptr<TactivoStore> store;
    // The lambda reads the store member at each event rather than at construction. The bridge is
    // built before SetUp runs, so it still sees the store made there, and it sees null after
    // store.reset().
    std::shared_ptr<EngineEventBridge> bridge = std::make_shared<EngineEventBridge>([this] { return store; }, center);
    std::vector<std::string> timeline;
    std::vector<platform::Notification> notifications;
};

// Each case clears the timeline and expects the exact sequence. For example, metronomeStopped
// yields three lines: the metronomeStopped action, a route to endCountoff(0.1), then the
// metronomeEnding note.
TEST_F(EngineEventBridgeTest, EachEventBecomesItsActionsThenItsNotification)
{
    using Event = MetronomeNotificationEvent;
    MetronomeState beat;
    beat.curBeatInMeasure = 2;
    struct Case {
        Event event;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {Event::beatChanged(beat),
         {action(TactivoActions::changeBeatInMeasure(beat)), note(EngineNotifications::beatChanged)}},
        {Event::highlightSubdivision("S1", 0.25), {note(EngineNotifications::subdivisionHighlight)}},
        {Event::subdivisionPassed("S1", 0.5, 3), {note(EngineNotifications::subdivisionPassed)}},
        {Event::countoffBeat(1, 2, 0.3), {action(TactivoActions::route(RouteTypes::countoffDisplay(1, 2, 0.3)))}},
        {Event::endCountoff(0.7), {action(TactivoActions::route(RouteTypes::endCountoff(0.7)))}},
        {Event::metronomeTimerIncremented(42), {action(TactivoActions::timerIncremented(42))}},
        {Event::metronomeStarted(), {action(TactivoActions::metronomeStarted())}},
        {Event::metronomeStopped(),
         {action(TactivoActions::metronomeStopped()), action(TactivoActions::route(RouteTypes::endCountoff(0.1))),
          note(EngineNotifications::metronomeEnding)}},
        {Event::playbackStarted(), {action(TactivoActions::playbackStarted())}},
        {Event::playbackStopped(), {action(TactivoActions::playbackStopped())}},
        {Event::playbackFilesCreated(), {action(TactivoActions::playbackFilesCreated())}},
        {Event::metronomeTimerEnded(),
         {action(TactivoActions::sendMetronomeStopCommand()),
          action(TactivoActions::route(RouteTypes::timerEndedDisplay()))}},
        {Event::linkTempoTaken(90.0f), {action(TactivoActions::linkTempoTaken())}},
    };
    for (const Case& c : cases) {
        // Labels a failure with the case's first expected line. The empty-string branch keeps
        // front() from being called on an empty list.
        SCOPED_TRACE(c.expected.empty() ? std::string() : c.expected.front());
        timeline.clear();
        bridge->notifyOfEvent(c.event);
        EXPECT_EQ(timeline, c.expected);
    }
}

TEST_F(EngineEventBridgeTest, NotificationsCarryTheEventsValues)
{
    MetronomeState beat;
    beat.curBeatInMeasure = 5;
    bridge->notifyOfEvent(MetronomeNotificationEvent::beatChanged(beat));
    bridge->notifyOfEvent(MetronomeNotificationEvent::highlightSubdivision("S1", 0.25));
    bridge->notifyOfEvent(MetronomeNotificationEvent::subdivisionPassed("S2", 0.5, 3));
    ASSERT_EQ(notifications.size(), 3u);
    EXPECT_EQ(notifications[0].value<MetronomeState>("metronomeState")->curBeatInMeasure, 5);
    EXPECT_EQ(*notifications[1].value<std::string>("subdivisionID"), "S1");
    EXPECT_EQ(*notifications[1].value<double>("delay"), 0.25);
    // Unlike the highlight note, which carries its fields under separate keys, the passed note
    // carries the whole event under "event".
    const auto* passed = notifications[2].value<MetronomeNotificationEvent>("event");
    ASSERT_NE(passed, nullptr);
    EXPECT_EQ(passed->as<MetronomeNotificationEvent::SubdivisionPassed>()->positionInCycle, 3);
}

// With no store, even the notification-only events post nothing, since observed notes would
// otherwise appear in the timeline.
TEST_F(EngineEventBridgeTest, WithoutAStoreNothingHappens)
{
    store.reset();
    bridge->notifyOfEvent(MetronomeNotificationEvent::beatChanged(MetronomeState()));
    bridge->notifyOfEvent(MetronomeNotificationEvent::subdivisionPassed("S1", 0.5, 0));
    bridge->notifyOfEvent(MetronomeNotificationEvent::metronomeStopped());
    EXPECT_TRUE(timeline.empty());
}

TEST_F(EngineEventBridgeTest, AnEventFromAnotherThreadIsHandledOnTheMainQueue)
{
    std::thread engineThread(
        [this] { bridge->notifyOfEvent(MetronomeNotificationEvent::metronomeTimerIncremented(7)); });
    engineThread.join();
    // The event came from a thread other than the main queue's, so nothing has run yet.
    EXPECT_TRUE(timeline.empty());
    mainQueue->runPending();
    EXPECT_EQ(timeline, (std::vector<std::string>{action(TactivoActions::timerIncremented(7))}));

    // A bridge gone before the main queue runs drops the event.
    std::thread lateThread([this] { bridge->notifyOfEvent(MetronomeNotificationEvent::metronomeStarted()); });
    lateThread.join();
    // The queued work does not keep the bridge alive: once the bridge is gone, the drained queue
    // adds nothing and the timeline keeps its single line.
    bridge.reset();
    mainQueue->runPending();
    EXPECT_EQ(timeline.size(), 1u);
}

} // namespace
} // namespace tactivo
