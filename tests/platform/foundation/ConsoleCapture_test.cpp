/*
 * Tests ConsoleCapture, which collects lines printed through Console while it is alive. Lines from
 * several threads must arrive whole and in each writer's own order. When captures nest, only the
 * innermost one receives lines, and SystemLog output is collected apart from console lines.
 */
#include "platform/foundation/ConsoleCapture.h"

#include "platform/foundation/Console.h"
#include "platform/foundation/SystemLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

using tactivo::platform::Console;
using tactivo::platform::ConsoleCapture;
using tactivo::platform::SystemLog;

namespace {

TEST(ConsoleCapture, CollectsWholeLinesFromConcurrentWriters)
{
    ConsoleCapture capture;
    constexpr int threadCount = 6;
    constexpr int linesPerThread = 500;
    std::vector<std::thread> writers;
    for (int t = 0; t < threadCount; ++t)
        writers.emplace_back([t] {
            for (int i = 0; i < linesPerThread; ++i)
                Console::print("thread", t, "line", i);
        });
    for (auto& writer : writers)
        writer.join();

    const auto lines = capture.lines();
    // Six threads writing 500 lines each must give exactly 3000 lines, with none lost and none
    // merged into another.
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(threadCount * linesPerThread));
    // Each thread's lines arrive whole and in its own order.
    for (int t = 0; t < threadCount; ++t) {
        const std::string prefix = "thread " + std::to_string(t) + " line ";
        int expected = 0;
        for (const auto& line : lines)
            if (line.rfind(prefix, 0) == 0) {
                EXPECT_EQ(line, prefix + std::to_string(expected++));
            }
        EXPECT_EQ(expected, linesPerThread);
    }
}

TEST(ConsoleCapture, InnermostCaptureReceivesLinesAndSystemLogIsKeptApart)
{
    ConsoleCapture outer;
    Console::printLine("one");
    {
        ConsoleCapture inner;
        Console::printLine("two");
        SystemLog::log("AudioEngine", "started");
        EXPECT_EQ(inner.lines(), std::vector<std::string>{"two"});
        // A SystemLog entry is kept as "[tag] message", in its own list rather than among the
        // console lines.
        EXPECT_EQ(inner.systemLogLines(), std::vector<std::string>{"[AudioEngine] started"});
    }
    Console::printLine("three");
    // "two" went only to the inner capture, so the outer one sees just the lines written before
    // and after it.
    EXPECT_EQ(outer.lines(), (std::vector<std::string>{"one", "three"}));
    EXPECT_TRUE(outer.systemLogLines().empty());
    // clear empties what the capture has collected, and the capture keeps working afterwards.
    outer.clear();
    EXPECT_TRUE(outer.lines().empty());
}

} // namespace
