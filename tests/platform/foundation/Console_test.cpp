/*
 * Checks how Console formats items and that its lines stay whole on the real standard output.
 * print joins its arguments with single spaces and writes booleans as true and false. Floating
 * values always carry a decimal point, and integers are written plainly. The thread test points
 * file descriptor 1 at a temporary file and has eight threads write long lines. It then puts the
 * old output back and checks every line in the file.
 */
#include "platform/foundation/Console.h"
#include "platform/foundation/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using tactivo::platform::Console;
using tactivo::platform::ConsoleCapture;

namespace {

TEST(Console, PrintJoinsItemsWithBlanksAndFormatsNumbers)
{
    ConsoleCapture capture;
    Console::print("Setting buffer", 3, "for", std::string("sub-1"));
    // 100000.0 keeps its ".0" rather than being written as an integer or with an exponent, and the
    // unsigned long long prints as plain digits.
    Console::print("First output timestamp:", 100000.0, 123456789ull);
    Console::print("valid", true, false, 80.0f);
    Console::printLine("plain line");
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{
                                   "Setting buffer 3 for sub-1",
                                   "First output timestamp: 100000.0 123456789",
                                   "valid true false 80.0",
                                   "plain line",
                               }));
    // describe gives the text used for a single item, the same form print joins.
    EXPECT_EQ(Console::describe(0.5f), "0.5");
}

// Lines written by many threads to the real standard output stay whole.
TEST(Console, LinesFromManyThreadsNeverMixOnStandardOutput)
{
    // mkstemp replaces the X's in place with a unique name and opens the file.
    char path[] = "/tmp/tactivo-console-XXXXXX";
    const int file = mkstemp(path);
    ASSERT_GE(file, 0);
    // Flushing first keeps output already buffered for the terminal from landing in the file after
    // the redirect.
    std::fflush(stdout);
    const int savedOutput = dup(STDOUT_FILENO);
    // From here, writes to descriptor 1 go to the file; savedOutput keeps the original so it can
    // be put back afterwards.
    ASSERT_EQ(dup2(file, STDOUT_FILENO), STDOUT_FILENO);

    constexpr int threadCount = 8;
    constexpr int linesPerThread = 300;
    // A 200-character filler makes each line long, so if two threads' writes mixed, the filler
    // would be split or displaced.
    const std::string filler(200, 'x');
    {
        std::vector<std::thread> writers;
        for (int t = 0; t < threadCount; ++t)
            writers.emplace_back([t, &filler] {
                for (int i = 0; i < linesPerThread; ++i)
                    Console::printLine("w" + std::to_string(t) + " " + filler + " " + std::to_string(i));
            });
        for (auto& writer : writers)
            writer.join();
    }

    dup2(savedOutput, STDOUT_FILENO);
    close(savedOutput);
    close(file);

    std::ifstream input(path);
    std::string line;
    int count = 0;
    while (std::getline(input, line)) {
        ++count;
        // Thread numbers are 0 to 7, a single digit, so "wN " puts the filler at offset 3. Any
        // mixed line fails this check or the check on its first character.
        ASSERT_EQ(line.size() > 3 ? line.substr(3, filler.size()) : "", filler) << line;
        ASSERT_EQ(line[0], 'w') << line;
    }
    // Eight threads writing 300 lines each must give exactly 2400 whole lines.
    EXPECT_EQ(count, threadCount * linesPerThread);
    unlink(path);
}

} // namespace
