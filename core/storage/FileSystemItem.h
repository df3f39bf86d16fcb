#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "core/model/Metronome.h"
#include "core/model/Playlist.h"
#include "core/model/Subdivision.h"
#include "core/storage/FileSystemItemType.h"
#include "core/storage/StoreFolders.h"
#include "core/storage/Directory.h"

namespace tactivo {

// Any of the three records that are saved as item files, held by value.
using AnyMetronomeItem = std::variant<Metronome, Subdivision, Playlist>;

// One entry of the stored library: a folder, or a file holding one item.
class FileSystemItem {
public:
    using Directory = tactivo::Directory;

    FileSystemItem(FileSystemItemType type, std::optional<AnyMetronomeItem> metronomeItem,
                   std::optional<Directory> directory, bool inCloud, std::optional<std::string> subdirectory);

    FileSystemItemType type;
    std::optional<AnyMetronomeItem> metronomeItem;

    // Top-level folder of the store; absent: a file lives in its item's own folder.
    const std::optional<Directory>& directory() const { return directory_; }
    bool inCloud() const { return inCloud_; }
    // The sub-folder below `directory` that holds a file entry.
    const std::optional<std::string>& subdirectory() const { return subdirectory_; }

    bool isFile() const { return type.isFile(); }

    // The held item through the common interface; nullptr when there is none.
    const MetronomeItem* item() const;
    MetronomeItem* item();

    // A folder's name, a file's item name, or empty.
    std::string name() const;
    void setName(const std::string& name);
    // "Jazz/Swing" for a file in a sub-folder; a folder's own name for folders.
    std::string nameWithSubdirectory() const;

    // Where the entry lives. For a file entry the folders above it are created.
    // Absent for a folder without `directory`, a file without item, and names
    // that would leave their store folder.
    std::optional<std::filesystem::path> url() const;
    // As `url`, but absent when the entry's folder could not be made and the
    // store root stands in for it: the one location that removing or
    // replacing may act on.
    std::optional<std::filesystem::path> exactURL() const;

    // Where the entry is, and whether the store root stands in for a folder
    // that could not be made.
    using Location = StoreFolders::Location;
    // Both answers of one look-up (folders are made and reported once).
    std::optional<Location> location() const;

    // Items (only when the left side holds one), names, directory and
    // sub-folder; `type` and `inCloud` are not compared.
    friend bool operator==(const FileSystemItem& lhs, const FileSystemItem& rhs);

    // Name, then a marker and the sub-folder: entries equal above hash alike.
    std::size_t hashValue() const;
    // By name, plain text comparison, ascending (lists of stored presets).
    friend bool operator<(const FileSystemItem& lhs, const FileSystemItem& rhs) { return lhs.name() < rhs.name(); }

private:
    std::optional<Directory> directory_;
    bool inCloud_;
    std::optional<std::string> subdirectory_;
};

} // namespace tactivo

template <> struct std::hash<tactivo::FileSystemItem> {
    std::size_t operator()(const tactivo::FileSystemItem& item) const { return item.hashValue(); }
};
