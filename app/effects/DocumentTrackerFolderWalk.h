#pragma once

#include <filesystem>
#include <functional>

namespace tactivo {

// The one way the stores are walked: depth first, each folder before its
// contents, in the order the file system gives. Names starting with "." are
// skipped and their folders not entered (the library's write temporaries and
// the sync client's own files); links are never followed, so a walk never
// leaves its root and a link loop cannot hold it; anything that is neither a
// folder nor a regular file is passed over. An entry whose kind cannot be read
// is reported on the console with its URL and skipped. Folders deeper than
// maximumDepth below the root are visited but not entered: nesting made by
// another program must not hold the walk, its stack or the watches without end.
class DocumentTrackerFolderWalk {
public:
    static constexpr int maximumDepth = 32;

    using Visit = std::function<void(const std::filesystem::path& url, bool isDirectory)>;

    // A listing of the store sweeps each folder (StorageFiles) before it reads
    // it, so what a killed save left aside is listed at once. Off the main
    // thread only.
    enum class Sweep { none, eachFolderFirst };

    // False when the root itself cannot be read (nothing was visited).
    static bool walk(const std::filesystem::path& root, const Visit& visit, Sweep sweep = Sweep::none);

    static bool isHiddenName(const std::filesystem::path& url);
};

} // namespace tactivo
