#pragma once

#include "tests/support/MainQueueRunner.h"

#include <QCoreApplication>

#include <chrono>
#include <functional>

namespace tactivo::testing {

// Runs Qt's events and the main queue until done() or the time is up.
inline bool pumpUntil(MainQueueRunner& mainQueue, const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        mainQueue->runPending();
        if (done())
            return true;
    }
    return false;
}

} // namespace tactivo::testing
