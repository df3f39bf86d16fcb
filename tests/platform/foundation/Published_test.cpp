/*
 * Tests Published<T>, a holder that calls each subscriber with its current value at subscribe time
 * and again on every write, and Subscription, whose cancel or destruction stops delivery. The
 * fixture installs a ManualRunner as the DispatchQueue main runner. Deliveries that need the main
 * runner, here those with receiveOnMain or throttleSeconds, happen only when a test calls
 * runPending or advance, on virtual time. Other tests cover removeDuplicates, modify, ordering
 * between a worker thread and the main thread, and a subscription that outlives its Published.
 */
#include "platform/foundation/Published.h"

#include "platform/foundation/ManualRunner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using tactivo::platform::DispatchQueue;
using tactivo::platform::ManualRunner;
using tactivo::platform::Published;
using tactivo::platform::Subscription;

namespace {

class PublishedTest : public ::testing::Test {
protected:
    // SetUp installs this test's runner as the main runner, and TearDown unsets it after each
    // test.
    void SetUp() override { DispatchQueue::setMainRunner(runner); }
    void TearDown() override { DispatchQueue::setMainRunner(nullptr); }

    std::shared_ptr<ManualRunner> runner = std::make_shared<ManualRunner>();
};

TEST_F(PublishedTest, SubscriberGetsTheCurrentValueThenEveryWrite)
{
    Published<float> volume(1.0f);
    std::vector<float> seen;
    Subscription subscription = volume.subscribe([&](const float& value) {
        seen.push_back(value);
        EXPECT_EQ(volume.get(), value); // the new value is already readable
    });
    volume.set(0.5f);
    // Assignment acts like set. Writing the same value again still notifies without
    // removeDuplicates, so 0.5 appears twice.
    volume = 0.5f;
    EXPECT_EQ(seen, (std::vector<float>{1.0f, 0.5f, 0.5f}));
    EXPECT_EQ(volume.get(), 0.5f);
}

TEST_F(PublishedTest, CancelledOrDestroyedSubscriptionsHearNothing)
{
    Published<int> value(0);
    int kept = 0, cancelled = 0, destroyed = 0;
    // All three subscribers get the initial 0. After scoped is destroyed and cancel is cancelled,
    // only keep hears 1, giving counts of 2, 1 and 1.
    Subscription keep = value.subscribe([&](const int&) { ++kept; });
    Subscription cancel = value.subscribe([&](const int&) { ++cancelled; });
    {
        Subscription scoped = value.subscribe([&](const int&) { ++destroyed; });
    }
    cancel.cancel();
    EXPECT_FALSE(cancel.isActive());
    value.set(1);
    EXPECT_EQ(kept, 2);
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(destroyed, 1);
}

TEST_F(PublishedTest, RemoveDuplicatesSkipsRepeatsOfTheLastDeliveredValue)
{
    Published<std::string> name("a");
    std::vector<std::string> seen;
    Subscription subscription =
        name.subscribe([&](const std::string& value) { seen.push_back(value); }, {.removeDuplicates = true});
    for (const char* value : {"a", "b", "b", "a", "a", "c"})
        name.set(value);
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "a", "c"}));
}

TEST_F(PublishedTest, ReceiveOnMainDeliversLaterOnTheMainThread)
{
    Published<int> value(1);
    std::vector<int> seen;
    Subscription subscription = value.subscribe(
        [&](const int& v) {
            EXPECT_TRUE(DispatchQueue::isMainThread());
            seen.push_back(v);
        },
        {.receiveOnMain = true});
    // The write comes from another thread. Nothing arrives until the runner runs, and then the
    // initial 1 and the 2 arrive in order.
    std::thread([&] { value.set(2); }).join();
    EXPECT_TRUE(seen.empty());
    runner->runPending();
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
}

TEST_F(PublishedTest, CancelOnMainStopsQueuedDeliveries)
{
    Published<int> value(1);
    int calls = 0;
    Subscription subscription = value.subscribe([&](const int&) { ++calls; }, {.receiveOnMain = true});
    value.set(2);
    // Cancelling before runPending drops deliveries that are already queued, including the initial
    // one.
    subscription.cancel();
    runner->runPending();
    EXPECT_EQ(calls, 0);
}

TEST_F(PublishedTest, ThrottleSendsTheFirstValueAtOnceThenTheLatestPerInterval)
{
    Published<double> sample(0.0);
    std::vector<std::pair<double, double>> seen; // (value, virtual time)
    // runner->now() is virtual time, which moves only through advance.
    Subscription subscription = sample.subscribe([&](const double& value) { seen.emplace_back(value, runner->now()); },
                                                 {.throttleSeconds = 0.1});
    runner->runPending();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], std::make_pair(0.0, 0.0));

    // 1.0 and 2.0 fall inside the window opened by the first delivery and are replaced by 3.0.
    // That value goes out when the window ends at 0.1, even though the clock is advanced to 0.15.
    sample.set(1.0);
    sample.set(2.0);
    runner->advance(0.05);
    sample.set(3.0);
    runner->advance(0.1);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].first, 3.0); // latest value of the window
    EXPECT_DOUBLE_EQ(seen[1].second, 0.1);

    // After a quiet spell the next value goes out at once.
    runner->advance(1.0);
    // At 1.15, long after the last window, 4.0 goes out on the next runPending without waiting.
    sample.set(4.0);
    runner->runPending();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2].first, 4.0);
    EXPECT_DOUBLE_EQ(seen[2].second, 1.15);
}

TEST_F(PublishedTest, ModifyEditsInPlaceAndPublishesTheWholeValue)
{
    Published<std::vector<int>> events;
    std::vector<std::size_t> sizes;
    Subscription subscription = events.subscribe([&](const std::vector<int>& list) { sizes.push_back(list.size()); });
    // modify edits the stored vector through the lambda and then publishes the whole vector, so
    // the sizes seen are 0 for the initial value, then 1, then 2.
    events.modify([](std::vector<int>& list) { list.push_back(7); });
    events.modify([](std::vector<int>& list) { list.push_back(8); });
    EXPECT_EQ(sizes, (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_EQ(events.get(), (std::vector<int>{7, 8}));
}

TEST_F(PublishedTest, AnOlderValueNeverReachesASubscriberAfterANewerOne)
{
    // An append on a worker and a clear on the main thread: the worker is held
    // between storing its value and reaching the main-queue subscriber, so the
    // clear gets there first.
    Published<std::vector<int>> events;
    std::atomic<bool> workerHeld{false};
    std::atomic<bool> releaseWorker{false};
    // This subscriber has no receiveOnMain, so it runs on the writing thread. Empty values return
    // at once so that the initial delivery and the main-thread clear do not block.
    Subscription holdsTheWorker = events.subscribe([&](const std::vector<int>& value) {
        if (value.empty())
            return;
        workerHeld = true;
        for (int i = 0; i < 20000 && !releaseWorker; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    std::vector<std::vector<int>> seen;
    Subscription onMain =
        events.subscribe([&](const std::vector<int>& value) { seen.push_back(value); }, {.receiveOnMain = true});
    // Drains the initial empty delivery, so seen starts with it.
    runner->runPending();

    std::thread worker([&] { events.modify([](std::vector<int>& list) { list.push_back(1); }); });
    // Polls for up to about 20 seconds until the worker is inside the holding subscriber.
    for (int i = 0; i < 20000 && !workerHeld; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(workerHeld);
    events.set({});
    releaseWorker = true;
    worker.join();
    runner->runPending();

    EXPECT_TRUE(events.get().empty());
    ASSERT_FALSE(seen.empty());
    // Whatever order the deliveries were queued in, the last value onMain sees must match the
    // final stored value, the empty one.
    EXPECT_EQ(seen.back(), events.get());
}

TEST_F(PublishedTest, SubscriptionMayOutliveThePublishedValue)
{
    Subscription subscription;
    {
        Published<int> value(1);
        // The Published is destroyed first, and cancelling the handle afterwards must still be
        // allowed.
        subscription = value.subscribe([](const int&) {});
    }
    subscription.cancel();
    SUCCEED();
}

// Has no operator==, so removeDuplicates has no way to compare values of this type.
struct NoEquality {
    int x = 0;
};

TEST_F(PublishedTest, RemoveDuplicatesNeedsComparableValues)
{
    Published<NoEquality> value;
    // The missing comparison is reported as std::logic_error when subscribing, not as a compile
    // error.
    EXPECT_THROW(value.subscribe([](const NoEquality&) {}, {.removeDuplicates = true}), std::logic_error);
}

} // namespace
