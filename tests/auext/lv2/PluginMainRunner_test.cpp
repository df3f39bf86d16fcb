// The plug-in's main queue: who drains it with and without a UI, and the
// hand-over between them.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "auext/lv2/PluginMainRunner.h"
#include "platform/foundation/DispatchQueue.h"

using tactivo::lv2::PluginMainRunner;
using tactivo::platform::DispatchQueue;

namespace {

// Posts a task and waits (a bounded while) for it to run; where it ran.
struct Ran {
    bool ran = false;
    std::thread::id thread;
    bool onMain = false;
};

Ran postAndWait(PluginMainRunner& runner, double delay = 0.0, std::chrono::milliseconds wait = std::chrono::seconds(5))
{
    auto promise = std::make_shared<std::promise<Ran>>();
    auto future = promise->get_future();
    runner.post(
        [promise] {
            promise->set_value(Ran{true, std::this_thread::get_id(), DispatchQueue::isMainThread()});
        },
        delay);
    if (future.wait_for(wait) != std::future_status::ready)
        return Ran{};
    return future.get();
}

TEST(PluginMainRunner, WithoutAUIItsOwnThreadDrainsTheMainQueue)
{
    auto runner = PluginMainRunner::acquire();
    ASSERT_EQ(DispatchQueue::mainRunner(), std::static_pointer_cast<tactivo::platform::MainRunner>(runner));
    EXPECT_FALSE(DispatchQueue::isMainThread());
    const Ran ran = postAndWait(*runner);
    ASSERT_TRUE(ran.ran);
    EXPECT_NE(ran.thread, std::this_thread::get_id());
    EXPECT_TRUE(ran.onMain);
    // Delayed work too, in due order.
    std::vector<int> order;
    std::promise<void> done;
    DispatchQueue::main().asyncAfter(0.02, [&] { order.push_back(2); });
    DispatchQueue::main().asyncAfter(0.01, [&] { order.push_back(1); });
    DispatchQueue::main().asyncAfter(0.03, [&] { done.set_value(); });
    ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(PluginMainRunner, AnAttachedUIDrainsItFromItsIdleCallbackAndGivesItBack)
{
    auto runner = PluginMainRunner::acquire();
    runner->attachUI();
    EXPECT_TRUE(DispatchQueue::isMainThread());
    // Nothing runs behind the UI's back...
    std::atomic<int> runs{0};
    std::thread::id where;
    runner->post(
        [&] {
            where = std::this_thread::get_id();
            ++runs;
        },
        0.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(runs.load(), 0);
    // ...the idle callback runs it, here.
    runner->runDue();
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(where, std::this_thread::get_id());
    // Another thread's idle call is not the UI's: it runs nothing.
    runner->post([&] { ++runs; }, 0.0);
    std::thread([&] { runner->runDue(); }).join();
    EXPECT_EQ(runs.load(), 1);

    runner->detachUI();
    EXPECT_FALSE(DispatchQueue::isMainThread());
    // What waited is drained by the plug-in's thread again.
    const Ran ran = postAndWait(*runner);
    ASSERT_TRUE(ran.ran);
    EXPECT_EQ(runs.load(), 2);
    EXPECT_NE(ran.thread, std::this_thread::get_id());
}

TEST(PluginMainRunner, UIsAreCountedAndAttachingWaitsForTheRunningTask)
{
    auto runner = PluginMainRunner::acquire();
    std::promise<void> started;
    std::atomic<bool> finished{false};
    runner->post(
        [&] {
            started.set_value();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            finished = true;
        },
        0.0);
    started.get_future().wait();
    runner->attachUI();
    // Two threads never run main-queue work at once.
    EXPECT_TRUE(finished.load());
    runner->attachUI();
    runner->detachUI();
    EXPECT_TRUE(DispatchQueue::isMainThread());
    const Ran waiting = postAndWait(*runner, 0.0, std::chrono::milliseconds(50));
    EXPECT_FALSE(waiting.ran);
    runner->detachUI();
    runner->runDue();
    EXPECT_FALSE(DispatchQueue::isMainThread());
}

TEST(PluginMainRunner, TheLastInstanceToGoGivesTheMainQueueBack)
{
    std::weak_ptr<tactivo::platform::MainRunner> bound;
    {
        auto first = PluginMainRunner::acquire();
        auto second = PluginMainRunner::acquire();
        EXPECT_EQ(first, second);
        bound = DispatchQueue::mainRunner();
        first.reset();
        EXPECT_EQ(DispatchQueue::mainRunner(), bound.lock());
    }
    EXPECT_NE(DispatchQueue::mainRunner(), bound.lock());
    EXPECT_TRUE(bound.expired());
}

} // namespace
