// The move of every stored file to the other store (DocumentTracker::migrateDocuments).
#include "app/effects/DocumentTrackerMigration.h"

#include "app/effects/DocumentTracker.h"
#include "app/effects/FileSystemGuards.h"
#include "core/storage/MetronomeFileSystemInterface.h"
#include "core/storage/StorageFiles.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/FileDescriptor.h"

#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tactivo {

namespace fs = std::filesystem;

namespace {

constexpr const char* movedFolders[] = {"metronomes", "sounds", "playlists", "presets"};

std::string urlText(const fs::path& path)
{
    return StorageFiles::fileURLString(path);
}

// One entry name: a record's names come from the synced folder, which anyone
// with the account can fill.
bool isEntryName(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

// Whether `path`, resolved through every link that exists along it, is `root`
// or lies below it. Both are absolute and `root` is canonical.
bool resolvesInside(const fs::path& path, const fs::path& root)
{
    std::error_code error;
    const fs::path resolved = fs::weakly_canonical(path, error);
    if (error)
        return false;
    const fs::path relative = resolved.lexically_relative(root);
    if (relative.empty())
        return false;
    const fs::path first = *relative.begin();
    return first != "..";
}

std::optional<fs::path> canonicalRoot(const std::optional<fs::path>& root)
{
    if (!root)
        return std::nullopt;
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(*root, error);
    return error ? root->lexically_normal() : resolved;
}

// copyAcross's answer for a source that kept changing; never an errno.
constexpr int changedWhileCopied = -1;

// Whether a file kept its size and modification time.
bool unchanged(const struct stat& before, const struct stat& after)
{
    return before.st_size == after.st_size && before.st_mtim.tv_sec == after.st_mtim.tv_sec &&
           before.st_mtim.tv_nsec == after.st_mtim.tv_nsec;
}

} // namespace

DocumentTrackerMigration::DocumentTrackerMigration(std::optional<fs::path> localRoot, std::optional<fs::path> cloudRoot,
                                                   Hooks hooks)
    : localRoot_(canonicalRoot(localRoot)), cloudRoot_(canonicalRoot(cloudRoot)), hooks_(std::move(hooks))
{ }

platform::DispatchQueue& DocumentTrackerMigration::queue()
{
    static platform::DispatchQueue& queue = platform::DispatchQueue::makeLastingSerial("com.quorbel.tactivo.migration");
    return queue;
}

std::vector<FilesystemRepresentation>
DocumentTrackerMigration::items(const std::vector<FilesystemRepresentation>& files, std::string_view topFolder)
{
    std::vector<FilesystemRepresentation> result;
    for (const FilesystemRepresentation& file : files) {
        if (!file.subdirectories.empty() && file.subdirectories.front() == topFolder)
            result.push_back(file);
    }
    return result;
}

DocumentTrackerMigration::Outcome
DocumentTrackerMigration::moveFiles(const std::vector<FilesystemRepresentation>& files, bool toCloud) const
{
    const std::optional<fs::path>& sourceRoot = toCloud ? localRoot_ : cloudRoot_;
    Outcome outcome;
    std::set<fs::path> tried;
    std::vector<FilesystemRepresentation> listing = files;
    bool listed = false;
    for (;;) {
        bool movedAny = false;
        for (const char* folder : movedFolders) {
            for (const FilesystemRepresentation& file : items(listing, folder)) {
                if (file.filetype == FilesystemRepresentation::FileType::directory || !tried.insert(file.url).second)
                    continue;
                movedAny = true;
                if (std::optional<Renamed> renamed = move(file, toCloud))
                    outcome.renamed.push_back(std::move(*renamed));
            }
        }
        // A file written into the source meanwhile would be left there unlisted.
        if ((listed && !movedAny) || !sourceRoot)
            break;
        listing = hooks_.list ? hooks_.list(*sourceRoot) : DocumentTracker::enumerateLocalFiles(*sourceRoot);
        listed = true;
    }

    if (listed) {
        for (const char* folder : movedFolders) {
            for (const FilesystemRepresentation& file : items(listing, folder))
                outcome.stayed += file.filetype == FilesystemRepresentation::FileType::file ? 1 : 0;
        }
    }
    if (outcome.stayed > 0)
        platform::Console::printLine(std::to_string(outcome.stayed) + (outcome.stayed == 1 ? " file" : " files") +
                                     " could not be moved and stayed in " + urlText(*sourceRoot));
    return outcome;
}

void DocumentTrackerMigration::moveToCloud(const FilesystemRepresentation& file) const
{
    move(file, true);
}

void DocumentTrackerMigration::moveToLocal(const FilesystemRepresentation& file) const
{
    move(file, false);
}

void DocumentTrackerMigration::prepareDestination(const fs::path& destination)
{
    struct stat status { };
    const fs::path entry = destination.filename().empty() ? destination.parent_path() : destination;
    const bool exists = ::lstat(entry.c_str(), &status) == 0;
    const bool denotesFolder = destination.filename().empty() || (exists && S_ISDIR(status.st_mode));
    std::error_code ignored;
    fs::create_directories(denotesFolder ? entry : destination.parent_path(), ignored);
}

void DocumentTrackerMigration::step(Step reached) const
{
    if (hooks_.step)
        hooks_.step(reached);
}

std::optional<DocumentTrackerMigration::Renamed> DocumentTrackerMigration::move(const FilesystemRepresentation& file,
                                                                                bool toCloud) const
{
    const std::optional<fs::path>& destinationRoot = toCloud ? cloudRoot_ : localRoot_;
    const std::optional<fs::path>& sourceRoot = toCloud ? localRoot_ : cloudRoot_;
    if (!destinationRoot) {
        if (toCloud)
            platform::Console::printLine("Returning because no iCloud URL");
        return std::nullopt;
    }
    const bool isFolder = file.filetype == FilesystemRepresentation::FileType::directory;
    const std::string source = urlText(file.url);
    auto fail = [&](const std::string& error) {
        if (toCloud)
            platform::Console::printLine("Error moving to cloud (original URL: " + source + "): " + error);
        else
            platform::Console::printLine("Error (original: " + source + ": " + error);
    };

    // The list was taken earlier: the file may have gone or been replaced by
    // a link since.
    if (!isFolder) {
        struct stat status { };
        std::string reason;
        if (!sourceRoot || !file.url.is_absolute() || !resolvesInside(file.url.parent_path(), *sourceRoot))
            reason = "not inside the store";
        else if (::lstat(file.url.c_str(), &status) != 0)
            reason = std::strerror(errno);
        else if (!S_ISREG(status.st_mode))
            reason = "not a regular file";
        if (!reason.empty()) {
            platform::Console::printLine("Not moving " + source + ": " + reason);
            return std::nullopt;
        }
        step(Step::sourceChecked);
    }

    if (toCloud)
        platform::Console::printLine("iCloud baseURL: " + urlText(*destinationRoot));
    std::string joined;
    bool plainNames = isEntryName(file.filename);
    for (const std::string& folder : file.subdirectories) {
        plainNames = plainNames && isEntryName(folder);
        joined += (joined.empty() ? "" : "/") + folder;
    }
    fs::path destination = *destinationRoot / joined / file.filename;
    if (isFolder)
        destination /= "";
    // Checked before anything is made: a linked folder at the destination
    // would take the file, and the folders made for it, outside the store.
    if (!plainNames || !resolvesInside(destination.parent_path(), *destinationRoot)) {
        fail("The destination is outside the store: " + urlText(destination));
        return std::nullopt;
    }

    prepareDestination(destination);
    platform::Console::printLine("Going to move " + source + " to " + urlText(destination) +
                                 (toCloud ? "  local->iCloud" : " iCloud->Local"));
    if (isFolder)
        return std::nullopt;

    // Never over what is there: the next free name instead, both stay.
    fs::path target = destination;
    int error = 0;
    for (;;) {
        std::error_code renameError;
        if (hooks_.rename)
            error = hooks_.rename(file.url, target);
        else
            error = StorageFiles::moveWithoutReplacing(file.url, target, renameError) ? 0 : renameError.value();
        if (error != EEXIST)
            break;
        target = target.parent_path() / MetronomeFileSystemInterface::duplicateFileName(target.filename().string());
    }
    if (error == 0)
        step(Step::renamedIntoPlace);
    else if (error == EXDEV)
        error = copyAcross(file.url, target);
    if (error != 0) {
        fail(error == changedWhileCopied ? "it changed while it was copied (still being written?); it stays here"
                                         : std::strerror(error));
        return std::nullopt;
    }
    if (target != destination)
        platform::Console::printLine("Kept the item already at " + urlText(destination) + "; the moved file is " +
                                     urlText(target));
    platform::Console::printLine("Moved file " + source + " to " + urlText(target));
    if (target == destination)
        return std::nullopt;
    return Renamed{destination.lexically_relative(*destinationRoot), target.lexically_relative(*destinationRoot)};
}

int DocumentTrackerMigration::copyAcross(const fs::path& from, fs::path& to) const
{
    // Non-blocking, so a FIFO put in the file's place is never waited on.
    platform::FileDescriptor source{::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (source.get() < 0)
        return errno;
    struct stat status { };
    if (::fstat(source.get(), &status) != 0)
        return errno;
    if (!S_ISREG(status.st_mode))
        return EINVAL;
    const int flags = ::fcntl(source.get(), F_GETFL);
    if (flags >= 0)
        ::fcntl(source.get(), F_SETFL, flags & ~O_NONBLOCK);

    // Named as the library's write temporaries: hidden from every listing, and
    // one left by a killed process is swept when the folder is next written.
    const fs::path folder = to.parent_path();
    StorageFiles::removeStaleTemporariesOnce(folder);

    // Another program may still be writing the source (a sync client's
    // download): a copy is only good when the source did not change while it
    // was made, and the source only goes when it has not changed since.
    constexpr int copies = 3;
    for (int attempt = 0; attempt < copies; ++attempt) {
        std::string temporary = (folder / (std::string(StorageFiles::temporaryPrefix) + "XXXXXX")).string();
        platform::FileDescriptor copy{::mkostemp(temporary.data(), O_CLOEXEC)};
        if (copy.get() < 0)
            return errno;
        step(Step::temporaryCreated);
        auto abandon = [&temporary](int error) {
            ::unlink(temporary.c_str());
            return error;
        };

        if (::lseek(source.get(), 0, SEEK_SET) != 0)
            return abandon(errno);
        std::vector<char> buffer(1 << 16);
        for (;;) {
            const ssize_t count = ::read(source.get(), buffer.data(), buffer.size());
            if (count < 0) {
                if (errno == EINTR)
                    continue;
                return abandon(errno);
            }
            if (count == 0)
                break;
            if (!FileSystemGuards::writeAll(copy.get(), buffer.data(), static_cast<std::size_t>(count)))
                return abandon(errno);
        }
        step(Step::temporaryWritten);
        ::fchmod(copy.get(), status.st_mode & 0777);
        if (::fsync(copy.get()) != 0)
            return abandon(errno);
        step(Step::temporarySynced);
        struct stat copied { };
        if (::fstat(copy.get(), &copied) != 0)
            return abandon(errno);
        if (copy.close() != 0)
            return abandon(errno);
        struct stat after { };
        if (::fstat(source.get(), &after) != 0)
            return abandon(errno);
        if (!unchanged(status, after)) {
            ::unlink(temporary.c_str());
            status = after;
            continue;
        }

        for (;;) {
            std::error_code renameError;
            if (StorageFiles::moveWithoutReplacing(temporary, to, renameError))
                break;
            if (renameError.value() != EEXIST)
                return abandon(renameError.value());
            to = to.parent_path() / MetronomeFileSystemInterface::duplicateFileName(to.filename().string());
        }
        step(Step::renamedIntoPlace);

        // Until the folder is on disk the new name may be lost: the source stays.
        platform::FileDescriptor directory{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
        if (directory.get() < 0 || ::fsync(directory.get()) != 0)
            return errno;
        step(Step::folderSynced);

        // Only the file that was copied goes; one put in its place meanwhile stays.
        struct stat now { };
        if (::lstat(from.c_str(), &now) != 0 || now.st_dev != status.st_dev || now.st_ino != status.st_ino)
            return 0;
        if (!unchanged(status, now)) {
            // Our copy is out of date: it goes (only if it is still ours) and the source is copied again.
            struct stat placed { };
            if (::lstat(to.c_str(), &placed) == 0 && placed.st_dev == copied.st_dev && placed.st_ino == copied.st_ino)
                ::unlink(to.c_str());
            status = now;
            continue;
        }
        if (::unlink(from.c_str()) != 0)
            return errno;
        step(Step::sourceRemoved);
        return 0;
    }
    return changedWhileCopied;
}

// ---- The tracker's side ----

void DocumentTracker::migrateDocuments(std::function<void(const DocumentTrackerMigration::Outcome&)> finished)
{
    // The cloud folder may have come or gone since start-up.
    iCloudDriveURL_ = iCloudDocumentsURL();
    const bool fromCloud = documentsInICloud_.get();
    platform::Console::printLine(fromCloud ? "MOVING DOCUMENTS FROM CLOUD" : "MOVING DOCUMENTS TO CLOUD");
    std::vector<FilesystemRepresentation> files = fromCloud ? cloudFiles_ : localFiles_;
    DocumentTrackerMigration migration = this->migration();
    // One after the other: two at once could each see the other's half-done moves.
    DocumentTrackerMigration::queue().async(
        [migration = std::move(migration), files = std::move(files), fromCloud, finished = std::move(finished)] {
            DocumentTrackerMigration::Outcome outcome = migration.moveFiles(files, !fromCloud);
            if (finished)
                platform::DispatchQueue::main().async([finished, outcome = std::move(outcome)] { finished(outcome); });
        });
}

void DocumentTracker::moveFiles(const std::vector<FilesystemRepresentation>& files, bool toCloud) const
{
    static_cast<void>(migration().moveFiles(files, toCloud));
}

void DocumentTracker::moveToCloud(const FilesystemRepresentation& file) const
{
    migration().moveToCloud(file);
}

void DocumentTracker::moveToLocal(const FilesystemRepresentation& file) const
{
    migration().moveToLocal(file);
}

void DocumentTracker::waitForMigrations()
{
    DocumentTrackerMigration::queue().waitUntilIdle();
}

bool DocumentTracker::waitForMigrations(std::chrono::steady_clock::time_point deadline)
{
    return DocumentTrackerMigration::queue().waitUntilIdle(deadline);
}

DocumentTrackerMigration DocumentTracker::migration() const
{
    return DocumentTrackerMigration(localUserDocumentsDirectory(), iCloudDriveURL_);
}

} // namespace tactivo
