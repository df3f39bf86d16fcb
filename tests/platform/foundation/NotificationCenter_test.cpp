/*
 * Exercises a name-keyed observer registry. Observers registered with synchronous delivery run
 * inside post, in the order they were added. Observers registered with mainQueue delivery are
 * queued on the main runner and run only when the test drains it. Each test installs a
 * ManualRunner as the main runner in SetUp and clears it in TearDown, so queued work runs exactly
 * when runPending is called. The cases cover removal before queued delivery, adding and removing
 * observers from inside a callback, removal triggered re-entrantly by a destructor, concurrent
 * posting, and the single default instance.
 */
#include "platform/foundation/NotificationCenter.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/ManualRunner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using tactivo::platform::Delivery;
using tactivo::platform::DispatchQueue;
using tactivo::platform::ManualRunner;
using tactivo::platform::Notification;
using tactivo::platform::NotificationCenter;
using tactivo::platform::ObserverToken;

namespace {

class NotificationCenterTest : public ::testing::Test {
protected:
    // Installing the runner before each test makes every mainQueue delivery wait in it until
    // runPending; clearing it afterwards keeps later tests from reaching this fixture's runner.
    void SetUp() override { DispatchQueue::setMainRunner(runner); }
    void TearDown() override { DispatchQueue::setMainRunner(nullptr); }

    // Held by shared_ptr because DispatchQueue keeps it as the main runner while the fixture also
    // drains it directly.
    std::shared_ptr<ManualRunner> runner = std::make_shared<ManualRunner>();
    NotificationCenter center;
};

TEST_F(NotificationCenterTest, SynchronousObserversRunDuringPostInOrderWithUserInfo)
{
    std::vector<std::string> calls;
    center.addObserver("fileWritten", Delivery::synchronous, [&](const Notification& notification) {
        const std::string* path = notification.value<std::string>("path");
        calls.push_back("first " + (path ? *path : std::string("?")));
        // The stored "path" value is a std::string, so asking for it as int gives null rather than
        // a conversion.
        EXPECT_EQ(notification.value<int>("path"), nullptr);
    });
    center.addObserver("fileWritten", Delivery::synchronous, [&](const Notification&) { calls.push_back("second"); });
    // Registered under a different name, so posting "fileWritten" must not reach it.
    center.addObserver("other", Delivery::synchronous, [&](const Notification&) { calls.push_back("other"); });

    center.post("fileWritten", {{"path", std::string("/a.metronome")}});
    EXPECT_EQ(calls, (std::vector<std::string>{"first /a.metronome", "second"}));
}

TEST_F(NotificationCenterTest, MainQueueObserversRunLaterOnTheMainThread)
{
    std::vector<std::string> names;
    bool onMain = false;
    center.addObserver("beatChanged", Delivery::mainQueue, [&](const Notification& notification) {
        names.push_back(notification.name);
        onMain = DispatchQueue::isMainThread();
    });
    // The post comes from a separate thread, joined before the checks, so a true onMain shows the
    // callback ran on the draining thread rather than the poster's.
    std::thread([&] { center.post("beatChanged"); }).join();
    // Nothing has run yet, because the manual runner executes queued work only when drained.
    EXPECT_TRUE(names.empty());
    runner->runPending();
    EXPECT_EQ(names, std::vector<std::string>{"beatChanged"});
    EXPECT_TRUE(onMain);
}

TEST_F(NotificationCenterTest, ObserverRemovedBeforeQueuedDeliveryIsNotCalled)
{
    int calls = 0;
    const ObserverToken token =
        center.addObserver("fileWritten", Delivery::mainQueue, [&](const Notification&) { ++calls; });
    // This delivery is already queued, yet removing the token before draining must keep it from
    // reaching the callback.
    center.post("fileWritten");
    center.removeObserver(token);
    runner->runPending();
    EXPECT_EQ(calls, 0);

    center.post("fileWritten");
    runner->runPending();
    EXPECT_EQ(calls, 0);
    center.removeObserver(token); // twice: harmless
    // A default-constructed token matches no observer, so removing it is ignored as well.
    center.removeObserver(ObserverToken{});
}

TEST_F(NotificationCenterTest, ObserversMayAddAndRemoveObserversWhileCalled)
{
    std::vector<std::string> calls;
    ObserverToken second;
    ObserverToken first = center.addObserver("tick", Delivery::synchronous, [&](const Notification&) {
        calls.push_back("first");
        center.removeObserver(first);  // removes itself
        center.removeObserver(second); // and one not yet called in this post
        center.addObserver("tick", Delivery::synchronous, [&](const Notification&) { calls.push_back("added"); });
    });
    second = center.addObserver("tick", Delivery::synchronous, [&](const Notification&) { calls.push_back("second"); });

    // The first post runs "first", which removes itself, removes "second" before it is reached,
    // and adds "added", which this post does not call. The second post then finds only "added".
    center.post("tick");
    EXPECT_EQ(calls, std::vector<std::string>{"first"});
    center.post("tick");
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "added"}));
}

TEST_F(NotificationCenterTest, AnObserverMayHoldWhatRemovesObserversWhenReleased)
{
    // An object that unregisters its own observer when it goes, kept alive by
    // another observer: removing that observer releases it.
    struct RemovesWhenReleased {
        RemovesWhenReleased(NotificationCenter* center, ObserverToken token) : center(center), token(token) { }
        ~RemovesWhenReleased() { center->removeObserver(token); }
        NotificationCenter* center;
        ObserverToken token;
    };
    int heldCalls = 0;
    const ObserverToken held =
        center.addObserver("tick", Delivery::synchronous, [&](const Notification&) { ++heldCalls; });
    auto holder = std::make_shared<RemovesWhenReleased>(&center, held);
    const ObserverToken holding =
        center.addObserver("tock", Delivery::synchronous, [holder = std::move(holder)](const Notification&) {});

    // Removing "holding" destroys its lambda and, with it, the last shared_ptr to the holder. The
    // holder's destructor then calls removeObserver on "held" while the outer removal is still
    // under way, so the center must allow this re-entry.
    center.removeObserver(holding);
    center.post("tick");
    EXPECT_EQ(heldCalls, 0);
}

TEST_F(NotificationCenterTest, PostsFromManyThreadsAreAllDelivered)
{
    // Atomic because synchronous observers run on all four posting threads at once; mainCalls
    // changes only on the thread that drains the runner.
    std::atomic<int> synchronousCalls{0};
    int mainCalls = 0;
    center.addObserver("tick", Delivery::synchronous, [&](const Notification&) { ++synchronousCalls; });
    center.addObserver("tick", Delivery::mainQueue, [&](const Notification&) { ++mainCalls; });
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t)
        posters.emplace_back([&] {
            for (int i = 0; i < 250; ++i)
                center.post("tick");
        });
    for (auto& poster : posters)
        poster.join();
    // Four threads times 250 posts gives 1000 deliveries of each kind, none lost under contention.
    EXPECT_EQ(synchronousCalls, 1000);
    runner->runPending();
    EXPECT_EQ(mainCalls, 1000);
}

TEST_F(NotificationCenterTest, DefaultCenterIsOneSharedObject)
{
    // Two calls must return the same address.
    EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
}

} // namespace
