#include "core/engine/EngineEventDrain.h"

#include <chrono>

namespace tactivo {

EngineEventDrain::EngineEventDrain(std::function<void()> drain) : drain_(std::move(drain))
{
    thread_ = std::thread([this] {
        while (running_.load(std::memory_order_acquire)) {
            drain_();
            std::this_thread::sleep_for(std::chrono::milliseconds(intervalMilliseconds));
        }
        drain_();
    });
}

EngineEventDrain::~EngineEventDrain()
{
    running_.store(false, std::memory_order_release);
    if (thread_.joinable())
        thread_.join();
}

} // namespace tactivo
