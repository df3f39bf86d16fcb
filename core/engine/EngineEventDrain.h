#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace tactivo {

// A plain thread that empties the engine's event queues every couple of
// milliseconds, so the render thread only ever pushes plain data and never
// wakes, posts or prints. The drain function runs on this thread only.
class EngineEventDrain {
public:
    static constexpr int intervalMilliseconds = 2;

    explicit EngineEventDrain(std::function<void()> drain);
    ~EngineEventDrain(); // stops the thread after one last drain
    EngineEventDrain(const EngineEventDrain&) = delete;
    EngineEventDrain& operator=(const EngineEventDrain&) = delete;

private:
    std::function<void()> drain_;
    std::atomic<bool> running_{true};
    std::thread thread_;
};

} // namespace tactivo
