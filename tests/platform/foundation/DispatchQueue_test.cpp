/*
 * Tests DispatchQueue: serial queues, the global queue, the main queue, and what happens when
 * queues are destroyed or the process exits. A serial queue runs work one item at a time, in
 * posting order, off the caller's thread; delayed work joins the queue when it falls due. sync
 * waits for earlier work, rethrows exceptions and runs inline when nested on the same queue.
 * waitUntilIdle can be bounded by a deadline. The fixture installs a fresh ManualRunner as the
 * main runner, so main-queue work runs only when the test drives that runner on its own thread.
 */
#include "platform/foundation/DispatchQueue.h"

#include "platform/foundation/ManualRunner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

using tactivo::platform::DispatchQueue;
using tactivo::platform::ManualRunner;
using tactivo::platform::QualityOfService;

namespace {

class DispatchQueueTest : public ::testing::Test {
protected:
    // Each test gets a fresh runner, so no main-queue work carries over from an earlier test.
    // Setting no runner on teardown puts a new manual one in its place, as the last fixture test
    // shows.
    void SetUp() override { DispatchQueue::setMainRunner(runner); }
    void TearDown() override { DispatchQueue::setMainRunner(nullptr); }

    std::shared_ptr<ManualRunner> runner = std::make_shared<ManualRunner>();
};

TEST_F(DispatchQueueTest, SerialQueueRunsInFifoOrderOffTheCallingThread)
{
    auto queue = DispatchQueue::makeSerial("storageQueue");
    EXPECT_EQ(queue->label(), "storageQueue");
    // No lock is needed: the serial queue runs one item at a time, and the caller reads only after
    // waitUntilIdle.
    std::vector<int> order; // touched only on the queue
    std::atomic<bool> onCaller{false};
    const auto caller = std::this_thread::get_id();
    for (int i = 0; i < 1000; ++i)
        queue->async([&, i] {
            order.push_back(i);
            // This records whether any item ran on the test's own thread, which a serial queue
            // must never do.
            if (std::this_thread::get_id() == caller)
                onCaller = true;
        });
    queue->waitUntilIdle();
    ASSERT_EQ(order.size(), 1000u);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(order[static_cast<std::size_t>(i)], i);
    EXPECT_FALSE(onCaller);
}

TEST_F(DispatchQueueTest, SerialQueueKeepsFifoOrderForWorkFromManyThreads)
{
    auto queue = DispatchQueue::makeSerial("ordering");
    std::vector<std::pair<int, int>> seen;
    std::vector<std::thread> producers;
    for (int p = 0; p < 4; ++p)
        producers.emplace_back([&, p] {
            for (int i = 0; i < 200; ++i)
                queue->async([&, p, i] { seen.emplace_back(p, i); });
        });
    for (auto& producer : producers)
        producer.join();
    queue->waitUntilIdle();
    ASSERT_EQ(seen.size(), 800u);
    // Producers interleave freely, but each producer's items must appear in the order it posted
    // them: i must equal that producer's running count.
    int next[4] = {0, 0, 0, 0};
    for (auto [p, i] : seen)
        ASSERT_EQ(i, next[p]++);
}

TEST_F(DispatchQueueTest, SerialQueueDelayedWorkJoinsTheQueueWhenDue)
{
    auto queue = DispatchQueue::makeSerial("com.quorbel.Tactivo.MIDIExternalQueue");
    std::mutex mutex;
    std::vector<std::string> order;
    std::promise<void> finished;
    auto note = [&](std::string name) {
        std::lock_guard lock(mutex);
        order.push_back(std::move(name));
    };
    // Posted first but due last: run order follows due time, so the 30 ms item runs before this 60
    // ms one, and the immediate item before both.
    queue->asyncAfter(0.06, [&] {
        note("later");
        finished.set_value();
    });
    queue->asyncAfter(0.03, [&] { note("sooner"); });
    queue->async([&] { note("now"); });
    // The last-due item sets the promise, so once this returns all three items have run.
    finished.get_future().wait();
    std::lock_guard lock(mutex);
    EXPECT_EQ(order, (std::vector<std::string>{"now", "sooner", "later"}));
}

TEST_F(DispatchQueueTest, SyncWaitsForEarlierWorkAndReturnsExceptions)
{
    auto queue = DispatchQueue::makeSerial("sync");
    std::vector<int> order;
    for (int i = 0; i < 50; ++i)
        queue->async([&, i] { order.push_back(i); });
    std::size_t seenInSync = 0;
    // sync is queued behind the 50 earlier async items, so it sees all of them done.
    queue->sync([&] { seenInSync = order.size(); });
    EXPECT_EQ(seenInSync, 50u);

    // An exception thrown by sync work is rethrown on the thread that called sync.
    EXPECT_THROW(queue->sync([] { throw std::runtime_error("failed"); }), std::runtime_error);

    // Nested sync on the same queue runs at once instead of deadlocking.
    bool nestedRan = false;
    queue->sync([&] { queue->sync([&] { nestedRan = true; }); });
    EXPECT_TRUE(nestedRan);
}

TEST_F(DispatchQueueTest, ThrowingWorkDoesNotStopTheQueue)
{
    auto queue = DispatchQueue::makeSerial("throwing");
    bool ranAfter = false;
    // An exception from async work is absorbed, and the next item still runs.
    queue->async([] { throw std::runtime_error("boom"); });
    queue->async([&] { ranAfter = true; });
    queue->waitUntilIdle();
    EXPECT_TRUE(ranAfter);
}

// The bounded wait of a quit: a queue held busy past the deadline is given
// up on, and the same wait returns once the work behind the hold has run.
TEST_F(DispatchQueueTest, AWaitWithADeadlineGivesUpOnWorkStillHeldAndSeesItDoneOnceLetGo)
{
    auto queue = DispatchQueue::makeSerial("held");
    std::promise<void> release;
    // The first item blocks on the shared future until release is set, holding back everything
    // queued behind it.
    queue->async([held = release.get_future().share()] { held.wait(); });
    bool ranBehind = false;
    queue->async([&] { ranBehind = true; });
    // A deadline that has already passed returns false at once while work is still pending.
    EXPECT_FALSE(queue->waitUntilIdle(std::chrono::steady_clock::now()));
    // 20 ms is still not enough, because nothing has released the hold.
    EXPECT_FALSE(queue->waitUntilIdle(std::chrono::steady_clock::now() + std::chrono::milliseconds(20)));
    release.set_value();
    // Once released, the wait returns true as soon as both items have run, long before the hour is
    // up.
    EXPECT_TRUE(queue->waitUntilIdle(std::chrono::steady_clock::now() + std::chrono::hours(1)));
    EXPECT_TRUE(ranBehind);
    EXPECT_TRUE(queue->waitUntilIdle(std::chrono::steady_clock::now())) << "an idle queue is idle at any deadline";
}

TEST_F(DispatchQueueTest, GlobalQueueRunsEverythingAndWaitsUntilIdle)
{
    std::atomic<int> sum{0};
    for (int i = 1; i <= 1000; ++i)
        DispatchQueue::global(QualityOfService::background).async([&, i] { sum += i; });
    DispatchQueue::global().waitUntilIdle();
    EXPECT_EQ(sum, 500500);
}

TEST_F(DispatchQueueTest, GlobalWorkCanHopBackToTheMainQueue)
{
    std::atomic<bool> backgroundWasMain{true};
    bool mainWasMain = false;
    DispatchQueue::global().async([&] {
        // Global work runs off the main thread, so this must come out false.
        backgroundWasMain = DispatchQueue::isMainThread();
        DispatchQueue::main().async([&] { mainWasMain = DispatchQueue::isMainThread(); });
    });
    DispatchQueue::global().waitUntilIdle();
    EXPECT_FALSE(backgroundWasMain);
    // Main-queue work posted from the background is only queued on the runner; it has not run yet.
    EXPECT_FALSE(mainWasMain);
    // The one pending item is the main-queue hop, which runPending then runs on the test thread.
    EXPECT_EQ(runner->pendingCount(), 1u);
    runner->runPending();
    EXPECT_TRUE(mainWasMain);
}

TEST_F(DispatchQueueTest, MainQueueDelaysRunOnTheRunnersVirtualClock)
{
    std::vector<std::string> order;
    // A main-queue delay counts on the runner's virtual clock, so half a second passes only when
    // the test advances it.
    DispatchQueue::main().asyncAfter(0.5, [&] { order.push_back("beat"); });
    DispatchQueue::main().async([&] {
        order.push_back("now");
        // This delay counts from when its poster ran, at virtual time 0, so it falls due at 0.25,
        // before the beat at 0.5.
        DispatchQueue::main().asyncAfter(0.25, [&] { order.push_back("posted by work"); });
    });
    DispatchQueue::main().waitUntilIdle(); // on the main thread: runs what is due
    EXPECT_EQ(order, (std::vector<std::string>{"now"}));
    // At 0.3 only the 0.25 item is due.
    runner->advance(0.3);
    EXPECT_EQ(order, (std::vector<std::string>{"now", "posted by work"}));
    // At 0.5 the beat falls due.
    runner->advance(0.2);
    EXPECT_EQ(order, (std::vector<std::string>{"now", "posted by work", "beat"}));
}

TEST_F(DispatchQueueTest, MainQueueSyncFromTheMainThreadRunsAtOnce)
{
    bool ran = false;
    // The test thread counts as main here, so sync runs the work inline; posting it and waiting
    // would hang, since nothing else drives the runner.
    DispatchQueue::main().sync([&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_TRUE(DispatchQueue::isMainThread());
    EXPECT_EQ(DispatchQueue::main().label(), "main");
}

TEST_F(DispatchQueueTest, MainQueueSyncFromAnotherThreadWaitsForTheMainThread)
{
    std::atomic<bool> done{false};
    bool ranOnMain = false;
    std::thread worker([&] {
        DispatchQueue::main().sync([&] { ranOnMain = DispatchQueue::isMainThread(); });
        done = true;
    });
    // Spin until the worker's sync has posted its work to the runner.
    while (runner->pendingCount() == 0)
        std::this_thread::yield();
    // The worker stays blocked in sync until the test, as the main thread, runs what it posted.
    EXPECT_FALSE(done);
    runner->runPending();
    worker.join();
    EXPECT_TRUE(done);
    EXPECT_TRUE(ranOnMain);
}

TEST_F(DispatchQueueTest, DestroyingASerialQueueRunsQueuedWorkAndDropsFutureWork)
{
    std::atomic<int> ran{0};
    std::atomic<bool> delayedRan{false};
    {
        auto queue = DispatchQueue::makeSerial("short-lived");
        // Destroying the queue at the end of this scope first runs all 100 queued items.
        for (int i = 0; i < 100; ++i)
            queue->async([&] { ++ran; });
        // This delayed item is not due when the queue is destroyed, so it is dropped and never
        // runs.
        queue->asyncAfter(3600.0, [&] { delayedRan = true; });
    }
    EXPECT_EQ(ran, 100);
    EXPECT_FALSE(delayedRan);
}

TEST_F(DispatchQueueTest, DroppedFutureWorkMayPostToItsQueueAsItIsReleased)
{
    // What dropped work holds is released while the queue shuts down; its
    // release posting to that queue must neither hang nor run.
    struct PostsWhenReleased {
        PostsWhenReleased(DispatchQueue* queue, std::atomic<bool>* postedWorkRan)
            : queue(queue), postedWorkRan(postedWorkRan)
        { }
        DispatchQueue* queue;
        std::atomic<bool>* postedWorkRan;
        ~PostsWhenReleased()
        {
            // This destructor posts to the very queue that is being destroyed when the delayed
            // work holding it is dropped.
            queue->async([ran = postedWorkRan] { *ran = true; });
        }
    };
    std::atomic<bool> postedWorkRan{false};
    {
        auto queue = DispatchQueue::makeSerial("releases-into-itself");
        auto holder = std::make_shared<PostsWhenReleased>(queue.get(), &postedWorkRan);
        // The delayed work is the holder's only owner, so dropping it during the queue's
        // destruction runs the destructor above.
        queue->asyncAfter(3600.0, [holder = std::move(holder)] {});
    }
    // Work posted during shutdown is neither run nor allowed to hang the destructor.
    EXPECT_FALSE(postedWorkRan);
}

TEST_F(DispatchQueueTest, ASerialQueueMayBeReleasedByItsOwnWork)
{
    auto queue = DispatchQueue::makeSerial("self-owned");
    std::promise<void> released;
    // The raw pointer is taken before ownership moves into the work's capture.
    auto* queuePointer = queue.get();
    // The work owns the last reference to its queue, so reset destroys the queue from its own
    // worker. The test passes if that returns and the promise is set.
    queuePointer->async([owned = std::move(queue), &released]() mutable {
        owned.reset();
        released.set_value();
    });
    released.get_future().wait();
    SUCCEED();
}

TEST_F(DispatchQueueTest, SettingNoRunnerRestoresAManualOne)
{
    // Setting no runner installs a fresh ManualRunner rather than leaving the main queue without
    // one.
    DispatchQueue::setMainRunner(nullptr);
    auto restored = std::dynamic_pointer_cast<ManualRunner>(DispatchQueue::mainRunner());
    ASSERT_NE(restored, nullptr);
    // The restored runner is a new object, not the fixture's.
    EXPECT_NE(restored, runner);
    bool ran = false;
    DispatchQueue::main().async([&] { ran = true; });
    restored->runPending();
    EXPECT_TRUE(ran);
}

// Queues alive at exit, busy or with delayed work pending, must let the
// process end: nothing joins a worker that waits for work that never comes.
TEST(DispatchQueueExit, ProcessExitsWithBusyAndStaticQueues)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // earlier tests started threads
    // The block runs in a child process and passes only if std::exit(0) ends it with code 0.
    // Hanging while queues or static objects are torn down would fail it.
    EXPECT_EXIT(
        {
            static auto queue = DispatchQueue::makeSerial("static");
            queue->asyncAfter(3600.0, [] {});
            for (int i = 0; i < 100; ++i) {
                queue->async([] { std::this_thread::sleep_for(std::chrono::microseconds(50)); });
                DispatchQueue::global().async([] { std::this_thread::sleep_for(std::chrono::microseconds(50)); });
            }
            DispatchQueue::global().asyncAfter(3600.0, [] {});
            DispatchQueue::main().asyncAfter(1.0, [] {});
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// A watcher thread still posting while exit runs the static destructors must
// find its queue alive (a static queue that was destroyed there crashed).
TEST(DispatchQueueExit, LastingSerialSurvivesPostsDuringExit)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // makeLastingSerial hands back a reference rather than an owning pointer. The test requires
    // the queue to stay usable while exit runs static destructors.
    EXPECT_EXIT(
        {
            static DispatchQueue& queue = DispatchQueue::makeLastingSerial("lasting");
            std::atomic<bool> posting{false};
            std::thread watcher([&] {
                // The watcher never stops posting; it is detached, so nothing waits for it, and it
                // keeps posting while exit runs.
                for (;;) {
                    queue.async([] {});
                    posting = true;
                }
            });
            watcher.detach();
            while (!posting)
                std::this_thread::yield();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
