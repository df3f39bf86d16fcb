#include "core/engine/EngineEventDrain.h"

#include <algorithm>
#include <cstdint>

namespace tactivo {

EngineEventDrain::EngineEventDrain(std::function<bool()> drain, Timing timing)
    : drain_(std::move(drain)), timing_(timing)
{
    thread_ = std::thread([this] { run(); });
}

EngineEventDrain::~EngineEventDrain()
{
    {
        std::lock_guard lock(mutex_);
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

std::chrono::steady_clock::time_point EngineEventDrain::nextFrame() const
{
    using namespace std::chrono;
    const std::int64_t second = duration_cast<nanoseconds>(seconds(1)).count();
    const std::int64_t lead = duration_cast<nanoseconds>(timing_.frameLead).count();
    const std::int64_t rate = std::max(timing_.framesPerSecond, 1);
    const std::int64_t now = duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
    // The first frame edge more than the lead away, in whole nanoseconds rounded up.
    const std::int64_t frame = (now + lead) * rate / second + 1;
    const std::int64_t edge = (frame * second + rate - 1) / rate;
    return steady_clock::time_point(duration_cast<steady_clock::duration>(nanoseconds(edge - lead)));
}

void EngineEventDrain::run()
{
    using Clock = std::chrono::steady_clock;
    auto lingerUntil = Clock::now() + timing_.linger;
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        woken_ = false;
        lock.unlock();
        const bool busy = drain_();
        lock.lock();
        const auto woken = [this] { return woken_ || stopping_; };
        if (Clock::now() < lingerUntil)
            condition_.wait_for(lock, timing_.interval, woken);
        else if (busy)
            condition_.wait_until(lock, nextFrame(), woken);
        else
            condition_.wait(lock, woken);
        if (woken_)
            lingerUntil = Clock::now() + timing_.linger;
    }
    lock.unlock();
    drain_();
}

} // namespace tactivo
