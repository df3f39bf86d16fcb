#pragma once

#include "platform/foundation/MainRunner.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tactivo::lv2 {

// The main queue inside a host. One per process, shared by every instance
// (the main queue is process-wide): the first instance binds it to the
// dispatch main queue, the last one to go unbinds it and ends the module's
// idle worker threads.
//
// Who drains: with no UI attached, a non-real-time thread of its own, which
// is then the main thread; while at least one UI is attached, the thread that
// attached the first one, from its idle callback (runDue()). Handing over
// waits for the task the other thread is running, so two threads never run
// main-queue work at once. That thread starts with the first post: a process
// that only instantiates and frees the plug-in runs none of it (a host's
// checker may end a child process with the exit of its one thread, and a
// thread left running would keep that child alive).
class PluginMainRunner : public platform::MainRunner {
public:
    // The process's runner, made and bound on first use; kept while any
    // instance holds it.
    static std::shared_ptr<PluginMainRunner> acquire();

    PluginMainRunner();
    ~PluginMainRunner() override;
    PluginMainRunner(const PluginMainRunner&) = delete;
    PluginMainRunner& operator=(const PluginMainRunner&) = delete;

    void post(platform::Task task, double delaySeconds) override;
    bool isRunnerThread() const override;
    double now() const override; // CLOCK_MONOTONIC, seconds
    // On the runner's thread: runs everything due now. Elsewhere: nothing.
    void runDue() override;

    // Counted; see PluginInstance.
    void attachUI();
    void detachUI();
    bool uiAttached() const;

    // Makes the calling thread the runner's for a moment (an instance's
    // clean-up releasing main-queue objects), then gives it back.
    class Borrow {
    public:
        explicit Borrow(PluginMainRunner& runner) : runner_(runner) { runner_.attachUI(); }
        ~Borrow() { runner_.detachUI(); }
        Borrow(const Borrow&) = delete;
        Borrow& operator=(const Borrow&) = delete;

    private:
        PluginMainRunner& runner_;
    };

    // Tasks waiting, due or not.
    std::size_t pendingCount() const;

private:
    struct Entry {
        double due;
        std::uint64_t sequence;
        platform::Task task;
    };

    void threadMain();
    // With mutex_ held: the drain thread, unless it runs or the runner stops.
    void startThreadLocked();
    void shutDown();
    // With mutex_ held: takes the earliest entry due by `limit`.
    bool takeDue(double limit, Entry& entry);
    // Runs it with mutex_ released.
    void runTask(std::unique_lock<std::mutex>& lock, Entry& entry);
    // With mutex_ held: with no UI and nothing running, the drain thread
    // takes the main queue back.
    void settle();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_; // a running task finished
    std::vector<Entry> entries_;   // a min-heap on (due, sequence)
    std::uint64_t nextSequence_ = 0;
    int uiCount_ = 0;
    int runningDepth_ = 0; // tasks running now (on runner_), nested ones counted
    bool stopping_ = false;
    // The thread draining now; ownThread_ (none before the drain thread
    // starts) while no UI has it.
    std::thread::id runner_;
    std::thread::id ownThread_;
    std::thread thread_;
};

} // namespace tactivo::lv2
