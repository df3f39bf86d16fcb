#pragma once

#include <chrono>
#include <functional>

namespace tactivo {

// The program ends within its close's bound whatever holds it: a step of the
// close, or of the exit after it, that waits on a file system that stopped
// answering or joins a thread stuck in one.
class CloseGuard {
public:
    // How long the last words may take before the process ends all the same.
    static constexpr std::chrono::milliseconds lastWordsLimit{1000};

    // Unless the process has ended by `deadline`, a thread of its own then
    // runs `lastWords` and ends the process with `status`, running neither
    // the destructors of statics nor what atexit registered: either may wait
    // on what holds the close.
    static void arm(std::chrono::steady_clock::time_point deadline, int status, std::function<void()> lastWords);
};

} // namespace tactivo
