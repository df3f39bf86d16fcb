/*
 * Bounds a call that may never return by running it on a detached thread and waiting on a flag
 * with a timeout.
 */
#include "platform/foundation/BoundedCall.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace tactivo::platform {

bool finishedWithin(std::chrono::milliseconds limit, std::function<void()> work)
{
    struct State {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
    };
    // Shared, not on the stack: the detached thread may outlive this call and still sets the flag.
    auto state = std::make_shared<State>();
    std::thread([state, work = std::move(work)] {
        work();
        std::lock_guard lock(state->mutex);
        state->finished = true;
        state->done.notify_all();
    }).detach();
    std::unique_lock lock(state->mutex);
    return state->done.wait_for(lock, limit, [&] { return state->finished; });
}

} // namespace tactivo::platform
