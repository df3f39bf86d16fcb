#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace tactivo {

// File operations of the stored library that must never lose or mix an item,
// and the checks that keep names from outside inside their store folder.
class StorageFiles {
public:
    enum class WriteResult { written, existed, failed };

    // Writes `bytes` to a unique hidden temporary file in the target's own
    // folder, flushes it to disk and renames it over the target, so the target
    // holds either its old or its new content at every moment. With
    // `replaceExisting` false an existing target is left alone (`existed`).
    // On failure the temporary file is removed and `error` says why.
    static WriteResult writeAtomically(const std::filesystem::path& target, std::string_view bytes,
                                       bool replaceExisting, std::string& error);

    enum class ReplaceResult { written, changed, missing, failed };

    // Writes `bytes` over `target` as writeAtomically does, but only over the
    // version that `isExpected` accepts: the target (a regular file of at most
    // `maximumSize` bytes) is read and checked, and then swapped in one step
    // with the new file, which stays only when what came out is the very file
    // checked, unchanged; otherwise what came out is swapped back. So the
    // target holds the version read or the new one at every moment, and a
    // version another program puts in place at any point is never replaced
    // (`changed`, the target left as that program left it). Where the file
    // system cannot swap, the target is taken aside and the new file put where
    // nothing stands, which leaves the target empty for a moment: a kill then
    // leaves the version read in an aside file that the folder's next sweep
    // puts back. Where it offers neither a swap nor a rename that never
    // replaces (no hard links either), nothing is taken aside: the new file
    // goes over the target by a plain rename once the version read is seen
    // standing just before it. `missing` when no file is at the target
    // (nothing is created); `failed` with `error`, also when the target
    // cannot be opened or read (a failing disk): only a version seen is
    // ever called `changed`.
    static ReplaceResult replaceIfUnchanged(const std::filesystem::path& target, std::string_view bytes,
                                            std::uintmax_t maximumSize,
                                            const std::function<bool(std::string_view current)>& isExpected,
                                            std::string& error);

    // Copies the file `from` to `to` through a temporary file in `to`'s
    // folder, so a copy that fails half-way (no room) leaves nothing under
    // `to`. Fails with EEXIST when anything is at `to`; never replaces it.
    static bool copyWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to,
                                     std::error_code& error);

    // rename(2) that fails with EEXIST instead of replacing a file or an
    // empty folder at `to`. Where the file system offers neither renameat2's
    // flag nor hard links, it looks at `to` just before a plain rename.
    static bool moveWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to,
                                     std::error_code& error);

    // Names that come from files anyone can send and from what users type may
    // only name one entry inside the folder they are joined to.
    static bool isPlainPathComponent(std::string_view name);

    // Whether anything (file, folder, dangling link) is at the path.
    static bool entryExists(const std::filesystem::path& path);

    // The file URL text of an absolute path: "file:///a/My%20Groove.metronome".
    static std::string fileURLString(const std::filesystem::path& path);

    // Whether a replacement has the file at `target` taken aside for a
    // moment (where the file system cannot swap): a file taken aside from it
    // stands in its folder under the aside prefix.
    static bool isTakenAside(const std::filesystem::path& target);

    // Prefix of the temporary files; hidden, so listings pass over leftovers.
    static constexpr std::string_view temporaryPrefix = ".SaveItem-";
    // Prefix of the file a replacement takes aside for a moment where the
    // file system cannot swap two files; the unique part is followed by "-"
    // and the target's name (earlier versions wrote no name).
    static constexpr std::string_view asidePrefix = ".SaveItem-aside-";

    // The first time this process uses `folder`, sweeps what processes
    // killed mid-write left there: temporary files of our own naming, plain
    // files of this user untouched for a minute (a write under way in another
    // process is younger), are removed. A file a killed replacement took
    // aside may be the only copy of its item and goes back to its name where
    // nothing stands; where something does, it stays beside it under the next
    // free name ("Gig (2).playlist"), unless what stands holds the same bytes.
    // Nothing else is ever removed but empty aside files once stale; one a
    // save under way holds, and one that tells no name, stay. The work is
    // bounded whatever lies there: what is not settled waits for a later
    // sweep. Later calls for the same folder do nothing; a folder that cannot
    // be read is tried again next time. Writes call it off the main thread;
    // the store's listings call it for each folder before reading it.
    static void removeStaleTemporariesOnce(const std::filesystem::path& folder);
};

} // namespace tactivo
