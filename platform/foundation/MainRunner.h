#pragma once

#include "platform/foundation/Task.h"

namespace tactivo::platform {

// What the main queue runs on: the Qt event loop in the programs, the plug-in
// UI's idle callback in the plug-in, a ManualRunner in tests.
class MainRunner {
public:
    virtual ~MainRunner();

    // Queues a task to run on the runner's thread once delaySeconds have passed
    // on the runner's clock. Tasks with the same due time run in posting order.
    // Callable from any thread.
    virtual void post(Task task, double delaySeconds) = 0;

    // True on the thread that runs the runner's tasks.
    virtual bool isRunnerThread() const = 0;

    // The runner's clock in seconds (only differences matter).
    virtual double now() const = 0;

    // Runs, on the calling thread (the runner's), every task due now, including
    // tasks those tasks post for now.
    virtual void runDue() = 0;
};

} // namespace tactivo::platform
