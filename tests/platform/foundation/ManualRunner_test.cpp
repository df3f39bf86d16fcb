/*
 * Tests ManualRunner, which queues work with a delay on a virtual clock that starts at 0. Nothing
 * runs until the test asks. runPending runs everything due now, including work posted while it
 * runs, without moving the clock. advance moves the clock forward and runs work in due order, ties
 * in posting order, with now() reading each item's due time. Work may be posted from any thread,
 * but the thread that built the runner is its runner thread.
 */
#include "platform/foundation/ManualRunner.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

using tactivo::platform::ManualRunner;

namespace {

TEST(ManualRunner, NothingRunsUntilAskedAndDueWorkRunsInPostingOrder)
{
    ManualRunner runner;
    std::vector<int> order;
    runner.post([&] { order.push_back(1); }, 0.0);
    runner.post([&] { order.push_back(2); }, 0.0);
    // The 0.5 s item stays pending, since runPending never moves the clock.
    runner.post([&] { order.push_back(3); }, 0.5);
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(runner.pendingCount(), 3u);

    runner.runPending();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(runner.pendingCount(), 1u);
}

TEST(ManualRunner, AdvanceRunsDelayedWorkInDueOrderAtItsDueTime)
{
    ManualRunner runner;
    std::vector<std::pair<std::string, double>> ran;
    // Each recorder logs its name together with the runner's clock at the moment it runs.
    auto record = [&](std::string name) { return [&, name] { ran.emplace_back(name, runner.now()); }; };

    runner.post(record("c@0.3"), 0.3);
    // a and b share a due time of 0.1, so posting order decides: a runs first.
    runner.post(record("a@0.1"), 0.1);
    runner.post(record("b@0.1"), 0.1);
    runner.post(
        [&] {
            record("d@0.2")();
            // Work posted by work: due now runs before the clock moves on;
            // delayed counts from this task's due time.
            runner.post(record("e@0.2"), 0.0);
            runner.post(record("f@0.25"), 0.05);
            // g is due at 0.2 + 0.5 = 0.7, past this advance, so it stays pending.
            runner.post(record("g@0.7"), 0.5);
        },
        0.2);

    // Trace: at 0.1, a then b; at 0.2, d, then e, which was posted by d and due at once; f at
    // 0.25; c at 0.3. The clock ends at 0.5 with g pending.
    runner.advance(0.5);
    const std::vector<std::pair<std::string, double>> expected = {
        {"a@0.1", 0.1}, {"b@0.1", 0.1}, {"d@0.2", 0.2}, {"e@0.2", 0.2}, {"f@0.25", 0.25}, {"c@0.3", 0.3},
    };
    ASSERT_EQ(ran.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(ran[i].first, expected[i].first);
        EXPECT_DOUBLE_EQ(ran[i].second, expected[i].second);
    }
    EXPECT_DOUBLE_EQ(runner.now(), 0.5);
    EXPECT_EQ(runner.pendingCount(), 1u);

    // The clock reaches 0.7, and g runs.
    runner.advance(0.2);
    EXPECT_EQ(ran.back().first, "g@0.7");
    EXPECT_EQ(runner.pendingCount(), 0u);
}

TEST(ManualRunner, RunPendingRunsWorkPostedWhileRunning)
{
    ManualRunner runner;
    int depth = 0;
    // Held in a std::function so the lambda can post itself again; it runs five times in one
    // runPending call.
    std::function<void()> again = [&] {
        if (++depth < 5)
            runner.post(again, 0.0);
    };
    runner.post(again, 0.0);
    runner.runPending();
    EXPECT_EQ(depth, 5);
}

TEST(ManualRunner, WorkMayPostWhenWhatItHoldsIsReleased)
{
    // A task's captures may post as they are released (an object whose
    // teardown hops to the main queue): released right after the task, not
    // under the runner's lock, so the posted work runs in the same pass.
    struct PostsWhenReleased {
        PostsWhenReleased(ManualRunner* runner, std::vector<std::string>* log) : runner(runner), log(log) { }
        ~PostsWhenReleased()
        {
            runner->post([log = log] { log->push_back("posted on release"); }, 0.0);
        }
        ManualRunner* runner;
        std::vector<std::string>* log;
    };
    // Both ways of running work must release a task's captures the same way.
    const std::vector<std::pair<std::string, void (*)(ManualRunner&)>> drivers = {
        {"runPending", [](ManualRunner& runner) { runner.runPending(); }},
        {"advance", [](ManualRunner& runner) { runner.advance(1.0); }},
    };
    for (const auto& [name, drive] : drivers) {
        SCOPED_TRACE(name);
        ManualRunner runner;
        std::vector<std::string> log;
        auto holder = std::make_shared<PostsWhenReleased>(&runner, &log);
        // The task is the holder's only owner, so the holder's destructor runs as the task is
        // released, right after it runs.
        runner.post([holder = std::move(holder), &log] { log.push_back("task"); }, 0.0);
        drive(runner);
        EXPECT_EQ(log, (std::vector<std::string>{"task", "posted on release"}));
        EXPECT_EQ(runner.pendingCount(), 0u);
    }
}

TEST(ManualRunner, AcceptsWorkFromOtherThreadsAndKnowsItsThread)
{
    ManualRunner runner;
    // The thread that constructed the runner is its runner thread.
    EXPECT_TRUE(runner.isRunnerThread());
    int ran = 0;
    bool otherIsRunner = true;
    std::thread([&] {
        otherIsRunner = runner.isRunnerThread();
        for (int i = 0; i < 100; ++i)
            runner.post([&] { ++ran; }, 0.0);
    }).join();
    EXPECT_FALSE(otherIsRunner);
    runner.runPending();
    EXPECT_EQ(ran, 100);
}

TEST(ManualRunner, NegativeOrInvalidDelaysCountAsNow)
{
    ManualRunner runner;
    int ran = 0;
    runner.post([&] { ++ran; }, -1.0);
    runner.post([&] { ++ran; }, std::numeric_limits<double>::quiet_NaN());
    runner.runPending();
    EXPECT_EQ(ran, 2);
    // Both items counted as due now, and the clock did not move.
    EXPECT_DOUBLE_EQ(runner.now(), 0.0);
}

} // namespace
