/*
 * Checks how EngineEventDelivery hands engine notifications to a MetronomeDelegate through the
 * main dispatch queue. Each test installs a ManualRunner as the main runner, so nothing posted
 * runs until runPending or advance is called, and delays elapse only through advance.
 * RecordingDelegate logs every event under one lock and notes whether each one came on the main
 * thread. Beats wait out the delay passed to deliver, while every other kind is posted at once.
 * The tests also cover the bound on waiting events, delegate lookup at run time, queued events
 * outliving their channel, and hand-over from another thread.
 */
#include "core/engine/EngineEventDelivery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/ManualRunner.h"

namespace tactivo {
namespace {

using Kind = MetronomeNotificationEvent::Kind;
using platform::DispatchQueue;
using platform::ManualRunner;

// Keeps every notification in arrival order; each member takes the same lock, so a reader always
// sees a whole vector.
class RecordingDelegate : public MetronomeDelegate {
public:
    void notifyOfEvent(const MetronomeNotificationEvent& event) override
    {
        std::lock_guard lock(mutex_);
        received_.push_back(event);
        // Sticky: one notification off the main thread leaves this false for the rest of the test.
        allOnMainThread_ = allOnMainThread_ && DispatchQueue::isMainThread();
    }

    std::vector<Kind> kinds() const
    {
        std::lock_guard lock(mutex_);
        std::vector<Kind> kinds;
        for (const auto& event : received_) {
            kinds.push_back(event.kind());
        }
        return kinds;
    }

    std::vector<MetronomeNotificationEvent> received() const
    {
        std::lock_guard lock(mutex_);
        return received_;
    }

    bool allOnMainThread() const
    {
        std::lock_guard lock(mutex_);
        return allOnMainThread_;
    }

private:
    // Mutable so the const readers can lock it.
    mutable std::mutex mutex_;
    std::vector<MetronomeNotificationEvent> received_;
    bool allOnMainThread_ = true;
};

class EngineEventDeliveryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fresh runner for each test; posted work waits in it until runPending or advance runs
        // it.
        runner = std::make_shared<ManualRunner>();
        DispatchQueue::setMainRunner(runner);
        // Each test starts with the recording delegate set; tests that want none clear it
        // themselves.
        delivery.setDelegate(delegate);
    }
    // Clears the main runner so no later test posts into this one.
    void TearDown() override { DispatchQueue::setMainRunner(nullptr); }

    // Only curBeatInMeasure is set, which is enough to tell beats apart in order checks.
    static MetronomeNotificationEvent beat(std::int64_t beatInMeasure)
    {
        MetronomeState state;
        state.curBeatInMeasure = beatInMeasure;
        return MetronomeNotificationEvent::beatChanged(state);
    }

    std::shared_ptr<ManualRunner> runner;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    EngineEventDelivery delivery;
};

// One render cycle's worth: the beat 0.2 s ahead and its clicks.
TEST_F(EngineEventDeliveryTest, BeatWaitsForItsDelayWhileItsClicksArriveAtOnceCarryingTheirs)
{
    // Beat 2 is due 0.2 s after hand-over; the two clicks get the same 0.2 but only carry it in
    // their payload.
    delivery.deliver(beat(2), 0.2);
    delivery.deliver(MetronomeNotificationEvent::subdivisionPassed("A", 0.2, 4), 0.2);
    delivery.deliver(MetronomeNotificationEvent::highlightSubdivision("A", 0.2), 0.2);

    // runPending runs only what is due now, so just the two clicks have arrived.
    runner->runPending();
    EXPECT_EQ(delegate->kinds(), (std::vector<Kind>{Kind::subdivisionPassed, Kind::highlightSubdivision}));
    const auto immediate = delegate->received();
    const auto* passed = immediate[0].as<MetronomeNotificationEvent::SubdivisionPassed>();
    ASSERT_NE(passed, nullptr);
    EXPECT_EQ(passed->subdivisionID, "A");
    EXPECT_DOUBLE_EQ(passed->delay, 0.2);
    EXPECT_EQ(passed->positionInCycle, 4);

    // 0.19 s is still short of the beat's 0.2 s.
    runner->advance(0.19);
    EXPECT_EQ(delegate->received().size(), 2u);

    // 0.19 + 0.01 reaches 0.2, so the beat arrives third.
    runner->advance(0.01);
    const auto all = delegate->received();
    ASSERT_EQ(all.size(), 3u);
    const auto* changed = all[2].as<MetronomeNotificationEvent::BeatChanged>();
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(changed->metronomeState.curBeatInMeasure, 2);
}

// A plug-in with no editor open runs no main queue: per-click and per-beat
// notifications stop piling up at the bound, while starts and stops still go,
// and places come back when the queue runs or is thrown away.
TEST_F(EngineEventDeliveryTest, WithNobodyRunningTheMainQueueWaitingNotificationsStayBounded)
{
    // Each loop hands over two bounded events, so 3 × bound loops give 6 × bound: bound of them
    // stay waiting and 5 × bound are dropped.
    const std::size_t bound = EngineEventDelivery::maximumWaiting;
    for (std::size_t i = 0; i < 3 * bound; ++i) {
        delivery.deliver(MetronomeNotificationEvent::subdivisionPassed("A", 0.0, 0));
        delivery.deliver(beat(0), 5.0);
    }
    // The stop is not held to the bound; it is the one waiting event beyond it.
    delivery.deliver(MetronomeNotificationEvent::metronomeStopped());
    EXPECT_EQ(runner->pendingCount(), bound + 1);
    EXPECT_EQ(delivery.droppedCount(), 5 * bound);

    runner->advance(5.0);
    const auto kinds = delegate->kinds();
    ASSERT_EQ(kinds.size(), bound + 1);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), Kind::metronomeStopped), 1);
    // The waiting places were filled alternately click then beat, so half of them are beats when
    // bound is even.
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), Kind::beatChanged), static_cast<long>(bound / 2));

    // A queue thrown away unrun gives its places back too.
    for (std::size_t i = 0; i < bound; ++i)
        delivery.deliver(MetronomeNotificationEvent::highlightSubdivision("A", 0.0));
    // The bound highlights fill the old runner; replacing it throws them away unrun, and the next
    // hand-over still finds a place.
    runner = std::make_shared<ManualRunner>();
    DispatchQueue::setMainRunner(runner);
    delivery.deliver(MetronomeNotificationEvent::highlightSubdivision("A", 0.0));
    EXPECT_EQ(runner->pendingCount(), 1u);
}

// The delay handed over is honoured for beats only, whatever the caller passes.
TEST_F(EngineEventDeliveryTest, EveryOtherEventIsDeliveredAtOnceInHandOverOrder)
{
    const std::vector<MetronomeNotificationEvent> events = {
        MetronomeNotificationEvent::highlightSubdivision("A", 0.5),
        MetronomeNotificationEvent::subdivisionPassed("A", 0.5, 0),
        MetronomeNotificationEvent::countoffBeat(1, 3, 0.5),
        MetronomeNotificationEvent::endCountoff(0.75),
        MetronomeNotificationEvent::metronomeTimerIncremented(12),
        MetronomeNotificationEvent::metronomeStarted(),
        MetronomeNotificationEvent::metronomeStopped(),
        MetronomeNotificationEvent::playbackStarted(),
        MetronomeNotificationEvent::playbackStopped(),
        MetronomeNotificationEvent::playbackFilesCreated(),
        MetronomeNotificationEvent::metronomeTimerEnded(),
    };
    std::vector<Kind> expected;
    for (const auto& event : events) {
        // dispatchDelay answers 0 for each non-beat kind, even when asked for 0.5.
        EXPECT_EQ(EngineEventDelivery::dispatchDelay(event, 0.5), 0.0);
        delivery.deliver(event, 0.5);
        expected.push_back(event.kind());
    }

    runner->runPending();
    EXPECT_EQ(delegate->kinds(), expected);
    EXPECT_TRUE(delegate->allOnMainThread());
}

TEST_F(EngineEventDeliveryTest, BeatsKeepTheirOrderAndALateBeatIsShownAtOnce)
{
    // A negative delay is already late, so beat 0 runs at once.
    delivery.deliver(beat(0), -0.01);
    delivery.deliver(beat(1), 0.1);
    delivery.deliver(beat(2), 0.1);
    delivery.deliver(beat(3), 0.05);

    runner->runPending();
    ASSERT_EQ(delegate->received().size(), 1u);

    runner->advance(0.1);
    std::vector<std::int64_t> beats;
    for (const auto& event : delegate->received()) {
        beats.push_back(event.as<MetronomeNotificationEvent::BeatChanged>()->metronomeState.curBeatInMeasure);
    }
    // Order follows due time: beat 3 at 0.05 s comes before beats 1 and 2 at 0.1 s, which keep
    // their hand-over order between themselves.
    EXPECT_EQ(beats, (std::vector<std::int64_t>{0, 3, 1, 2}));
}

TEST_F(EngineEventDeliveryTest, ReleasedDelegateGetsNothingAndNothingBreaks)
{
    delivery.deliver(MetronomeNotificationEvent::metronomeStarted());
    delivery.deliver(beat(0), 0.1);
    // The watcher expiring after reset shows that delivery holds no owning reference to the
    // delegate.
    std::weak_ptr<RecordingDelegate> watcher = delegate;
    delegate.reset();
    ASSERT_TRUE(watcher.expired());

    // Both queued events run with the delegate gone, and the queue ends empty.
    runner->advance(1.0);
    EXPECT_EQ(runner->pendingCount(), 0u);
}

TEST_F(EngineEventDeliveryTest, WithoutADelegateEventsAreDropped)
{
    // With no delegate when it runs, the start is lost rather than kept for the next delegate.
    delivery.setDelegate({});
    delivery.deliver(MetronomeNotificationEvent::metronomeStarted());
    runner->runPending();

    delivery.setDelegate(delegate);
    runner->runPending();
    EXPECT_TRUE(delegate->received().empty());
}

// The delegate is looked up when the event runs, not when it was handed over.
TEST_F(EngineEventDeliveryTest, DelegateSetBeforeDeliveryReceivesEventsAlreadyQueued)
{
    delivery.deliver(beat(1), 0.2);
    auto successor = std::make_shared<RecordingDelegate>();
    delivery.setDelegate(successor);

    runner->advance(0.2);
    EXPECT_TRUE(delegate->received().empty());
    EXPECT_EQ(successor->kinds(), std::vector<Kind>{Kind::beatChanged});
}

// Queued events still arrive, like a beat that lands after the stop.
TEST_F(EngineEventDeliveryTest, QueuedEventsOutliveTheChannelThatSentThem)
{
    {
        // The channel is destroyed with both events still queued; they still reach the delegate.
        EngineEventDelivery shortLived;
        shortLived.setDelegate(delegate);
        shortLived.deliver(beat(1), 0.2);
        shortLived.deliver(MetronomeNotificationEvent::metronomeStopped());
    }
    runner->advance(0.2);
    // The stop had no delay, so it arrives before the beat that was handed over first.
    EXPECT_EQ(delegate->kinds(), (std::vector<Kind>{Kind::metronomeStopped, Kind::beatChanged}));
}

// The event drain hands events over from its own thread while the main
// thread changes the delegate.
TEST_F(EngineEventDeliveryTest, EventsHandedOverFromTheDrainThreadArriveOnTheMainThreadInOrder)
{
    constexpr int count = 500;
    // 500 timer events come from a second thread while the main thread keeps resetting the same
    // delegate and running the queue.
    std::thread drain([this] {
        for (int i = 0; i < count; ++i) {
            delivery.deliver(MetronomeNotificationEvent::metronomeTimerIncremented(i));
        }
    });
    for (int i = 0; i < 50; ++i) {
        delivery.setDelegate(delegate);
        runner->runPending();
    }
    drain.join();
    // A last run after join picks up whatever the loop's runs missed.
    runner->runPending();

    const auto received = delegate->received();
    ASSERT_EQ(received.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // elapsedSeconds equals the hand-over index, so this checks order across both threads.
        EXPECT_EQ(received[i].as<MetronomeNotificationEvent::MetronomeTimerIncremented>()->elapsedSeconds, i);
    }
    EXPECT_TRUE(delegate->allOnMainThread());
}

} // namespace
} // namespace tactivo
