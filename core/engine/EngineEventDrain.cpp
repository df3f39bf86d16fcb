#include "core/engine/EngineEventDrain.h"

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
            condition_.wait_for(lock, timing_.busyInterval, woken);
        else
            condition_.wait(lock, woken);
        if (woken_)
            lingerUntil = Clock::now() + timing_.linger;
    }
    lock.unlock();
    drain_();
}

} // namespace tactivo
