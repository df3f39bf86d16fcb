#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tactivo::platform {

// While alive, Console lines and SystemLog lines are collected here instead of
// reaching stdout/stderr. Captures nest: the most recent one receives the
// lines. Lines may come from any thread.
class ConsoleCapture {
public:
    ConsoleCapture();
    ~ConsoleCapture();
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    // Console lines so far, without their newlines.
    std::vector<std::string> lines() const;
    // System-log lines so far, as "[category] text".
    std::vector<std::string> systemLogLines() const;
    // Forgets the lines collected so far.
    void clear();

    // Used by Console and SystemLog: hands a line to the innermost live
    // capture; false when there is none.
    static bool takeConsoleLine(std::string_view line);
    static bool takeSystemLogLine(std::string_view line);

    struct State; // shared with the registry of live captures

private:
    std::shared_ptr<State> state_;
};

} // namespace tactivo::platform
