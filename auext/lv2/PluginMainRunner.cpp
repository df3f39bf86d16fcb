/*
 * Keeps the process's main queue as a heap of timed tasks under one mutex, drained by exactly one
 * thread at a time, and `runner_` names that thread. `post()` pushes an entry and starts the drain
 * thread on first use. `threadMain()` and `runDue()` both pop due entries through `takeDue()` and
 * run each through `runTask()`, which drops the mutex while the task runs. `attachUI()` moves
 * `runner_` to a UI's thread once the running task ends, and `settle()` moves it back when the
 * last UI detaches and nothing runs. `acquire()` hands out a shared lease whose last release shuts
 * the runner down.
 */
#include "auext/lv2/PluginMainRunner.h"

#include "platform/foundation/Console.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/WorkerPool.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <string>

namespace tactivo::lv2 {

namespace {

// std heap functions build a max-heap; this puts the earliest entry on top.
constexpr auto later = [](const auto& left, const auto& right) {
    // Equal due times fall back to posting order: the lower sequence comes out first.
    if (left.due != right.due)
        return left.due > right.due;
    return left.sequence > right.sequence;
};

// `processRunner` is weak: it finds the live lease without keeping the runner alive, so after
// every instance lets go, the next `acquire()` builds a fresh runner.
std::mutex processMutex;
std::weak_ptr<PluginMainRunner> processRunner;

} // namespace

std::shared_ptr<PluginMainRunner> PluginMainRunner::acquire()
{
    std::lock_guard lock(processMutex);
    if (auto runner = processRunner.lock())
        return runner;
    auto runner = std::make_shared<PluginMainRunner>();
    platform::DispatchQueue::setMainRunner(runner);
    // The instances share a lease; the last one to let go stops the drain
    // and gives the main queue back, unless another runner took it since.
    std::shared_ptr<PluginMainRunner> lease(runner.get(), [runner](PluginMainRunner*) mutable {
        runner->shutDown();
        if (platform::DispatchQueue::mainRunner() == runner)
            platform::DispatchQueue::setMainRunner(nullptr);
        // Drops the deleter's own owning reference to the runner.
        runner.reset();
        // The host may keep the module loaded: no thread of it stays behind.
        platform::WorkerPool::endIdleWorkers();
        platform::UserDefaults::releaseUnusedStores();
    });
    processRunner = lease;
    return lease;
}

PluginMainRunner::PluginMainRunner() = default;

void PluginMainRunner::startThreadLocked()
{
    // Once stopping, a post only queues: no thread is started again.
    if (thread_.joinable() || stopping_)
        return;
    // Before any thread exists both ids are empty, so "equal" means no UI holds the queue. The new
    // thread then becomes the runner. A UI that attached first keeps it.
    const bool drainedByThread = runner_ == ownThread_;
    // The new thread blocks on `mutex_`, held by the caller, so it sees `runner_` already set.
    thread_ = std::thread([this] { threadMain(); });
    ownThread_ = thread_.get_id();
    if (drainedByThread)
        runner_ = ownThread_;
}

PluginMainRunner::~PluginMainRunner()
{
    shutDown();
}

void PluginMainRunner::shutDown()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // A runner shut down from its own drain thread (a task dropping the last lease) skips the
    // join, which would never return.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

double PluginMainRunner::now() const
{
    // `threadMain()` turns this back into a steady_clock time point, so both must use the same
    // clock and epoch.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void PluginMainRunner::post(platform::Task task, double delaySeconds)
{
    if (!task)
        return;
    // NaN, infinite and negative delays all mean "as soon as drained".
    if (!std::isfinite(delaySeconds) || delaySeconds < 0.0)
        delaySeconds = 0.0;
    {
        std::lock_guard lock(mutex_);
        entries_.push_back(Entry{now() + delaySeconds, nextSequence_++, std::move(task)});
        std::push_heap(entries_.begin(), entries_.end(), later);
        startThreadLocked();
    }
    // Notified after the lock is released, so a woken thread can take it at once.
    wake_.notify_all();
}

bool PluginMainRunner::isRunnerThread() const
{
    std::lock_guard lock(mutex_);
    return runner_ == std::this_thread::get_id();
}

std::size_t PluginMainRunner::pendingCount() const
{
    std::lock_guard lock(mutex_);
    return entries_.size();
}

bool PluginMainRunner::uiAttached() const
{
    std::lock_guard lock(mutex_);
    return uiCount_ > 0;
}

bool PluginMainRunner::takeDue(double limit, Entry& entry)
{
    // The heap's front is the earliest entry; if it is not due yet, none is.
    if (entries_.empty() || entries_.front().due > limit)
        return false;
    std::pop_heap(entries_.begin(), entries_.end(), later);
    entry = std::move(entries_.back());
    entries_.pop_back();
    return true;
}

void PluginMainRunner::runTask(std::unique_lock<std::mutex>& lock, Entry& entry)
{
    // Counted before unlocking, so a concurrent `attachUI()` waits for this task. A task that
    // calls `runDue()` on the runner's thread nests and counts again.
    ++runningDepth_;
    lock.unlock();
    // A failing step is reported and the queue goes on: nothing posted here
    // may take the host down with it.
    try {
        entry.task();
    } catch (const std::exception& error) {
        platform::Console::printLine(std::string("Main queue: a step failed: ") + error.what());
    } catch (...) {
        platform::Console::printLine("Main queue: a step failed");
    }
    // Released before the lock is taken again: what the task holds may post.
    entry.task = nullptr;
    lock.lock();
    --runningDepth_;
    // A `detachUI()` during the task could not hand the queue back; this does it once the task
    // ends.
    settle();
    idle_.notify_all();
}

void PluginMainRunner::settle()
{
    // E.g. the last UI detaches with no task running: `runner_` becomes `ownThread_`. If no drain
    // thread has started yet, both ids are empty, and the next post starts one that drains.
    if (uiCount_ == 0 && runningDepth_ == 0 && runner_ != ownThread_) {
        runner_ = ownThread_;
        wake_.notify_all();
    }
}

void PluginMainRunner::runDue()
{
    std::unique_lock lock(mutex_);
    if (runner_ != std::this_thread::get_id())
        return;
    Entry entry;
    // `now()` is read each round, so a zero-delay task posted by a running task runs in this same
    // call.
    while (takeDue(now(), entry))
        runTask(lock, entry);
}

void PluginMainRunner::attachUI()
{
    std::unique_lock lock(mutex_);
    ++uiCount_;
    const auto self = std::this_thread::get_id();
    if (runner_ == self)
        return;
    // The drain thread starts nothing new now; the task it runs finishes first.
    idle_.wait(lock, [&] { return runningDepth_ == 0 || stopping_; });
    runner_ = self;
}

void PluginMainRunner::detachUI()
{
    std::lock_guard lock(mutex_);
    // An unmatched detach leaves the count at zero instead of going negative.
    if (uiCount_ > 0)
        --uiCount_;
    settle();
}

void PluginMainRunner::threadMain()
{
    pthread_setname_np(pthread_self(), "tactivo-main");
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        // Sleeps while a UI drains; `settle()`, `post()` and `shutDown()` wake it.
        if (uiCount_ > 0 || runner_ != std::this_thread::get_id()) {
            wake_.wait(lock);
            continue;
        }
        Entry entry;
        if (takeDue(now(), entry)) {
            runTask(lock, entry);
            continue;
        }
        if (entries_.empty()) {
            wake_.wait(lock);
        } else {
            const auto due =
                std::chrono::steady_clock::time_point(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                    std::chrono::duration<double>(entries_.front().due)));
            // A post of an earlier task wakes this sooner; spurious wakes just loop.
            wake_.wait_until(lock, due);
        }
    }
}

} // namespace tactivo::lv2
