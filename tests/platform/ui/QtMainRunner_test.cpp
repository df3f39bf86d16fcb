#include "platform/ui/QtMainRunner.h"

#include "platform/foundation/ConsoleCapture.h"
#include "platform/foundation/DispatchQueue.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tactivo::platform {
namespace {

// Runs the event loop until done() or a generous limit.
template <typename Done> void spinUntil(Done done)
{
    QEventLoop loop;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    guard.start(5000);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(1);
    loop.exec();
}

TEST(QtMainRunnerTest, WorkRunsInDueOrderAndWorkDueTogetherInPostingOrder)
{
    QtMainRunner runner;
    std::vector<int> order;
    // Due times far apart: a loaded machine may take milliseconds between two posts.
    runner.post([&] { order.push_back(4); }, 0.600);
    runner.post([&] { order.push_back(1); }, 0.200);
    runner.post([&] { order.push_back(0); }, 0.0);
    for (int step = 2; step < 4; ++step) {
        // Many steps at one due time: their order must hold.
        runner.post([&order, step] { order.push_back(step); }, 0.400);
    }
    runner.post([&] { order.push_back(-1); }, -5.0); // a negative delay counts as none
    spinUntil([&] { return order.size() == 6; });
    EXPECT_EQ(order, (std::vector<int>{0, -1, 1, 2, 3, 4}));
}

TEST(QtMainRunnerTest, WorkPostedFromAnotherThreadRunsOnTheLoopsThread)
{
    QtMainRunner runner;
    std::thread::id ranOn;
    bool ran = false;
    std::thread poster([&] {
        EXPECT_FALSE(runner.isRunnerThread());
        runner.post(
            [&] {
                ranOn = std::this_thread::get_id();
                ran = true;
            },
            0.0);
    });
    poster.join();
    spinUntil([&] { return ran; });
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_TRUE(runner.isRunnerThread());
}

TEST(QtMainRunnerTest, TheMainQueueBoundToItRunsAsyncAfterOnTheEventLoop)
{
    auto runner = std::make_shared<QtMainRunner>();
    DispatchQueue::setMainRunner(runner);
    std::vector<std::string> steps;
    DispatchQueue::main().asyncAfter(0.2, [&] { steps.push_back("later"); });
    DispatchQueue::main().async([&] { steps.push_back("now"); });
    spinUntil([&] { return steps.size() == 2; });
    DispatchQueue::setMainRunner(nullptr);
    EXPECT_EQ(steps, (std::vector<std::string>{"now", "later"}));
}

TEST(QtMainRunnerTest, AStepThatThrowsIsReportedAndTheStepsAfterItStillRun)
{
    QtMainRunner runner;
    std::vector<int> order;
    ConsoleCapture console;
    runner.post([] { throw std::runtime_error("no temporary folder"); }, 0.0);
    runner.post([] { throw 7; }, 0.0);
    runner.post([&] { order.push_back(1); }, 0.0);
    runner.post([&] { order.push_back(2); }, 0.010);
    spinUntil([&] { return order.size() == 2; });
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(console.lines(), (std::vector<std::string>{"Main queue: a step failed: no temporary folder",
                                                         "Main queue: a step failed"}));
}

// Counts the queued calls a runner is sent.
class QueuedCalls : public QObject {
public:
    explicit QueuedCalls(QObject& watched) { watched.installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MetaCall)
            ++count;
        return false;
    }
};

// The engine's thread hands over a burst of clicks at a time: the loop wakes
// once for the burst, not once a click, and the work from both sides of a
// wake-up still all runs.
TEST(QtMainRunnerTest, ABurstPostedFromAnotherThreadWakesTheLoopOnce)
{
    QtMainRunner runner;
    QueuedCalls calls(runner);
    std::vector<int> ran;
    const auto burst = [&](int first) {
        std::thread poster([&] {
            for (int step = first; step < first + 50; ++step)
                runner.post([&ran, step] { ran.push_back(step); }, step % 2 == 0 ? 0.0 : 0.005);
        });
        poster.join();
    };
    burst(0);
    spinUntil([&] { return ran.size() == 50; });
    EXPECT_EQ(calls.count, 1);
    burst(50);
    spinUntil([&] { return ran.size() == 100; });
    EXPECT_EQ(calls.count, 2);
    std::sort(ran.begin(), ran.end());
    for (int step = 0; step < 100; ++step)
        EXPECT_EQ(ran[static_cast<std::size_t>(step)], step);
}

// The engine's events come just before the display frame whose lights the
// timer is armed for: they run with them instead of waking the loop on
// their own. Work due well before the timer still wakes it.
TEST(QtMainRunnerTest, WorkFromAnotherThreadDueByTheArmedTimerRidesIt)
{
    QtMainRunner runner;
    QueuedCalls calls(runner);
    std::vector<int> ran;
    const auto postFromAnotherThread = [&](int step, double delay) {
        std::thread([&, step, delay] { runner.post([&ran, step] { ran.push_back(step); }, delay); }).join();
    };
    runner.post([&ran] { ran.push_back(2); }, 0.05);
    postFromAnotherThread(1, 0.049);
    spinUntil([&] { return ran.size() == 2; });
    EXPECT_EQ(calls.count, 0);

    runner.post([&ran] { ran.push_back(4); }, 0.5);
    postFromAnotherThread(3, 0.0);
    spinUntil([&] { return ran.size() == 3; });
    EXPECT_EQ(ran.back(), 3);
    EXPECT_EQ(calls.count, 1);
    spinUntil([&] { return ran.size() == 4; });
    EXPECT_EQ(ran.back(), 4);
}

} // namespace
} // namespace tactivo::platform
