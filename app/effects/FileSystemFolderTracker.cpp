/*
 * Keeps a published listing of the store in use and moves files between the local and cloud roots.
 * The constructor lists once, then lists again on each "fileWritten" notification delivered on the
 * main queue. setUseCloud and refresh list again at once. migrateDocuments moves files on a
 * background queue and then lists again on the main queue. The queued and observed callbacks
 * capture a raw `this`, so they first check a shared alive flag, which the destructor clears, and
 * skip the listing once the tracker is gone.
 */
#include "app/effects/FileSystemFolderTracker.h"

#include "core/storage/MetronomeFileSystemInterface.h"
#include "core/storage/StorageFiles.h"
#include "core/storage/StoreRoots.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/DispatchQueue.h"

#include <algorithm>
#include <string>
#include <system_error>

namespace tactivo {

namespace fs = std::filesystem;

namespace {

// These are the only top folders listed or moved; anything else at the store root is passed over.
constexpr const char* trackedFolders[] = {"metronomes", "sounds", "playlists", "presets"};

// An empty name counts as hidden, so an entry without a file name is skipped as well.
bool isHidden(const fs::path& entry)
{
    const std::string name = entry.filename().string();
    return name.empty() || name.front() == '.';
}

// Gives one folder's entries in path order. An unreadable folder, or an error midway, yields what
// was read so far (possibly nothing) rather than an exception.
std::vector<fs::path> sortedContents(const fs::path& folder)
{
    std::vector<fs::path> contents;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        contents.push_back(it->path());
    std::sort(contents.begin(), contents.end());
    return contents;
}

void collect(const fs::path& root, const fs::path& folder, const std::vector<std::string>& subdirectories,
             std::vector<FilesystemRepresentation>& result)
{
    for (const fs::path& entry : sortedContents(folder)) {
        if (isHidden(entry))
            continue;
        std::error_code error;
        // symlink_status looks at the link itself, so links are dropped here rather than followed
        // out of the store or into a loop.
        const fs::file_status status = fs::symlink_status(entry, error);
        if (error || fs::is_symlink(status))
            continue;
        FilesystemRepresentation representation;
        representation.filename = entry.filename().string();
        representation.url = entry;
        representation.baseURL = root;
        representation.subdirectories = subdirectories;
        // A folder is pushed as an entry of its own before its contents; anything that is neither
        // a folder nor a regular file (a pipe, a device) is left out.
        if (fs::is_directory(status)) {
            representation.filetype = FilesystemRepresentation::FileType::directory;
            result.push_back(representation);
            std::vector<std::string> below = subdirectories;
            below.push_back(representation.filename);
            collect(root, entry, below, result);
        } else if (fs::is_regular_file(status)) {
            result.push_back(std::move(representation));
        }
    }
}

// Moves the files below `from` to the same places below `to`, never
// replacing what is there.
void moveContents(const fs::path& from, const fs::path& to)
{
    for (const fs::path& entry : sortedContents(from)) {
        if (isHidden(entry))
            continue;
        std::error_code error;
        const fs::file_status status = fs::symlink_status(entry, error);
        if (error || fs::is_symlink(status))
            continue;
        const fs::path target = to / entry.filename();
        // Target folders are created (or reused) and filled recursively, so a folder that already
        // exists at the target is merged into rather than replaced.
        if (fs::is_directory(status)) {
            fs::create_directories(target, error);
            if (!error)
                moveContents(entry, target);
            continue;
        }
        // A rename across file systems fails with cross_device_link. Only then is a copy tried,
        // and the source is removed after the copy succeeds; any failure that remains is printed
        // and leaves the source in place.
        if (StorageFiles::moveWithoutReplacing(entry, target, error))
            continue;
        if (error == std::errc::cross_device_link && StorageFiles::copyWithoutReplacing(entry, target, error))
            fs::remove(entry, error);
        if (error)
            platform::Console::printLine("Couldn't move " + entry.string() + ": " + error.message());
    }
}

} // namespace

FileSystemFolderTracker::FileSystemFolderTracker() : iCloudDriveURL_(MetronomeFileSystemInterface::iCloudDriveURL())
{
    refresh();
    // The callbacks hold only a weak pointer, so once the tracker and its flag are destroyed the
    // lock fails and nothing runs.
    std::weak_ptr<std::atomic<bool>> alive = alive_;
    fileWritten_ = platform::NotificationCenter::defaultCenter().addObserver(
        "fileWritten", platform::Delivery::mainQueue, [this, alive](const platform::Notification&) {
            if (auto flag = alive.lock(); flag && *flag)
                refresh();
        });
}

FileSystemFolderTracker::~FileSystemFolderTracker()
{
    *alive_ = false;
    platform::NotificationCenter::defaultCenter().removeObserver(fileWritten_);
}

void FileSystemFolderTracker::setUseCloud(bool useCloud)
{
    // Without a cloud root the request falls back to local, so documentsInCloud_ never names a
    // store that cannot be reached.
    if (useCloud && !iCloudDriveURL_) {
        platform::Console::printLine("Can't access iCloud");
        useCloud = false;
    }
    documentsInCloud_ = useCloud;
    refresh();
}

void FileSystemFolderTracker::refresh()
{
    // The root is chosen anew on every call.
    const fs::path root = documentsInCloud_ && iCloudDriveURL_ ? *iCloudDriveURL_ : StoreRoots::localRoot();
    files_.set(list(root));
}

// Only top folders that are real directories (not links) are walked, and each entry's baseURL is
// `root`. A missing root gives an empty listing.
std::vector<FilesystemRepresentation> FileSystemFolderTracker::list(const fs::path& root)
{
    std::vector<FilesystemRepresentation> result;
    for (const char* folder : trackedFolders) {
        std::error_code error;
        const fs::path top = root / folder;
        if (!fs::is_directory(fs::symlink_status(top, error)))
            continue;
        collect(root, top, {folder}, result);
    }
    return result;
}

void FileSystemFolderTracker::migrateDocuments()
{
    // Without a cloud root there is nowhere to move to, and no listing follows.
    if (!iCloudDriveURL_)
        return;
    const fs::path local = StoreRoots::localRoot();
    // Files always move from the store in use to the other store.
    const fs::path from = documentsInCloud_ ? *iCloudDriveURL_ : local;
    const fs::path to = documentsInCloud_ ? local : *iCloudDriveURL_;
    std::weak_ptr<std::atomic<bool>> alive = alive_;
    // `from` and `to` are captured by value, as the store in use may change before the work runs.
    platform::DispatchQueue::global(platform::QualityOfService::background).async([this, alive, from, to] {
        for (const char* folder : trackedFolders) {
            std::error_code error;
            if (!fs::is_directory(fs::symlink_status(from / folder, error)))
                continue;
            fs::create_directories(to / folder, error);
            if (!error)
                moveContents(from / folder, to / folder);
        }
        // The listing goes back to the main queue, where files_ is published, and runs only while
        // the tracker lives.
        platform::DispatchQueue::main().async([this, alive] {
            if (auto flag = alive.lock(); flag && *flag)
                refresh();
        });
    });
}

} // namespace tactivo
