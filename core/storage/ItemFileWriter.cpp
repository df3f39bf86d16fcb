#include "core/storage/ItemFileWriter.h"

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
    static platform::DispatchQueue& queue =
        platform::DispatchQueue::makeLastingSerial("com.quorbel.Tactivo.itemFileWriter");
    return queue;
}

} // namespace

void ItemFileWriter::enqueue(Encoder encoder, std::filesystem::path target, bool replaceExisting)
{
    writerQueue().async([encoder = std::move(encoder), target = std::move(target), replaceExisting] {
        write(encoder, target, replaceExisting);
    });
}

void ItemFileWriter::waitUntilIdle()
{
    writerQueue().waitUntilIdle();
}

bool ItemFileWriter::waitUntilIdle(std::chrono::steady_clock::time_point deadline)
{
    return writerQueue().waitUntilIdle(deadline);
}

void ItemFileWriter::write(const Encoder& encoder, const std::filesystem::path& target, bool replaceExisting)
{
    std::string bytes;
    if (!encoder(bytes))
        return;
    const bool existed = StorageFiles::entryExists(target);
    if (existed && !replaceExisting)
        return;
    std::string error;
    switch (StorageFiles::writeAtomically(target, bytes, replaceExisting, error)) {
    case StorageFiles::WriteResult::existed:
        return;
    case StorageFiles::WriteResult::failed:
        platform::Console::printLine("Couldn't write file " + StorageFiles::fileURLString(target) + ": " + error);
        return;
    case StorageFiles::WriteResult::written:
        break;
    }
    if (!existed)
        platform::Console::printLine("QV: wrote file " + StorageFiles::fileURLString(target));
    platform::NotificationCenter::defaultCenter().post("fileWritten");
}

} // namespace tactivo
