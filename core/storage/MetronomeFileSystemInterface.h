#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/MetronomeItemType.h"
#include "core/storage/DecodeError.h"
#include "core/storage/Directory.h"

namespace tactivo {

class FileSystemItem;
class Metronome;
class MetronomeItem;
class Playlist;
class Subdivision;

// The stored library: the local store (app-group container) and the cloud
// store ("Documents" of the cloud container), their folders, item files,
// library operations, sounds and exports. Class-level operations only; the
// roots come from StoreRoots. The operations are defined by concern in
// MetronomeFileSystemInterface.cpp (layout), MetronomeFileSystemItemFiles.cpp,
// MetronomeFileSystemLibrary.cpp and MetronomeFileSystemSounds.cpp.
class MetronomeFileSystemInterface {
public:
    MetronomeFileSystemInterface() = delete;

    // Top-level folders of a store; `caches` stands for the caches folder itself.
    using Directory = tactivo::Directory;
    // What the item-file readers throw, with the URL that was asked for.
    using DecodeError = tactivo::DecodeError;

    static std::string_view rawValue(Directory directory);
    // Exact, case-sensitive match of a raw value.
    static std::optional<Directory> directoryFromRawValue(std::string_view rawValue);
    // The folder of an item kind, and of an item.
    static Directory directory(MetronomeItemType type);
    static Directory directory(const MetronomeItem& item);

    static constexpr std::string_view groupContainerId = "group.com.quorbel.tactivo";

    // ---- Directory layout ----

    // The cloud store root, absent when no cloud folder is set up.
    static std::optional<std::filesystem::path> iCloudDriveURL();
    // The folder for `directory` in the chosen store (the local store when the
    // cloud store is missing), created when `create` and missing. Absent when
    // `subdirectory` is not one plain name inside the folder. The program stops
    // when there is no store root at all.
    static std::optional<std::filesystem::path>
    urlForDirectory(Directory directory, bool inCloud, const std::optional<std::string>& subdirectory, bool create);
    // "<resources>/sounds/<soundName>.wav" when that file exists.
    static std::optional<std::filesystem::path> urlForBuiltInSound(std::string_view soundName);
    // A user sound (name with extension) in the sounds folder, when present.
    static std::optional<std::filesystem::path> urlForCustomSound(std::string_view soundName, bool inCloud);

    // ---- Item-file writing ----

    // Queues the write of a file entry's item (creating its folders now), or
    // creates a folder entry's folder at once. Each completed write posts
    // "fileWritten". When the entry's folder could not be made and the store
    // root stands in for it, only a new file is written there, never one replaced.
    static void storeItem(const FileSystemItem& item);
    static void storeItem(const FileSystemItem& item, const std::filesystem::path& toURL);
    // As storeItem; `completion` is told on the writer's thread once the write
    // is over: absent when the file was written, else why it was not. Not
    // told when there is nothing to write (a folder entry, no item).
    using StoreCompletion = std::function<void(const std::optional<std::string>& failure)>;
    static void storeItem(const FileSystemItem& item, StoreCompletion completion);
    // Once the writes queued so far are over, tells `then` on the writer's
    // thread whether the entry's file stands whole with its item: holds the
    // very bytes storing the item writes.
    static void whenStored(const FileSystemItem& item, std::function<void(bool stored)> then);
    // As storeItem, but an existing file is never replaced (used by the migration).
    static void storeItemIfAbsent(const FileSystemItem& item);
    // The XML property-list bytes of the item file.
    static std::optional<std::string> dataForItem(const MetronomeItem& item);
    // Blocks until every write queued so far has finished.
    static void waitForPendingWrites();

    // ---- Item-file reading: throw DecodeError ----

    static Metronome convertFileToMetronome(const std::filesystem::path& fromURL);
    static Subdivision convertFileToSubdivision(const std::filesystem::path& fromURL);
    static Playlist convertFileToPlaylist(const std::filesystem::path& fromURL);
    // A file whose root is an array of metronomes.
    static std::vector<Metronome> convertFileToMetronomePackage(const std::filesystem::path& fromURL);

    // ---- Library operations ----

    // Saved metronomes and folders of the metronomes folder, every level,
    // sorted by stored name; empty when the folder cannot be listed.
    static std::vector<FileSystemItem> fileSystem_savedMetronomes(bool inCloud);
    // For playlists that name their metronomes only: the sub-folder of the
    // first saved entry of the local store with that name (absent inside: top
    // level), or nullopt when there is none. Fits Playlist::SongLookup.
    static std::optional<std::optional<std::string>> savedMetronomeSubdirectory(const std::string& songName);
    static bool itemExists(const FileSystemItem& item);
    static bool itemExistsNamed(std::string_view name, MetronomeItemType type, bool inCloud);
    // Acts only on the entry's exact location: nothing when its folder could
    // not be made and the look-up fell back to the store root.
    static void deleteItem(const FileSystemItem& item);
    // Moves the first entry to where the second would live; never replaces.
    // Like deleteItem, never from or to a fallback location.
    static void renameDirectory(const FileSystemItem& originalItem, const FileSystemItem& newItem);
    // Stores a copy under the first free name "Name (2)", "Name (3)", ...;
    // `completion` is told as storeItem's is.
    static void duplicateItem(const FileSystemItem& item, StoreCompletion completion = nullptr);
    // The next name in that sequence.
    static std::string duplicateName(std::string_view name);
    // The next name a file takes when `filename` is taken: the duplicate name
    // of the part before the extension ("Groove (2).metronome").
    static std::string duplicateFileName(std::string_view filename);

    // ---- Sounds and exports ----

    static std::vector<std::string> customSounds(bool inCloud);
    // Copies a sound into the sounds folder under its own name; throws
    // std::filesystem::filesystem_error, also when that name exists.
    static void copySample(const std::filesystem::path& fromURL, bool inCloud);
    static std::optional<std::filesystem::path> urlForExport();
    // The first free name: "Tactivo MIDI.mid", then "Tactivo MIDI (2).mid", ...
    static std::optional<std::filesystem::path> urlForMIDIExport();
    // The first free name of the minute: "Tactivo Export <date>.m4a", then
    // "Tactivo Export <date> (2).m4a", ...
    static std::optional<std::filesystem::path> urlForCompressedExport();
    // Removes nothing: an export already there is never replaced.
    static void removeOldCompressedFile();
    // "Tactivo Export 2026-12-10 0905 PM" for now, in the user's locale and zone.
    static std::string compressedExportFileName();
    static std::string compressedExportFileName(std::chrono::system_clock::time_point date, const char* locale,
                                                std::string_view timeZone);
    // Removes a file or a folder with all it holds; failures print one line.
    static void removeFileIfExists(const std::filesystem::path& url);
};

// The local store root; absent when the app-group container is unavailable.
std::optional<std::filesystem::path> localUserDocumentsDirectory();

} // namespace tactivo
