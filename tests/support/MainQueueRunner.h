#pragma once

#include <memory>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/ManualRunner.h"

namespace tactivo::testing {

// Binds the main queue to a manual, virtual-clock runner for the life of the
// object, so delayed main-queue work runs only when the test advances time.
class MainQueueRunner {
public:
    MainQueueRunner() : runner_(std::make_shared<platform::ManualRunner>())
    {
        platform::DispatchQueue::setMainRunner(runner_);
    }
    ~MainQueueRunner() { platform::DispatchQueue::setMainRunner(nullptr); }
    MainQueueRunner(const MainQueueRunner&) = delete;
    MainQueueRunner& operator=(const MainQueueRunner&) = delete;

    platform::ManualRunner& runner() { return *runner_; }
    platform::ManualRunner* operator->() { return runner_.get(); }
    std::shared_ptr<platform::ManualRunner> shared() const { return runner_; }

private:
    std::shared_ptr<platform::ManualRunner> runner_;
};

} // namespace tactivo::testing
