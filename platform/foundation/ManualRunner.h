#pragma once

#include "platform/foundation/MainRunner.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace tactivo::platform {

// A main runner on a virtual clock: nothing runs until the test says so, and
// delayed work runs when the clock is advanced past its due time, without
// waiting. The thread that made it, or that last ran it, is the main thread.
class ManualRunner : public MainRunner {
public:
    ManualRunner();

    void post(Task task, double delaySeconds) override;
    bool isRunnerThread() const override;
    double now() const override;
    void runDue() override { runPending(); }

    // Runs everything due now, including work posted while running.
    void runPending();
    // Moves the virtual clock forward, running delayed work in due order with
    // the clock set to each task's due time, then everything due at the end.
    void advance(double seconds);
    // Tasks queued and not yet run, due or not.
    std::size_t pendingCount() const;

private:
    struct Entry {
        double due;
        std::uint64_t sequence;
        Task task;
    };

    // Takes the earliest entry due at or before `limit`; false when none.
    bool takeNext(double limit, Entry& entry);
    static void runAndRelease(Entry& entry);
    void bindToCurrentThread();

    mutable std::mutex mutex_;
    std::vector<Entry> entries_; // a min-heap on (due, sequence)
    std::uint64_t nextSequence_ = 0;
    double now_ = 0.0;
    std::thread::id thread_;
};

} // namespace tactivo::platform
