#pragma once

#include "app/store/FilesystemRepresentation.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tactivo {

namespace platform {
class DispatchQueue;
}

// The move of stored files from one store to the other, with both roots fixed
// when it is made, so it runs on any thread without reading the tracker. A file
// is always complete in at least one store: it is renamed to the destination,
// or, across file systems, copied to a hidden temporary file beside it,
// flushed, renamed into place and the folder flushed before the source goes;
// a source that changed while it was copied is copied again, or left where it
// is. Nothing is ever replaced: an incoming file whose name is taken takes the
// library's next duplicate name ("Groove (2).metronome"). Nothing is read or
// written outside the two roots, no link is followed and no folder is ever
// removed.
class DocumentTrackerMigration {
public:
    // The points a move passes, in order (the copy steps only across file systems).
    enum class Step {
        sourceChecked,
        temporaryCreated,
        temporaryWritten,
        temporarySynced,
        renamedIntoPlace,
        folderSynced,
        sourceRemoved
    };
    // rename(2): 0, or the errno it failed with.
    using Rename = std::function<int(const std::filesystem::path& from, const std::filesystem::path& to)>;
    struct Hooks {
        // The first attempt of a move; rename(2) when absent.
        Rename rename;
        // Called after each step of a file's move.
        std::function<void(Step)> step;
        // Lists a store again once the listed files have moved;
        // DocumentTracker::enumerateLocalFiles when absent.
        std::function<std::vector<FilesystemRepresentation>(const std::filesystem::path& root)> list;
    };
    // A moved file that took another name, as its name was taken: both
    // relative to the destination store ("sounds/Click.wav").
    struct Renamed {
        std::filesystem::path wanted;
        std::filesystem::path taken;
    };
    // What a whole move left behind.
    struct Outcome {
        // Files of the moved folders still in the source store afterwards.
        std::size_t stayed = 0;
        // In the order moved.
        std::vector<Renamed> renamed;
    };

    DocumentTrackerMigration(std::optional<std::filesystem::path> localRoot,
                             std::optional<std::filesystem::path> cloudRoot, Hooks hooks = {});

    // The files of "metronomes", "sounds", "playlists" and "presets", in that
    // order, one after the other; folders are not moved as such. Then the
    // source store is listed again and the files that came meanwhile are
    // moved, until a listing shows none.
    Outcome moveFiles(const std::vector<FilesystemRepresentation>& files, bool toCloud) const;
    // The records whose first sub-directory is `topFolder`, in list order.
    static std::vector<FilesystemRepresentation> items(const std::vector<FilesystemRepresentation>& files,
                                                       std::string_view topFolder);
    void moveToCloud(const FilesystemRepresentation& file) const;
    void moveToLocal(const FilesystemRepresentation& file) const;
    // Creates the destination's folder (the destination itself when it ends
    // with a separator or a folder stands there). Removes nothing.
    static void prepareDestination(const std::filesystem::path& destination);

    // Every migration runs here, one after the other.
    static platform::DispatchQueue& queue();

private:
    // The new name, when the file took one.
    std::optional<Renamed> move(const FilesystemRepresentation& file, bool toCloud) const;
    void step(Step reached) const;
    // 0 or an errno; `to` becomes the name the file took.
    int copyAcross(const std::filesystem::path& from, std::filesystem::path& to) const;

    std::optional<std::filesystem::path> localRoot_;
    std::optional<std::filesystem::path> cloudRoot_;
    Hooks hooks_;
};

} // namespace tactivo
