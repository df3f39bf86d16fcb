#include "platform/ui/QtMainRunner.h"

#include "platform/foundation/Console.h"

#include <QThread>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace tactivo::platform {

namespace {

constexpr auto later = [](const auto& left, const auto& right) {
    if (left.due != right.due)
        return left.due > right.due;
    return left.sequence > right.sequence;
};

} // namespace

QtMainRunner::QtMainRunner() : armedDue_(std::numeric_limits<double>::infinity())
{
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] { runDue(); });
}

QtMainRunner::~QtMainRunner() = default;

double QtMainRunner::now() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool QtMainRunner::isRunnerThread() const
{
    return QThread::currentThread() == thread();
}

void QtMainRunner::post(Task task, double delaySeconds)
{
    if (!task)
        return;
    if (!std::isfinite(delaySeconds) || delaySeconds < 0.0)
        delaySeconds = 0.0;
    bool ridesTimer = false;
    {
        std::lock_guard lock(mutex_);
        const double due = now() + delaySeconds;
        entries_.push_back(Entry{due, nextSequence_++, std::move(task)});
        std::push_heap(entries_.begin(), entries_.end(), later);
        ridesTimer = armedDue_ <= due + rideWindow;
    }
    if (isRunnerThread())
        arm();
    else if (!ridesTimer && !armRequested_.exchange(true))
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Cleared first: work posted from here on asks again.
                armRequested_.store(false);
                arm();
            },
            Qt::QueuedConnection);
}

bool QtMainRunner::takeDue(double limit, Entry& entry)
{
    std::lock_guard lock(mutex_);
    if (entries_.empty() || entries_.front().due > limit)
        return false;
    std::pop_heap(entries_.begin(), entries_.end(), later);
    entry = std::move(entries_.back());
    entries_.pop_back();
    return true;
}

void QtMainRunner::runDue()
{
    Entry entry;
    while (takeDue(now(), entry)) {
        Task task = std::move(entry.task);
        // A failing step is reported and the queue goes on: nothing posted
        // here may take the program down with it.
        try {
            task();
        } catch (const std::exception& error) {
            Console::printLine(std::string("Main queue: a step failed: ") + error.what());
        } catch (...) {
            Console::printLine("Main queue: a step failed");
        }
    }
    arm();
}

void QtMainRunner::arm()
{
    int milliseconds = 0;
    {
        // Under the lock up to the new due time, so work posted meanwhile
        // either is seen here or sees when the timer will fire.
        std::lock_guard lock(mutex_);
        if (entries_.empty()) {
            armedDue_ = std::numeric_limits<double>::infinity();
            timer_.stop();
            return;
        }
        const double current = now();
        const double wait = std::max(0.0, entries_.front().due - current);
        // Whole milliseconds, rounded up: waking early would only re-arm.
        milliseconds = static_cast<int>(std::min(std::ceil(wait * 1000.0), 86'400'000.0));
        armedDue_ = current + milliseconds / 1000.0;
    }
    timer_.start(milliseconds);
}

} // namespace tactivo::platform
