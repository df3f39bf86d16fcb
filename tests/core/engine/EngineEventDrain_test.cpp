#include "core/engine/EngineEventDrain.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace tactivo {
namespace {

using namespace std::chrono_literals;

// Counts the drain's passes; `busy` is what each pass answers.
struct Passes {
    std::atomic<int> count{0};
    std::atomic<bool> busy{false};
    std::atomic<bool> lastAnswer{true};

    std::function<bool()> drain()
    {
        return [this] {
            ++count;
            const bool answer = busy.load();
            lastAnswer = answer;
            return answer;
        };
    }

    // Waits (up to 5 s) until `done` holds.
    template <class Done> bool waitFor(Done done)
    {
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (!done() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(1ms);
        return done();
    }
};

constexpr EngineEventDrain::Timing noLinger{1ms, 0ms};

TEST(EngineEventDrain, SleepsWithoutPollingWhileNothingPlays)
{
    Passes passes;
    EngineEventDrain drain(passes.drain(), noLinger);
    ASSERT_TRUE(passes.waitFor([&] { return passes.count >= 1; }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(passes.count, 1);

    drain.wake();
    ASSERT_TRUE(passes.waitFor([&] { return passes.count >= 2; }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(passes.count, 2);
}

TEST(EngineEventDrain, PollsWhileBusyAndSleepsOnceItIsNot)
{
    Passes passes;
    passes.busy = true;
    EngineEventDrain drain(passes.drain(), noLinger);
    // No wake: the busy answer alone keeps it coming back.
    ASSERT_TRUE(passes.waitFor([&] { return passes.count >= 10; }));

    passes.busy = false;
    ASSERT_TRUE(passes.waitFor([&] { return !passes.lastAnswer; }));
    const int settled = passes.count;
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(passes.count, settled);
}

// What it drains while playing is drawn once a frame: polling at the quick
// interval would wake the machine for nothing.
TEST(EngineEventDrain, PollsOnlyOnceABusyIntervalWhilePlaying)
{
    Passes passes;
    passes.busy = true;
    EngineEventDrain drain(passes.drain(), {1ms, 0ms, 10, 1ms});
    ASSERT_TRUE(passes.waitFor([&] { return passes.count >= 1; }));
    std::this_thread::sleep_for(250ms);
    // The first pass at once, then one each tenth of a second: the quick interval would give about 250.
    EXPECT_LE(passes.count, 4);
}

TEST(EngineEventDrain, KeepsPollingForItsLingerAfterAWake)
{
    Passes passes;
    EngineEventDrain drain(passes.drain(), {1ms, 60s});
    drain.wake();
    // Not busy, but the render side may still answer what woke it.
    EXPECT_TRUE(passes.waitFor([&] { return passes.count >= 10; }));
}

TEST(EngineEventDrain, DrainsOnceMoreWhenItEnds)
{
    Passes passes;
    auto drain = std::make_unique<EngineEventDrain>(passes.drain(), noLinger);
    ASSERT_TRUE(passes.waitFor([&] { return passes.count >= 1; }));
    std::this_thread::sleep_for(20ms);
    const int before = passes.count;
    drain.reset();
    EXPECT_EQ(passes.count, before + 1);
}

} // namespace
} // namespace tactivo
