// The move of every stored file to the other store (DocumentTracker::migrateDocuments).
#include "app/effects/DocumentTracker.h"

#include "app/effects/DocumentTrackerFolderWalk.h"
#include "core/storage/MetronomeFileSystemInterface.h"
#include "core/storage/StorageFiles.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/DispatchQueue.h"

#include <algorithm>
#include <string>
#include <system_error>

namespace tactivo {

namespace fs = std::filesystem;

namespace {

constexpr const char* movedFolders[] = {"metronomes", "sounds", "playlists", "presets"};

std::vector<fs::path> sortedContents(const fs::path& folder)
{
    std::vector<fs::path> contents;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        contents.push_back(it->path());
    std::sort(contents.begin(), contents.end());
    return contents;
}

// Moves the files below `from` to the same places below `to`, never
// replacing what is there.
void moveContents(const fs::path& from, const fs::path& to)
{
    for (const fs::path& entry : sortedContents(from)) {
        if (DocumentTrackerFolderWalk::isHiddenName(entry))
            continue;
        std::error_code error;
        const fs::file_status status = fs::symlink_status(entry, error);
        if (error || fs::is_symlink(status))
            continue;
        const fs::path target = to / entry.filename();
        if (fs::is_directory(status)) {
            fs::create_directories(target, error);
            if (!error)
                moveContents(entry, target);
            continue;
        }
        if (StorageFiles::moveWithoutReplacing(entry, target, error))
            continue;
        if (error == std::errc::cross_device_link && StorageFiles::copyWithoutReplacing(entry, target, error))
            fs::remove(entry, error);
        if (error)
            platform::Console::printLine("Couldn't move " + entry.string() + ": " + error.message());
    }
}

} // namespace

void DocumentTracker::migrateDocuments()
{
    std::optional<fs::path> cloud = iCloudDocumentsURL();
    std::optional<fs::path> local = localUserDocumentsDirectory();
    if (!cloud || !local)
        return;
    const bool fromCloud = documentsInICloud_.get() && storeChosen_;
    const fs::path from = fromCloud ? *cloud : *local;
    const fs::path to = fromCloud ? *local : *cloud;
    std::weak_ptr<DocumentTracker> weak = weak_from_this();
    platform::DispatchQueue::global(platform::QualityOfService::background).async([weak, from, to] {
        for (const char* folder : movedFolders) {
            std::error_code error;
            if (!fs::is_directory(fs::symlink_status(from / folder, error)))
                continue;
            fs::create_directories(to / folder, error);
            if (!error)
                moveContents(from / folder, to / folder);
        }
        platform::DispatchQueue::main().async([weak] {
            if (auto self = weak.lock())
                self->listDocuments();
        });
    });
}

} // namespace tactivo
