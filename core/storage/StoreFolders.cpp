/*
 * Finds store folders, lists one folder and gives helpers for hidden names and name order. locate
 * asks storeRoot for a root: the caches root as it is, or the cloud store when asked for and
 * present, else the local documents. It then joins the directory's raw name and an optional
 * subdirectory, which must be one plain name and, if it is a link, must lead right below the top
 * folder. When asked to create, it makes a missing folder; if that fails, it answers the root as a
 * fallback together with the error text.
 */
#include "core/storage/StoreFolders.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "core/storage/MetronomeFileSystemInterface.h"
#include "core/storage/StorageFiles.h"
#include "core/storage/StoreRoots.h"
#include "platform/foundation/Console.h"

namespace tactivo {

namespace fs = std::filesystem;

std::optional<fs::path> StoreFolders::storeRoot(Directory directory, bool inCloud)
{
    if (directory == Directory::caches)
        return StoreRoots::cachesRoot();
    // An absent cloud store falls through to the local documents without any error.
    if (inCloud) {
        if (std::optional<fs::path> cloud = MetronomeFileSystemInterface::iCloudDriveURL())
            return cloud;
    }
    return localUserDocumentsDirectory();
}

std::optional<StoreFolders::Location> StoreFolders::locate(Directory directory, bool inCloud,
                                                           const std::optional<std::string>& subdirectory, bool create)
{
    std::optional<fs::path> root = storeRoot(directory, inCloud);
    // A missing root cannot be recovered from, so the process aborts; nullopt stays reserved for a
    // rejected subdirectory below.
    if (!root) {
        std::fprintf(stderr, "Could not create URL for specified directory! %s \n",
                     std::string(MetronomeFileSystemInterface::rawValue(directory)).c_str());
        std::abort();
    }
    // The caches root is answered as it is: no directory name or subdirectory is joined to it.
    if (directory == Directory::caches)
        return Location{*root};

    const fs::path topFolder = *root / MetronomeFileSystemInterface::rawValue(directory);
    fs::path folder = topFolder;
    if (subdirectory) {
        if (!StorageFiles::isPlainPathComponent(*subdirectory))
            return std::nullopt;
        folder /= *subdirectory;
        // A sub-folder that is a link must still lead to a folder right below.
        std::error_code error;
        // Both sides are made canonical, so a link "Setlists" pointing to "../Other/Setlists"
        // resolves under a different parent and is refused.
        if (fs::is_symlink(fs::symlink_status(folder, error)) &&
            fs::weakly_canonical(folder, error).parent_path() != fs::weakly_canonical(topFolder, error))
            return std::nullopt;
    }
    // Anything already at the path, or a look-up with create false, answers the joined path
    // without touching the disk.
    if (StorageFiles::entryExists(folder) || !create)
        return Location{folder};
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        platform::Console::printLine(error.message());
        // The fallback is the store root itself, not the top folder, and it is marked so callers
        // only read or add there.
        return Location{*root, true, error.message()};
    }
    return Location{folder};
}

std::optional<std::vector<fs::path>> StoreFolders::contents(const fs::path& folder, std::error_code& error)
{
    std::vector<fs::path> contents;
    fs::directory_iterator iterator(folder, error);
    if (error)
        return std::nullopt;
    // An error from increment can end the loop at once, so the error is also checked after the
    // loop.
    for (; iterator != fs::directory_iterator(); iterator.increment(error)) {
        if (error)
            return std::nullopt;
        contents.push_back(iterator->path());
    }
    if (error)
        return std::nullopt;
    // Directory iteration order is unspecified; sorting makes listings repeatable.
    std::sort(contents.begin(), contents.end());
    return contents;
}

bool StoreFolders::isHiddenName(const fs::path& url)
{
    const std::string name = url.filename().string();
    // Only a leading dot counts; an empty file name (a path ending in a separator) is not hidden.
    return !name.empty() && name.front() == '.';
}

std::string StoreFolders::canonicalForm(const std::string& text)
{
    UErrorCode status = U_ZERO_ERROR;
    // On any ICU failure the text comes back unchanged, so ordering falls back to its raw bytes.
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return text;
    // For example, "e" followed by a combining acute accent becomes the single precomposed "é", so
    // both spellings compare equal.
    icu::UnicodeString normalized = nfc->normalize(icu::UnicodeString::fromUTF8(text), status);
    if (U_FAILURE(status))
        return text;
    std::string result;
    normalized.toUTF8String(result);
    return result;
}

} // namespace tactivo
