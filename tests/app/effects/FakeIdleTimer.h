#pragma once

#include <memory>
#include <vector>

#include "app/effects/IdleTimer.h"

namespace tactivo::testing {

// Records what the program asks of the idle timer; installed as the shared one
// while it lives.
class FakeIdleTimer : public IdleTimer {
public:
    static std::shared_ptr<FakeIdleTimer> install()
    {
        auto fake = std::make_shared<FakeIdleTimer>();
        IdleTimer::setShared(fake);
        return fake;
    }
    ~FakeIdleTimer() override = default;

    void setIdleTimerDisabled(bool disabled) override
    {
        disabled_ = disabled;
        requests.push_back(disabled);
    }
    bool isIdleTimerDisabled() const override { return disabled_; }

    std::vector<bool> requests;

private:
    bool disabled_ = false;
};

} // namespace tactivo::testing
