#pragma once

#include "platform/foundation/MainRunner.h"
#include "platform/foundation/Task.h"

#include <chrono>
#include <memory>
#include <string>

namespace tactivo::platform {

class WorkerPool;

// Quality of service of a global queue. All levels share one thread pool here;
// `standard` is the platform's default level.
enum class QualityOfService { background, utility, standard, userInitiated, userInteractive, unspecified };

// Stand-in for Dispatch queues: the main queue (work on the main runner), the
// global queue (a thread pool) and serial queues (one worker thread each, FIFO).
// Delays are seconds; on the main queue they count on the main runner's clock,
// elsewhere on CLOCK_MONOTONIC.
class DispatchQueue {
public:
    static DispatchQueue& main();
    static DispatchQueue& global(QualityOfService quality = QualityOfService::standard);
    static std::shared_ptr<DispatchQueue> makeSerial(std::string label);
    // A serial queue never destroyed, like the main and global queues: a
    // watcher thread that posts to it while the process exits still finds it.
    static DispatchQueue& makeLastingSerial(std::string label);

    // Binds the main queue to a runner; nullptr restores a fresh ManualRunner
    // (the default, so tests work without setting one). The runner's thread is
    // the main thread from then on.
    static void setMainRunner(std::shared_ptr<MainRunner> runner);
    static std::shared_ptr<MainRunner> mainRunner();
    // True on the main runner's thread.
    static bool isMainThread();

    ~DispatchQueue();
    DispatchQueue(const DispatchQueue&) = delete;
    DispatchQueue& operator=(const DispatchQueue&) = delete;

    void async(Task task);
    // A negative or non-finite delay counts as no delay.
    void asyncAfter(double delaySeconds, Task task);
    // Runs the task on the queue and waits for it. Called from the queue's own
    // thread (a serial queue's worker, or the main thread for the main queue)
    // it runs at once instead of deadlocking.
    void sync(Task task);
    // Waits until the work queued so far, and delayed work already due, has
    // run. On the main thread for the main queue: runs it. For tests and tools.
    void waitUntilIdle();
    // The same, giving up at `deadline` (not the main queue's wait): false
    // when the work had not all run by then.
    bool waitUntilIdle(std::chrono::steady_clock::time_point deadline);

    const std::string& label() const { return label_; }

private:
    enum class Kind { main, global, serial };
    DispatchQueue(Kind kind, std::string label, std::shared_ptr<WorkerPool> pool);

    Kind kind_;
    std::string label_;
    std::shared_ptr<WorkerPool> pool_; // global and serial queues
};

} // namespace tactivo::platform
