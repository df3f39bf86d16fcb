#pragma once

#include <memory>

namespace tactivo {

// The desktop's idle timer: while disabled the screen neither blanks nor locks.
// The program installs the session's screen-saver inhibitor at start-up; with
// none installed the setting is remembered and nothing else happens.
class IdleTimer {
public:
    virtual ~IdleTimer();

    virtual void setIdleTimerDisabled(bool disabled) = 0;
    virtual bool isIdleTimerDisabled() const = 0;

    // The process's idle timer; never null.
    static std::shared_ptr<IdleTimer> shared();
    // nullptr restores the one that only remembers the setting.
    static void setShared(std::shared_ptr<IdleTimer> idleTimer);
};

} // namespace tactivo
