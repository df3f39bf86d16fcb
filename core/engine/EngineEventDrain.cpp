/*
 * Runs the drain function on its own thread and decides how long to sleep between passes. The
 * constructor starts the thread, and run loops: it makes a pass, then waits at a short interval
 * while lingering after a wake, until a coming display frame edge while the pass reports busy, or
 * indefinitely otherwise. wake() sets a flag under the mutex that ends any wait and restarts
 * lingering. The destructor sets stopping, wakes the thread, and joins it after one last drain.
 */
#include "core/engine/EngineEventDrain.h"

#include <algorithm>
#include <cstdint>

namespace tactivo {

EngineEventDrain::EngineEventDrain(std::function<bool()> drain, Timing timing)
    : EngineEventDrain(std::function<Pass()>([drain = std::move(drain)] {
                           // A plain bool drain reports no due time, so passes never skip frames
                           // on its account.
                           return Pass{drain(), {}};
                       }),
                       timing)
{ }

EngineEventDrain::EngineEventDrain(std::function<Pass()> drain, Timing timing)
    : drain_(std::move(drain)), timing_(timing)
{
    // thread_ is declared after drain_ and timing_, so both are set before run() starts.
    thread_ = std::thread([this] { run(); });
}

EngineEventDrain::~EngineEventDrain()
{
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex so run() cannot check the flag and then miss the notification before
        // it waits.
        stopping_ = true;
    }
    condition_.notify_one();
    if (thread_.joinable())
        thread_.join();
}

void EngineEventDrain::wake()
{
    {
        std::lock_guard lock(mutex_);
        woken_ = true;
    }
    condition_.notify_one();
}

std::chrono::steady_clock::time_point EngineEventDrain::nextFrame(std::chrono::steady_clock::time_point from) const
{
    using namespace std::chrono;
    const std::int64_t second = duration_cast<nanoseconds>(seconds(1)).count();
    const std::int64_t lead = duration_cast<nanoseconds>(timing_.frameLead).count();
    // At least one frame a second, which avoids division by zero.
    const std::int64_t rate = std::max(timing_.framesPerSecond, 1);
    const std::int64_t now = duration_cast<nanoseconds>(from.time_since_epoch()).count();
    // The first frame edge more than the lead away, in whole nanoseconds rounded up.
    const std::int64_t frame = (now + lead) * rate / second + 1;
    const std::int64_t edge = (frame * second + rate - 1) / rate;
    return steady_clock::time_point(duration_cast<steady_clock::duration>(nanoseconds(edge - lead)));
}

void EngineEventDrain::run()
{
    using Clock = std::chrono::steady_clock;
    auto lingerUntil = Clock::now() + timing_.linger;
    // An edit may move what comes next: only passes since the last wake count.
    Clock::time_point lastDue{};
    const auto frame =
        std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)) / std::max(timing_.framesPerSecond, 1);
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        // Cleared before the pass, so a wake() that arrives during the pass still ends the
        // following wait.
        woken_ = false;
        lock.unlock();
        const Pass pass = drain_();
        lock.lock();
        lastDue = std::max(lastDue, pass.lastDue);
        const auto woken = [this] { return woken_ || stopping_; };
        const auto now = Clock::now();
        if (now < lingerUntil) {
            condition_.wait_for(lock, timing_.interval, woken);
        } else if (pass.busy) {
            // A frame early: the render side's clock and the host's may
            // part by a cycle's jitter.
            const auto quiet = std::min(lastDue - frame, now + timing_.longestQuiet);
            condition_.wait_until(lock, nextFrame(std::max(now, quiet)), woken);
        } else {
            lastDue = {};
            condition_.wait(lock, woken);
        }
        // A wake restarts the fast polling and forgets due times, because an edit may move them.
        if (woken_) {
            lingerUntil = Clock::now() + timing_.linger;
            lastDue = {};
        }
    }
    lock.unlock();
    // The final pass runs after stopping, so events pushed before destruction are still handed on.
    drain_();
}

} // namespace tactivo
