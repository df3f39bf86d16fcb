/*
 * Walks a folder tree depth first. walk checks the root and starts a recursive helper at depth
 * zero. Each call lists one folder, hands folders and regular files to the visitor and recurses
 * one level deeper. A listing error is printed and ends only that folder.
 */
#include "app/effects/DocumentTrackerFolderWalk.h"

#include "core/storage/StorageFiles.h"
#include "platform/foundation/Console.h"

#include <string>
#include <system_error>

namespace tactivo {

namespace fs = std::filesystem;

namespace {

void report(const std::error_code& error, const fs::path& url)
{
    platform::Console::print(error.message(), StorageFiles::fileURLString(url));
}

void walkFolder(const fs::path& folder, const DocumentTrackerFolderWalk::Visit& visit,
                DocumentTrackerFolderWalk::Sweep sweep, int depth)
{
    // The sweep runs before the folder is opened, so temporaries it removes never reach the
    // listing.
    if (sweep == DocumentTrackerFolderWalk::Sweep::eachFolderFirst)
        StorageFiles::removeStaleTemporariesOnce(folder);
    std::error_code error;
    fs::directory_iterator it(folder, error);
    // An unreadable folder ends only its own listing, and the caller's loop goes on with its
    // siblings.
    if (error) {
        report(error, folder);
        return;
    }
    const fs::directory_iterator end;
    for (; it != end; it.increment(error)) {
        if (error)
            break;
        const fs::path url = it->path();
        if (DocumentTrackerFolderWalk::isHiddenName(url))
            continue;
        std::error_code statusError;
        // This takes the entry's own status, so a link counts as neither a folder nor a regular
        // file and is passed over.
        const fs::file_status status = it->symlink_status(statusError);
        if (statusError) {
            // Gone since the folder was read (moved or removed meanwhile): nothing to report.
            if (statusError != std::errc::no_such_file_or_directory)
                report(statusError, url);
            continue;
        }
        if (fs::is_directory(status)) {
            visit(url, true);
            // Folders directly in the root are entered at depth 1. One found at depth 31 gives 32,
            // which is not below maximumDepth, so it is visited but not entered.
            if (depth + 1 < DocumentTrackerFolderWalk::maximumDepth)
                walkFolder(url, visit, sweep, depth + 1);
            else
                platform::Console::print("Folder too deep to list", StorageFiles::fileURLString(url));
        } else if (fs::is_regular_file(status)) {
            visit(url, false);
        }
    }
    if (error)
        report(error, folder);
}

} // namespace

bool DocumentTrackerFolderWalk::isHiddenName(const fs::path& url)
{
    const std::string name = url.filename().string();
    return name.empty() || name.front() == '.';
}

bool DocumentTrackerFolderWalk::walk(const fs::path& root, const Visit& visit, Sweep sweep)
{
    std::error_code error;
    // With the error code, a missing root gives false instead of throwing. A link to a folder does
    // not count as a folder here.
    if (!fs::is_directory(fs::symlink_status(root, error)))
        return false;
    walkFolder(root, visit, sweep, 0);
    return true;
}

} // namespace tactivo
