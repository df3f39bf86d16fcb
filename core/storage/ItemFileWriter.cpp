/*
 * Runs item-file writes on one serial dispatch queue. enqueue captures the encoder, target and
 * completion, and calls write on that queue later. afterQueuedWrites and both waits go through the
 * same queue, so they come after every write queued earlier. write encodes the item, refuses an
 * existing target unless replacing, writes atomically, tells the completion, and posts
 * "fileWritten" only on success.
 */
#include "core/storage/ItemFileWriter.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "core/storage/StorageFiles.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"

namespace tactivo {

namespace {

platform::DispatchQueue& writerQueue()
{
    // The function-local static makes the queue once, on first use, and hands every caller that
    // same serial queue, which keeps writes in queue order.
    static platform::DispatchQueue& queue =
        platform::DispatchQueue::makeLastingSerial("com.quorbel.Tactivo.itemFileWriter");
    return queue;
}

} // namespace

void ItemFileWriter::enqueue(Encoder encoder, std::filesystem::path target, bool replaceExisting, Completion completion)
{
    writerQueue().async([encoder = std::move(encoder), target = std::move(target), replaceExisting,
                         completion = std::move(completion)] { write(encoder, target, replaceExisting, completion); });
}

void ItemFileWriter::afterQueuedWrites(std::function<void()> work)
{
    writerQueue().async(std::move(work));
}

void ItemFileWriter::waitUntilIdle()
{
    writerQueue().waitUntilIdle();
}

bool ItemFileWriter::waitUntilIdle(std::chrono::steady_clock::time_point deadline)
{
    return writerQueue().waitUntilIdle(deadline);
}

void ItemFileWriter::write(const Encoder& encoder, const std::filesystem::path& target, bool replaceExisting,
                           const Completion& completion)
{
    // On failure only the completion hears why, and "fileWritten" is not posted.
    const auto notWritten = [&](std::string why) {
        if (completion)
            completion(std::move(why));
    };
    std::string bytes;
    if (!encoder(bytes))
        return notWritten("The item could not be encoded.");
    // Recorded before writing so that only a file that was new gets the "wrote file" line;
    // writeAtomically can still answer `existed`, which ends the same way as this check.
    const bool existed = StorageFiles::entryExists(target);
    // Not to be replaced: another file has the name.
    if (existed && !replaceExisting)
        return notWritten(std::strerror(EEXIST));
    std::string error;
    switch (StorageFiles::writeAtomically(target, bytes, replaceExisting, error)) {
    case StorageFiles::WriteResult::existed:
        return notWritten(std::strerror(EEXIST));
    case StorageFiles::WriteResult::failed:
        platform::Console::printLine("Couldn't write file " + StorageFiles::fileURLString(target) + ": " + error);
        return notWritten(error);
    case StorageFiles::WriteResult::written:
        break;
    }
    // Replacing a file that already existed prints nothing.
    if (!existed)
        platform::Console::printLine("QV: wrote file " + StorageFiles::fileURLString(target));
    if (completion)
        completion(std::nullopt);
    platform::NotificationCenter::defaultCenter().post("fileWritten");
}

} // namespace tactivo
