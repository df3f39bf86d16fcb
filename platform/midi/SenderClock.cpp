/*
 * Provides two clocks for a thread that sends delayed messages: the host clock, which reads
 * HostTime and sleeps on a POSIX semaphore, and a manual clock for tests whose time moves only
 * through advanceTo or advanceBy. Each sleeper is made by its clock and used by one waiting
 * thread, while wake() only counts and posts, so any thread may call it. The manual clock keeps
 * its sleepers in a list under its mutex and wakes those whose deadline has passed. Its settle()
 * waits on a condition variable until each sleeper reports itself asleep with nothing left due.
 */
#include "platform/midi/SenderClock.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <semaphore.h>

#include "platform/foundation/HostTime.h"

namespace tactivo::platform {

namespace {

// A semaphore, not a condition variable: posting takes no lock, so the
// render thread may wake a sleeper, and a post before the sleep is kept.
class Semaphore {
public:
    Semaphore() { ::sem_init(&semaphore_, 0, 0); }
    ~Semaphore() { ::sem_destroy(&semaphore_); }
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    void post() { ::sem_post(&semaphore_); }
    void wait()
    {
        // Retried only when a signal interrupted the wait; any other failure returns as if woken.
        while (::sem_wait(&semaphore_) != 0 && errno == EINTR) {
        }
    }
    // CLOCK_MONOTONIC nanoseconds.
    void waitUntil(std::uint64_t deadline)
    {
        // Splits the nanosecond deadline into the seconds and remainder a timespec needs:
        // 2'500'000'000 becomes 2 s and 500'000'000 ns.
        const timespec until{static_cast<time_t>(deadline / 1'000'000'000),
                             static_cast<long>(deadline % 1'000'000'000)};
        // A timeout ends the loop just as a post does.
        while (::sem_clockwait(&semaphore_, CLOCK_MONOTONIC, &until) != 0 && errno == EINTR) {
        }
    }
    // Several wakes before one sleep end one sleep.
    void drain()
    {
        while (::sem_trywait(&semaphore_) == 0) {
        }
    }

private:
    sem_t semaphore_;
};

class HostSleeper final : public SenderClock::Sleeper {
public:
    void wake() override { semaphore_.post(); }
    void sleepUntil(std::optional<std::uint64_t> deadline) override
    {
        if (deadline)
            semaphore_.waitUntil(*deadline);
        else
            semaphore_.wait();
        // Posts that arrived during this sleep are consumed, so the next sleep is not ended by a
        // wake this one already answered.
        semaphore_.drain();
    }

private:
    Semaphore semaphore_;
};

class HostSenderClock final : public SenderClock {
public:
    std::uint64_t now() const override { return HostTime::now(); }
    std::unique_ptr<Sleeper> makeSleeper() override { return std::make_unique<HostSleeper>(); }
};

} // namespace

std::shared_ptr<SenderClock> SenderClock::host()
{
    static const std::shared_ptr<SenderClock> clock = std::make_shared<HostSenderClock>();
    return clock;
}

// Wakes are counted apart from the semaphore so that the clock can tell a
// sleeper with a wake still to handle from one that has nothing to do.
class ManualSenderClock::ManualSleeper final : public SenderClock::Sleeper {
public:
    explicit ManualSleeper(ManualSenderClock& clock) : clock_(clock) { }
    ~ManualSleeper() override
    {
        std::lock_guard lock(clock_.mutex_);
        std::erase(clock_.sleepers_, this);
        clock_.changed_.notify_all();
    }

    void wake() override
    {
        wakes.fetch_add(1, std::memory_order_seq_cst);
        semaphore.post();
    }

    void sleepUntil(std::optional<std::uint64_t> until) override
    {
        {
            std::lock_guard lock(clock_.mutex_);
            const std::uint64_t seen = wakes.load(std::memory_order_seq_cst);
            // A wake counted since the last one handled ends this sleep at once, even when it came
            // before the call.
            if (seen != handled) {
                handled = seen;
                semaphore.drain();
                return;
            }
            // A deadline already reached returns without sleeping, and asleep stays false.
            if (until && *until <= clock_.now_)
                return;
            asleep = true;
            deadline = until;
            // Lets settle() recheck now that this sleeper counts as asleep.
            clock_.changed_.notify_all();
        }
        semaphore.wait();
        std::lock_guard lock(clock_.mutex_);
        asleep = false;
        semaphore.drain();
        handled = wakes.load(std::memory_order_seq_cst);
    }

    ManualSenderClock& clock_;
    std::atomic<std::uint64_t> wakes{0};
    Semaphore semaphore;
    // Under the clock's mutex.
    std::uint64_t handled = 0;
    bool asleep = false;
    std::optional<std::uint64_t> deadline;
};

ManualSenderClock::ManualSenderClock(std::uint64_t start) : now_(start)
{ }

ManualSenderClock::~ManualSenderClock() = default;

std::uint64_t ManualSenderClock::now() const
{
    return now_.load();
}

std::unique_ptr<SenderClock::Sleeper> ManualSenderClock::makeSleeper()
{
    auto sleeper = std::make_unique<ManualSleeper>(*this);
    std::lock_guard lock(mutex_);
    sleepers_.push_back(sleeper.get());
    return sleeper;
}

void ManualSenderClock::advanceTo(std::uint64_t time)
{
    {
        std::lock_guard lock(mutex_);
        // std::max keeps time from going back: advanceTo(5) when the clock reads 10 leaves it at
        // 10.
        now_ = std::max(now_.load(), time);
        // Only sleepers that are asleep are woken; one still running sees its deadline has passed
        // in its next sleepUntil.
        for (ManualSleeper* sleeper : sleepers_)
            if (sleeper->asleep && sleeper->deadline && *sleeper->deadline <= now_)
                sleeper->wake();
    }
    settle();
}

void ManualSenderClock::advanceBy(std::uint64_t nanoseconds)
{
    std::uint64_t target;
    {
        std::lock_guard lock(mutex_);
        target = now_ + nanoseconds;
    }
    advanceTo(target);
}

void ManualSenderClock::settle()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return allAsleep(); });
}

bool ManualSenderClock::allAsleep() const
{
    return std::all_of(sleepers_.begin(), sleepers_.end(), [&](const ManualSleeper* sleeper) {
        // A sleeper is settled only when it is asleep, has handled every wake and has no deadline
        // at or before now_. One that has never slept, such as a sleeper just made, keeps settle()
        // waiting.
        return sleeper->asleep && sleeper->handled == sleeper->wakes.load(std::memory_order_seq_cst) &&
               (!sleeper->deadline || *sleeper->deadline > now_);
    });
}

} // namespace tactivo::platform
