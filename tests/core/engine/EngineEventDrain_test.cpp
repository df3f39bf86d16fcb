#include "core/engine/EngineEventDrain.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace tactivo {
namespace {

using namespace std::chrono_literals;

// Waits (up to 5 s) until `done` holds.
template <class Done> bool waitUntil(Done done)
{
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (!done() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(1ms);
    return done();
}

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

    template <class Done> bool waitFor(Done done) { return waitUntil(done); }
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

// What the first pass handed on is due 300 ms on: the frames before it have
// nothing new to hand on.
struct AheadPasses {
    std::atomic<int> count{0};
    std::chrono::steady_clock::time_point lastDue;
    std::chrono::steady_clock::time_point second;

    std::function<EngineEventDrain::Pass()> drain(std::chrono::milliseconds ahead)
    {
        return [this, ahead] {
            const auto now = std::chrono::steady_clock::now();
            // Only this thread counts: the times are written before the count shows them.
            const int pass = count + 1;
            if (pass == 1)
                lastDue = now + ahead;
            else if (pass == 2)
                second = now;
            count = pass;
            return EngineEventDrain::Pass{true, pass == 1 ? lastDue : std::chrono::steady_clock::time_point{}};
        };
    }
};

TEST(EngineEventDrain, SkipsTheFramesBeforeWhatItHandedOnIsDue)
{
    struct Case {
        const char* what;
        std::chrono::milliseconds ahead;
        std::chrono::milliseconds longestQuiet;
        // The second pass comes no sooner than this after the first is due minus this.
        std::chrono::milliseconds earliestBeforeDue;
    };
    // 100 frames a second: the pass a frame and its lead before the last light.
    const Case cases[] = {
        {"the last light near", 300ms, 10s, 11ms},
        {"the last light far: the longest quiet", 10s, 200ms, 9800ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AheadPasses ahead;
        EngineEventDrain drain(ahead.drain(c.ahead), {1ms, 0ms, 100, 1ms, c.longestQuiet});
        ASSERT_TRUE(waitUntil([&] { return ahead.count >= 2; }));
        EXPECT_GE(ahead.second, ahead.lastDue - c.earliestBeforeDue);
        // And it keeps coming back.
        EXPECT_TRUE(waitUntil([&] { return ahead.count >= 10; }));
    }
}

// An edit may move what the render side places next.
TEST(EngineEventDrain, AWakeForgetsWhatWasAhead)
{
    AheadPasses ahead;
    EngineEventDrain drain(ahead.drain(60s), {1ms, 0ms, 100, 1ms, std::chrono::milliseconds(60s)});
    ASSERT_TRUE(waitUntil([&] { return ahead.count >= 1; }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(ahead.count, 1);
    drain.wake();
    EXPECT_TRUE(waitUntil([&] { return ahead.count >= 10; }));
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
