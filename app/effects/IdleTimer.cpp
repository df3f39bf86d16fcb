/*
 * Keeps one process-wide idle timer behind a mutex, starting with one that only remembers the
 * flag; shared() hands out the current timer and setShared swaps it, with nullptr bringing back a
 * remembering one.
 */
#include "app/effects/IdleTimer.h"

#include <mutex>
#include <utility>

namespace tactivo {

namespace {

class RememberingIdleTimer final : public IdleTimer {
public:
    void setIdleTimerDisabled(bool disabled) override { disabled_ = disabled; }
    bool isIdleTimerDisabled() const override { return disabled_; }

private:
    bool disabled_ = false;
};

struct SharedIdleTimer {
    std::mutex mutex;
    std::shared_ptr<IdleTimer> idleTimer = std::make_shared<RememberingIdleTimer>();
};

SharedIdleTimer& sharedIdleTimer()
{
    // A function-local static is built on first use, and that first build is thread-safe whichever
    // caller comes first.
    static SharedIdleTimer instance;
    return instance;
}

} // namespace

IdleTimer::~IdleTimer() = default;

std::shared_ptr<IdleTimer> IdleTimer::shared()
{
    SharedIdleTimer& shared = sharedIdleTimer();
    std::lock_guard lock(shared.mutex);
    return shared.idleTimer;
}

void IdleTimer::setShared(std::shared_ptr<IdleTimer> idleTimer)
{
    if (!idleTimer)
        idleTimer = std::make_shared<RememberingIdleTimer>();
    // Declared before the lock, so the replaced timer is destroyed after the mutex is released and
    // its destructor runs unlocked.
    std::shared_ptr<IdleTimer> previous;
    SharedIdleTimer& shared = sharedIdleTimer();
    std::lock_guard lock(shared.mutex);
    previous = std::exchange(shared.idleTimer, std::move(idleTimer));
}

} // namespace tactivo
