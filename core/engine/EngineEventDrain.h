#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace tactivo {

// A plain thread that empties the engine's event queues, so the render
// thread only ever pushes plain data and never wakes, posts or prints. The
// drain function runs on this thread only.
//
// The render side cannot wake it, so it polls, but only while there may be
// something to drain: for a short while after each wake() (an edit the
// render side may still answer), quickly, and while `drain` returns true
// (the engine is meant to play) once a display frame, as what it hands on
// is drawn no more often and each event carries its own time. Those passes
// come just before each frame's edge on the steady clock, where the
// display's lights change, so the main thread takes them with the frame's
// lights in one wake-up. Otherwise it sleeps until the next wake().
class EngineEventDrain {
public:
    struct Timing {
        // Between two passes for `linger` after a wake(): how late an answer to an edit may reach the main queue.
        std::chrono::milliseconds interval{5};
        // How long it keeps polling quickly after a wake().
        std::chrono::milliseconds linger{250};
        // Passes a second while playing, each `frameLead` before a whole multiple of their period.
        int framesPerSecond = 60;
        std::chrono::microseconds frameLead{1000};
    };

    // `drain` empties the queues and says whether it should come back soon
    // (true) or may sleep until woken (false).
    explicit EngineEventDrain(std::function<bool()> drain) : EngineEventDrain(std::move(drain), Timing{}) { }
    EngineEventDrain(std::function<bool()> drain, Timing timing);
    ~EngineEventDrain(); // stops the thread after one last drain
    EngineEventDrain(const EngineEventDrain&) = delete;
    EngineEventDrain& operator=(const EngineEventDrain&) = delete;

    // Any thread but the render thread: something was handed to the render
    // side; drain now and poll for a while.
    void wake();

private:
    void run();
    // When the next pass while playing is due.
    std::chrono::steady_clock::time_point nextFrame() const;

    std::function<bool()> drain_;
    const Timing timing_;
    std::mutex mutex_;
    std::condition_variable condition_;
    bool woken_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace tactivo
