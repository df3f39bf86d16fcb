#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tactivo {

// The one background writer of item files. Writes run one after another in
// the order they were queued, so two writes of one file never overlap and
// the last one queued wins.
class ItemFileWriter {
public:
    // Fills `bytes` on the writer thread; false when encoding failed and
    // nothing is to be written.
    using Encoder = std::function<bool(std::string& bytes)>;

    // Told on the writer thread once a write is over, before "fileWritten" is
    // posted: absent when the file was written, else why it was not.
    using Completion = std::function<void(const std::optional<std::string>& failure)>;

    // `replaceExisting` false: an existing file is left alone, silently.
    static void enqueue(Encoder encoder, std::filesystem::path target, bool replaceExisting,
                        Completion completion = nullptr);
    // Runs `work` on the writer thread once every write queued so far is over.
    static void afterQueuedWrites(std::function<void()> work);
    // Blocks until every write queued so far has finished.
    static void waitUntilIdle();
    // The same, giving up at `deadline`: false when some had not finished by then.
    static bool waitUntilIdle(std::chrono::steady_clock::time_point deadline);

    // One write on the calling thread: the atomic write, the console line for
    // a new file or for a failure, and "fileWritten" on success.
    static void write(const Encoder& encoder, const std::filesystem::path& target, bool replaceExisting,
                      const Completion& completion = nullptr);
};

} // namespace tactivo
