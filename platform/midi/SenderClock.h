#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tactivo::platform {

// The time a thread that sends delayed messages goes by, and the one way it
// waits: until a due time or until woken. The host clock is CLOCK_MONOTONIC;
// a manual clock moves only when a test moves it.
class SenderClock {
public:
    // One per waiting thread.
    class Sleeper {
    public:
        virtual ~Sleeper() = default;
        // Any thread, the render thread too: never blocks, locks or allocates.
        // A wake that finds the owner awake ends its next sleep at once.
        virtual void wake() = 0;
        // The owning thread: returns at the deadline (none: only when woken)
        // or after a wake().
        virtual void sleepUntil(std::optional<std::uint64_t> deadline) = 0;
    };

    virtual ~SenderClock() = default;
    // Nanoseconds.
    virtual std::uint64_t now() const = 0;
    virtual std::unique_ptr<Sleeper> makeSleeper() = 0;

    // HostTime, with sleepers on a semaphore.
    static std::shared_ptr<SenderClock> host();
};

// Virtual time for tests: sleepers wake when the test moves the clock past
// their deadline, and the test can wait until every sleeper has done what
// that made due and sleeps again.
class ManualSenderClock final : public SenderClock {
public:
    explicit ManualSenderClock(std::uint64_t start = 1'000'000'000);
    ~ManualSenderClock() override;

    std::uint64_t now() const override;
    std::unique_ptr<Sleeper> makeSleeper() override;

    // Moves the clock (never back) and returns once every sleeper is asleep again.
    void advanceTo(std::uint64_t time);
    void advanceBy(std::uint64_t nanoseconds);
    // Returns once every sleeper sleeps with no wake pending and its deadline
    // still ahead.
    void settle();

private:
    class ManualSleeper;
    friend class ManualSleeper;

    bool allAsleep() const;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::atomic<std::uint64_t> now_; // read without the lock: the render thread reads it
    std::vector<ManualSleeper*> sleepers_;
};

} // namespace tactivo::platform
