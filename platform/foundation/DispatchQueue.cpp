/*
 * Builds three kinds of queue over two back ends: the main queue posts to a replaceable MainRunner
 * held in a process-wide binding, while global and serial queues submit to a WorkerPool, with one
 * thread for a serial queue. sync runs a task inline when already on the queue's thread or when
 * the queue is concurrent, and otherwise posts it and blocks on a future, so an exception reaches
 * the caller. Unless setMainRunner replaces it, the runner is a ManualRunner made during static
 * initialisation.
 */
#include "platform/foundation/DispatchQueue.h"

#include "platform/foundation/ManualRunner.h"
#include "platform/foundation/WorkerPool.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <mutex>

namespace tactivo::platform {

namespace {

// The main queue's runner. Leaked, like the queues below, so that work posted
// during static destruction finds a live object.
struct MainBinding {
    std::mutex mutex;
    std::shared_ptr<MainRunner> runner;
};

MainBinding& mainBinding()
{
    static MainBinding* binding = new MainBinding;
    return *binding;
}

std::shared_ptr<MainRunner> currentRunner()
{
    MainBinding& binding = mainBinding();
    std::lock_guard lock(binding.mutex);
    // Made on first use, so a call before setMainRunner, even from another static initialiser,
    // still gets a runner.
    if (!binding.runner)
        binding.runner = std::make_shared<ManualRunner>();
    return binding.runner;
}

// Made during start-up so that the default runner's thread is the one that
// runs main().
const bool defaultRunnerMade = (currentRunner(), true);

WorkerPool::Clock::duration toDuration(double seconds)
{
    // NaN, infinities, zero and negatives all mean no delay: -1.5 gives zero.
    if (!std::isfinite(seconds) || seconds <= 0.0)
        return WorkerPool::Clock::duration::zero();
    // Far beyond any real delay, and safely inside the clock's range.
    seconds = std::min(seconds, 1.0e9);
    return std::chrono::duration_cast<WorkerPool::Clock::duration>(std::chrono::duration<double>(seconds));
}

// Hands the task to `post`, then waits for it; an exception it throws comes
// back to the caller.
template <typename Post> void runAndWait(Task task, Post post)
{
    // The promise travels inside the wrapped task, so it stays valid on whichever thread runs it.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    post([done, task = std::move(task)]() mutable {
        try {
            task();
            done->set_value();
        } catch (...) {
            done->set_exception(std::current_exception());
        }
    });
    finished.get();
}

} // namespace

DispatchQueue::DispatchQueue(Kind kind, std::string label, std::shared_ptr<WorkerPool> pool)
    : kind_(kind), label_(std::move(label)), pool_(std::move(pool))
{ }

DispatchQueue::~DispatchQueue()
{
    // Only serial queues from makeSerial reach here; main, global and lasting serial queues are
    // leaked.
    if (pool_)
        pool_->shutdown();
}

DispatchQueue& DispatchQueue::main()
{
    static DispatchQueue* queue = new DispatchQueue(Kind::main, "main", nullptr);
    return *queue;
}

DispatchQueue& DispatchQueue::global(QualityOfService)
{
    // Every quality of service shares this one queue.
    static DispatchQueue* queue = [] {
        // hardware_concurrency may report 0: then, or with 1, the pool gets two threads; 8 gives
        // eight.
        const std::size_t threads = std::max(2u, std::thread::hardware_concurrency());
        return new DispatchQueue(Kind::global, "global", WorkerPool::make("global", threads));
    }();
    return *queue;
}

std::shared_ptr<DispatchQueue> DispatchQueue::makeSerial(std::string label)
{
    auto pool = WorkerPool::make(label, 1);
    return std::shared_ptr<DispatchQueue>(new DispatchQueue(Kind::serial, std::move(label), std::move(pool)));
}

DispatchQueue& DispatchQueue::makeLastingSerial(std::string label)
{
    auto pool = WorkerPool::make(label, 1);
    return *new DispatchQueue(Kind::serial, std::move(label), std::move(pool));
}

void DispatchQueue::setMainRunner(std::shared_ptr<MainRunner> runner)
{
    if (!runner)
        runner = std::make_shared<ManualRunner>();
    MainBinding& binding = mainBinding();
    std::lock_guard lock(binding.mutex);
    binding.runner = std::move(runner);
}

std::shared_ptr<MainRunner> DispatchQueue::mainRunner()
{
    return currentRunner();
}

bool DispatchQueue::isMainThread()
{
    return currentRunner()->isRunnerThread();
}

void DispatchQueue::async(Task task)
{
    if (kind_ == Kind::main)
        currentRunner()->post(std::move(task), 0.0);
    else
        pool_->submit(std::move(task));
}

void DispatchQueue::asyncAfter(double delaySeconds, Task task)
{
    if (kind_ == Kind::main)
        currentRunner()->post(std::move(task), std::isfinite(delaySeconds) ? std::max(delaySeconds, 0.0) : 0.0);
    else
        pool_->submitAfter(toDuration(delaySeconds), std::move(task));
}

void DispatchQueue::sync(Task task)
{
    switch (kind_) {
    case Kind::main: {
        auto runner = currentRunner();
        // Posting and then waiting from the runner's own thread would never return, so the task
        // runs inline.
        if (runner->isRunnerThread())
            task();
        else
            runAndWait(std::move(task), [&](Task wrapped) { runner->post(std::move(wrapped), 0.0); });
        return;
    }
    case Kind::global:
        // Concurrent: nothing to wait for, so it runs on the caller's thread.
        task();
        return;
    case Kind::serial:
        // Same reason on the pool's single worker: waiting for itself would deadlock.
        if (pool_->isWorkerThread())
            task();
        else
            runAndWait(std::move(task), [&](Task wrapped) { pool_->submit(std::move(wrapped)); });
        return;
    }
}

void DispatchQueue::waitUntilIdle()
{
    if (kind_ != Kind::main) {
        pool_->waitUntilIdle();
        return;
    }
    auto runner = currentRunner();
    if (runner->isRunnerThread())
        runner->runDue();
    else
        runAndWait([] {}, [&](Task marker) { runner->post(std::move(marker), 0.0); });
}

bool DispatchQueue::waitUntilIdle(std::chrono::steady_clock::time_point deadline)
{
    if (kind_ == Kind::main) {
        // The main queue ignores the deadline and always reports true.
        waitUntilIdle();
        return true;
    }
    return pool_->waitUntilIdle(deadline);
}

} // namespace tactivo::platform
