#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "core/storage/Directory.h"

namespace tactivo {

// Folder work that the library's operations share: where a store folder is,
// and whether the look-up fell back to the store root; one folder's contents;
// which names are hidden; the order of stored names.
class StoreFolders {
public:
    StoreFolders() = delete;

    struct Location {
        std::filesystem::path url;
        // The folder could not be made and the store root stands in for it:
        // fine to read from or to add a new file to, never to remove or replace in.
        bool isFallback = false;
        // With a fallback: why the folder could not be made.
        std::string failure{};
    };

    // The store root for `directory` and the cloud flag: the caches folder for
    // `caches`, the cloud store when wanted and present, else the local store.
    static std::optional<std::filesystem::path> storeRoot(Directory directory, bool inCloud);

    // What MetronomeFileSystemInterface::urlForDirectory answers, with the
    // fallback told apart.
    static std::optional<Location> locate(Directory directory, bool inCloud,
                                          const std::optional<std::string>& subdirectory, bool create);

    // One folder's direct contents, sorted by name so that equal stored names
    // keep a stable order; absent with the error when it cannot be read.
    static std::optional<std::vector<std::filesystem::path>> contents(const std::filesystem::path& folder,
                                                                      std::error_code& error);

    static bool isHiddenName(const std::filesystem::path& url);

    // Plain string order: canonical (NFC) form compared by Unicode scalar
    // values, which for UTF-8 is byte order.
    static std::string canonicalForm(const std::string& text);
};

} // namespace tactivo
