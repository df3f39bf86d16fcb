#pragma once

#include "platform/foundation/MainRunner.h"

#include <QObject>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace tactivo::platform {

// The main queue on the Qt event loop of the thread that makes it. Work is
// kept in due order here and one precise timer wakes for the earliest, so
// work due together runs in the order it was posted (coarse timers may
// reorder it).
class QtMainRunner : public QObject, public MainRunner {
    Q_OBJECT
public:
    QtMainRunner();
    ~QtMainRunner() override;

    void post(Task task, double delaySeconds) override;
    bool isRunnerThread() const override;
    double now() const override;
    void runDue() override;

private:
    struct Entry {
        double due;
        std::uint64_t sequence;
        Task task;
    };
    bool takeDue(double limit, Entry& entry);
    // On the runner's thread: arms the timer for the earliest entry.
    void arm();

    mutable std::mutex mutex_;
    std::vector<Entry> entries_; // a min-heap on (due, sequence)
    std::uint64_t nextSequence_ = 0;
    // When the timer fires (on the runner's clock), infinite while it is
    // stopped. Work posted from another thread due no earlier than
    // `rideWindow` before it waits for it instead of waking the loop: the
    // engine's events then arrive with the display frame's lights.
    double armedDue_;
    static constexpr double rideWindow = 0.003;
    QTimer timer_;
    // A request to arm is on its way from another thread: work posted
    // meanwhile rides on it, so a burst wakes the loop once.
    std::atomic<bool> armRequested_{false};
};

} // namespace tactivo::platform
