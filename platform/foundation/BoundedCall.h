#pragma once

#include <chrono>
#include <functional>

namespace tactivo::platform {

// Runs `work` on a thread of its own and waits for it at most `limit`; true
// when it finished. A sound server that is stopped (or hung) never answers
// its client library, and the caller may be the main thread: work still
// running after the wait goes on alone with what it holds, so it must own
// (or share) everything it touches.
bool finishedWithin(std::chrono::milliseconds limit, std::function<void()> work);

} // namespace tactivo::platform
