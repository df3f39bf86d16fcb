#pragma once

#include "platform/foundation/Task.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tactivo::platform {

// Threads behind the global and serial dispatch queues: a FIFO of ready work,
// a heap of delayed work on the steady clock, and N workers. With one worker
// the order is strictly FIFO. Use through DispatchQueue.
class WorkerPool : public std::enable_shared_from_this<WorkerPool> {
public:
    using Clock = std::chrono::steady_clock;

    static std::shared_ptr<WorkerPool> make(std::string name, std::size_t threadCount);
    ~WorkerPool();

    void submit(Task task);
    void submitAfter(Clock::duration delay, Task task);
    // Waits until no work is ready or running and no delayed work is due.
    void waitUntilIdle();
    // The same, giving up at `deadline`: false when the pool was not idle by then.
    bool waitUntilIdle(Clock::time_point deadline);
    // True on one of this pool's workers.
    bool isWorkerThread() const;
    // Stops taking work: runs what is ready or already due, drops delayed work
    // not yet due, then the workers end. Joins them unless called on one of them.
    void shutdown();

    // Waits for the ready and running work of every pool of this module, then
    // ends the workers of each that has no delayed work left; such a pool
    // starts its workers again with its next work. For a plug-in whose last
    // instance went: its host may keep the module loaded as long as it runs.
    static void endIdleWorkers();

private:
    struct Delayed {
        Clock::time_point due;
        std::uint64_t sequence;
        Task task;
    };

    WorkerPool(std::string name, std::size_t threadCount);
    // With mutex_ held: the workers of the current generation.
    void startLocked();
    void workerLoop(std::uint64_t generation);
    // Ends the workers when idle; false when it has work.
    bool endWorkersIfIdle();
    void moveDueWork(Clock::time_point now);
    bool idleLocked(Clock::time_point now) const;

    std::string name_;
    std::size_t threadCount_;
    mutable std::mutex mutex_;
    std::condition_variable workAvailable_;
    std::condition_variable idle_;
    std::deque<Task> ready_;
    std::vector<Delayed> delayed_; // a min-heap on (due, sequence)
    std::uint64_t nextSequence_ = 0;
    std::size_t running_ = 0;
    bool stopping_ = false;
    // Workers of an older generation end; a pool whose workers ended has none.
    std::uint64_t generation_ = 0;
    bool workersEnded_ = false;
    std::vector<std::thread> threads_;
};

} // namespace tactivo::platform
