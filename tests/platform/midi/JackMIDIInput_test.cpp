#include "platform/midi/JackMIDIInput.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace tactivo::platform {
namespace {

// A call left waiting on a hung server must not overlap the next one: when
// the server is then killed, libjack frees every client under the call still
// waiting. A call made inside another runs in it instead of behind it.
TEST(JackServerCalls, RunOneAtATimeAndACallInsideOneRunsInIt)
{
    struct State {
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::atomic<bool> secondRan{false};
        std::atomic<bool> innerRan{false};
        std::atomic<bool> innerFinished{false};
    };
    auto state = std::make_shared<State>();

    // The first call hangs as on a frozen server; the second waits behind it
    // and is given up on without having run.
    EXPECT_FALSE(reachJackServer([state] { state->released.wait(); }));
    EXPECT_FALSE(reachJackServer([state] { state->secondRan.store(true); }));
    EXPECT_FALSE(state->secondRan.load());

    // Once the first ends, the second runs after all.
    state->release.set_value();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!state->secondRan.load() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(state->secondRan.load());

    EXPECT_TRUE(reachJackServer(
        [state] { state->innerFinished.store(reachJackServer([state] { state->innerRan.store(true); })); }));
    EXPECT_TRUE(state->innerFinished.load());
    EXPECT_TRUE(state->innerRan.load());
}

} // namespace
} // namespace tactivo::platform
