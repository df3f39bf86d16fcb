/*
 * Checks that CloseGuard::arm ends the process with the armed status once its deadline passes
 * while the close hangs. The hang can be in a close step, in an atexit handler run by exit, or in
 * the last words themselves. A process that exits before the deadline keeps its own status and
 * prints nothing.
 */
#include "app/shell/CloseGuard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>

namespace tactivo {
namespace {

// What a call on a file system that stopped answering does.
void waitForever()
{
    // The promise is never set, so the wait never returns.
    std::promise<void> never;
    never.get_future().wait();
}

TEST(CloseGuard, EndsTheProcessWithItsStatusWhateverHoldsIt)
{
    // Each death test then runs in a freshly re-executed copy of the test binary rather than a
    // plain fork of this one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        std::function<void()> lastWords;
        std::function<void()> close;
        const char* said;
    };
    const Case cases[] = {
        {"a step of the close", [] { std::fputs("cut off: playlist saves\n", stderr); }, waitForever,
         "cut off: playlist saves"},
        {"a function registered with atexit", [] { std::fputs("cut off: stored items\n", stderr); },
         [] {
             // Here exit itself hangs, inside the registered handler, after exit(0) was called.
             std::atexit(waitForever);
             std::exit(0);
         },
         "cut off: stored items"},
        {"last words that wait too", waitForever, waitForever, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Deadline 50 ms, status 3. The close blocks, so only the guard can end the child, and
        // stderr must match the last words; the third case's empty pattern matches any output.
        EXPECT_EXIT(
            {
                CloseGuard::arm(std::chrono::steady_clock::now() + std::chrono::milliseconds(50), 3, c.lastWords);
                c.close();
            },
            ::testing::ExitedWithCode(3), c.said);
    }
}

TEST(CloseGuard, LeavesAProcessThatEndsByItselfToEndWithItsOwnStatus)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // With an hour to go the guard never fires: exit code 0, and ^$ requires empty stderr, so the
    // last words never ran.
    EXPECT_EXIT(
        {
            CloseGuard::arm(std::chrono::steady_clock::now() + std::chrono::hours(1), 3,
                            [] { std::fputs("guard fired\n", stderr); });
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "^$");
}

} // namespace
} // namespace tactivo
