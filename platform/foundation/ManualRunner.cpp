#include "platform/foundation/ManualRunner.h"

#include <algorithm>
#include <cmath>

namespace tactivo::platform {

namespace {

// std heap functions build a max-heap; this puts the earliest entry on top.
template <typename Entry> bool later(const Entry& a, const Entry& b)
{
    if (a.due != b.due)
        return a.due > b.due;
    return a.sequence > b.sequence;
}

} // namespace

ManualRunner::ManualRunner() : thread_(std::this_thread::get_id())
{ }

void ManualRunner::post(Task task, double delaySeconds)
{
    if (!std::isfinite(delaySeconds) || delaySeconds < 0.0)
        delaySeconds = 0.0;
    std::lock_guard lock(mutex_);
    entries_.push_back(Entry{now_ + delaySeconds, nextSequence_++, std::move(task)});
    std::push_heap(entries_.begin(), entries_.end(), later<Entry>);
}

bool ManualRunner::isRunnerThread() const
{
    std::lock_guard lock(mutex_);
    return thread_ == std::this_thread::get_id();
}

double ManualRunner::now() const
{
    std::lock_guard lock(mutex_);
    return now_;
}

std::size_t ManualRunner::pendingCount() const
{
    std::lock_guard lock(mutex_);
    return entries_.size();
}

void ManualRunner::bindToCurrentThread()
{
    std::lock_guard lock(mutex_);
    thread_ = std::this_thread::get_id();
}

bool ManualRunner::takeNext(double limit, Entry& entry)
{
    std::lock_guard lock(mutex_);
    if (entries_.empty() || entries_.front().due > limit)
        return false;
    std::pop_heap(entries_.begin(), entries_.end(), later<Entry>);
    entry = std::move(entries_.back());
    entries_.pop_back();
    // The clock never runs backwards: work posted late runs at the present.
    now_ = std::max(now_, entry.due);
    return true;
}

void ManualRunner::runAndRelease(Entry& entry)
{
    entry.task();
    // Released here, not when the next entry is taken under the lock: what
    // the task holds may post to this runner as it goes.
    entry.task = nullptr;
}

void ManualRunner::runPending()
{
    bindToCurrentThread();
    Entry entry;
    while (takeNext(now(), entry))
        runAndRelease(entry);
}

void ManualRunner::advance(double seconds)
{
    bindToCurrentThread();
    double target;
    {
        std::lock_guard lock(mutex_);
        target = now_ + (std::isfinite(seconds) && seconds > 0.0 ? seconds : 0.0);
    }
    Entry entry;
    while (takeNext(target, entry))
        runAndRelease(entry);
    {
        std::lock_guard lock(mutex_);
        now_ = std::max(now_, target);
    }
    runPending();
}

} // namespace tactivo::platform
