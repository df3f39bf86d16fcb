#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/store/Middleware.h"
#include "app/store/RouteTypes.h"

namespace tactivo {

class ImportNameReservation;

namespace platform {
class DispatchQueue;
}

// Opened files brought into the library on a thread of their own, so the
// main thread never waits for a read or a flush to disk. The files opened in
// one main-queue turn (one launch, one pick) are one batch, however many they
// are and whatever is still being imported; each batch ends with one summary
// routed on the main queue, in the order the batches were opened.
class OpenedFileImports {
public:
    // What one opened file gave.
    struct Outcome {
        enum class Kind { metronomes, preset, playlist, sound, unknownType, failed };
        Kind kind = Kind::failed;
        // Items (or the sound) written to the store.
        std::size_t written = 0;
        // Why nothing was written, naming the opened file.
        std::string error;
    };

    // Counts of one batch, and the names of its first few failures.
    struct Summary {
        static constexpr std::size_t namedFailures = 3;
        std::size_t files = 0;
        std::size_t failed = 0;
        bool showsSavedItems = false;
        std::vector<std::string> failedNames;
        // The outcome of the batch's only file.
        Outcome first;

        void add(const std::filesystem::path& url, const Outcome& outcome);
        // What the batch ends with: the saved screen when metronomes or a
        // playlist came in, then the alert (none for a lone preset).
        std::vector<RouteTypes> routes() const;
    };

    OpenedFileImports();
    // Finishes the write in hand; files not yet begun are dropped.
    ~OpenedFileImports();
    OpenedFileImports(const OpenedFileImports&) = delete;
    OpenedFileImports& operator=(const OpenedFileImports&) = delete;

    // On the main thread. True when this file begins a new batch (the first
    // file added in this main-queue turn).
    bool add(std::filesystem::path url, DispatchFunction dispatch);
    // Blocks until the batches begun (on a main-queue turn after their first
    // file was added) are imported and their summaries posted to the main queue.
    void waitUntilIdle();

    // Imports one opened file on the calling thread. `stopRequested` is
    // asked between the items of a package.
    static Outcome importOne(const std::filesystem::path& url, bool useCloud, ImportNameReservation& names,
                             const std::function<bool()>& stopRequested);

    // Stops every importer and, with `wait`, waits for the writes in hand;
    // run without waiting as soon as the program is asked to quit, and with
    // it when the process exits.
    static void stopAll(bool wait = true);

    struct State;

private:
    static void stop(State& state, bool wait);
    static void runBatch(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
    std::shared_ptr<platform::DispatchQueue> queue_;
};

} // namespace tactivo
