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
// lights in one wake-up. The render side places a beat's lights all at once
// when it reaches the beat, and the next beat's only after the last of them:
// while what a pass handed on is still ahead, frames come and go with
// nothing new to hand on, so it skips them (for `longestQuiet` at most, for
// what the render side tells on its own: a tempo, the timer, the
// inspector). Otherwise it sleeps until the next wake().
class EngineEventDrain {
public:
    // What a pass found.
    struct Pass {
        // The engine is meant to play: come back.
        bool busy = false;
        // When the last light or beat handed on so far is due; nothing the
        // render side places later is due before it. The epoch: none.
        std::chrono::steady_clock::time_point lastDue{};
    };

    struct Timing {
        // Between two passes for `linger` after a wake(): how late an answer to an edit may reach the main queue.
        std::chrono::milliseconds interval{5};
        // How long it keeps polling quickly after a wake().
        std::chrono::milliseconds linger{250};
        // Passes a second while playing, each `frameLead` before a whole multiple of their period.
        int framesPerSecond = 60;
        std::chrono::microseconds frameLead{1000};
        // While playing, the longest it waits between two passes.
        std::chrono::milliseconds longestQuiet{100};
    };

    // `drain` empties the queues and says whether it should come back soon
    // (true) or may sleep until woken (false).
    explicit EngineEventDrain(std::function<bool()> drain) : EngineEventDrain(std::move(drain), Timing{}) { }
    EngineEventDrain(std::function<bool()> drain, Timing timing);
    // `drain` also says when what it handed on is due.
    EngineEventDrain(std::function<Pass()> drain, Timing timing);
    ~EngineEventDrain(); // stops the thread after one last drain
    EngineEventDrain(const EngineEventDrain&) = delete;
    EngineEventDrain& operator=(const EngineEventDrain&) = delete;

    // Any thread but the render thread: something was handed to the render
    // side; drain now and poll for a while.
    void wake();

private:
    void run();
    // The first pass while playing a frame's lead or more after `from`.
    std::chrono::steady_clock::time_point nextFrame(std::chrono::steady_clock::time_point from) const;

    std::function<Pass()> drain_;
    const Timing timing_;
    std::mutex mutex_;
    std::condition_variable condition_;
    bool woken_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace tactivo
