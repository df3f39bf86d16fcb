#include "platform/foundation/WorkerPool.h"

#include "platform/foundation/SystemLog.h"

#include <algorithm>
#include <exception>

namespace tactivo::platform {

namespace {

bool later(const auto& a, const auto& b)
{
    if (a.due != b.due)
        return a.due > b.due;
    return a.sequence > b.sequence;
}

// A failing task must not take the queue (or the process) down with it.
void runGuarded(const std::string& name, Task& task)
{
    try {
        task();
    } catch (const std::exception& error) {
        SystemLog::log("dispatch", "uncaught exception on " + name + ": " + error.what());
    } catch (...) {
        SystemLog::log("dispatch", "uncaught exception on " + name);
    }
}

// Every pool of this module, for endIdleWorkers().
std::mutex poolsMutex;
std::vector<std::weak_ptr<WorkerPool>>& pools()
{
    static auto* list = new std::vector<std::weak_ptr<WorkerPool>>;
    return *list;
}

} // namespace

std::shared_ptr<WorkerPool> WorkerPool::make(std::string name, std::size_t threadCount)
{
    std::shared_ptr<WorkerPool> pool(new WorkerPool(std::move(name), std::max<std::size_t>(threadCount, 1)));
    {
        std::lock_guard lock(pool->mutex_);
        pool->startLocked();
    }
    std::lock_guard lock(poolsMutex);
    auto& list = pools();
    std::erase_if(list, [](const std::weak_ptr<WorkerPool>& entry) { return entry.expired(); });
    list.push_back(pool);
    return pool;
}

void WorkerPool::endIdleWorkers()
{
    std::vector<std::shared_ptr<WorkerPool>> live;
    {
        std::lock_guard lock(poolsMutex);
        for (const auto& entry : pools())
            if (auto pool = entry.lock())
                live.push_back(std::move(pool));
    }
    for (const auto& pool : live) {
        pool->waitUntilIdle();
        pool->endWorkersIfIdle();
    }
}

bool WorkerPool::endWorkersIfIdle()
{
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || workersEnded_)
            return true;
        if (!ready_.empty() || running_ > 0 || !delayed_.empty())
            return false;
        ++generation_;
        workersEnded_ = true;
        threads.swap(threads_);
    }
    workAvailable_.notify_all();
    for (auto& thread : threads) {
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach();
        else
            thread.join();
    }
    return true;
}

WorkerPool::WorkerPool(std::string name, std::size_t threadCount) : name_(std::move(name)), threadCount_(threadCount)
{ }

WorkerPool::~WorkerPool()
{
    // Workers hold the pool alive, so by now they have all ended; only the
    // thread objects are left.
    for (auto& thread : threads_)
        if (thread.joinable())
            thread.detach();
}

void WorkerPool::startLocked()
{
    workersEnded_ = false;
    for (std::size_t i = 0; i < threadCount_; ++i)
        threads_.emplace_back([self = shared_from_this(), generation = generation_] { self->workerLoop(generation); });
}

void WorkerPool::submit(Task task)
{
    // Notified under the lock: the work may release the last owner of this
    // pool, which must not happen while we still touch it.
    std::lock_guard lock(mutex_);
    if (stopping_)
        return;
    if (workersEnded_)
        startLocked();
    ready_.push_back(std::move(task));
    workAvailable_.notify_one();
}

void WorkerPool::submitAfter(Clock::duration delay, Task task)
{
    if (delay <= Clock::duration::zero()) {
        submit(std::move(task));
        return;
    }
    std::lock_guard lock(mutex_);
    if (stopping_)
        return;
    if (workersEnded_)
        startLocked();
    delayed_.push_back(Delayed{Clock::now() + delay, nextSequence_++, std::move(task)});
    std::push_heap(delayed_.begin(), delayed_.end(), later<Delayed, Delayed>);
    // Every worker may be sleeping until a later deadline.
    workAvailable_.notify_all();
}

void WorkerPool::moveDueWork(Clock::time_point now)
{
    while (!delayed_.empty() && delayed_.front().due <= now) {
        std::pop_heap(delayed_.begin(), delayed_.end(), later<Delayed, Delayed>);
        ready_.push_back(std::move(delayed_.back().task));
        delayed_.pop_back();
    }
}

bool WorkerPool::idleLocked(Clock::time_point now) const
{
    return ready_.empty() && running_ == 0 && (delayed_.empty() || delayed_.front().due > now);
}

void WorkerPool::workerLoop(std::uint64_t generation)
{
    std::unique_lock lock(mutex_);
    for (;;) {
        // Ended while idle: the pool's next work starts new workers.
        if (generation != generation_)
            break;
        moveDueWork(Clock::now());
        if (!ready_.empty()) {
            Task task = std::move(ready_.front());
            ready_.pop_front();
            ++running_;
            lock.unlock();
            runGuarded(name_, task);
            task = nullptr; // release captures outside the lock
            lock.lock();
            --running_;
            if (idleLocked(Clock::now()))
                idle_.notify_all();
            continue;
        }
        if (stopping_)
            break;
        if (delayed_.empty())
            workAvailable_.wait(lock);
        else
            workAvailable_.wait_until(lock, delayed_.front().due);
    }
    idle_.notify_all();
}

void WorkerPool::waitUntilIdle()
{
    waitUntilIdle(Clock::time_point::max());
}

bool WorkerPool::waitUntilIdle(Clock::time_point deadline)
{
    std::unique_lock lock(mutex_);
    for (;;) {
        const auto now = Clock::now();
        if (idleLocked(now) || (stopping_ && ready_.empty() && running_ == 0))
            return true;
        if (now >= deadline)
            return false;
        // Workers wake for due work by themselves and signal when they run dry.
        if (deadline == Clock::time_point::max())
            idle_.wait(lock);
        else
            idle_.wait_until(lock, deadline);
    }
}

bool WorkerPool::isWorkerThread() const
{
    std::lock_guard lock(mutex_);
    const auto self = std::this_thread::get_id();
    return std::any_of(threads_.begin(), threads_.end(),
                       [&](const std::thread& thread) { return thread.get_id() == self; });
}

void WorkerPool::shutdown()
{
    std::vector<std::thread> threads;
    std::vector<Delayed> dropped;
    {
        std::lock_guard lock(mutex_);
        if (stopping_)
            return;
        moveDueWork(Clock::now());
        // Work not yet due is dropped: waiting for it could hold up exit.
        dropped.swap(delayed_);
        stopping_ = true;
        threads.swap(threads_);
    }
    // Released outside the lock: what the dropped work holds may post to
    // this pool as it goes.
    dropped.clear();
    workAvailable_.notify_all();
    for (auto& thread : threads) {
        // A worker cannot wait for itself; it ends once its task returns.
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach();
        else
            thread.join();
    }
}

} // namespace tactivo::platform
