#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/MetronomeItemType.h"

namespace tactivo {

class FileSystemItem;
class Metronome;
class MetronomeItem;
class Playlist;
class Subdivision;

// The stored library: the local store (app-group container) and the cloud
// store ("Documents" of the cloud container), their folders, item files,
// library operations, sounds and exports. Class-level operations only.
class MetronomeFileSystemInterface {
public:
    MetronomeFileSystemInterface() = delete;

    // Top-level folders of a store; `caches` stands for the caches folder itself.
    enum class Directory { metronomes, presets, playlists, sounds, exports, imports, caches };

    static std::string_view rawValue(Directory directory);
    // Exact, case-sensitive match of a raw value.
    static std::optional<Directory> directoryFromRawValue(std::string_view rawValue);
    // The folder of an item kind, and of an item.
    static Directory directory(MetronomeItemType type);
    static Directory directory(const MetronomeItem& item);

    // What the item-file readers throw, with the URL that was asked for.
    class DecodeError : public std::exception {
    public:
        enum class Kind { badData, noData, noFile };

        static DecodeError badData(std::filesystem::path url) { return {Kind::badData, std::move(url)}; }
        static DecodeError noData(std::filesystem::path url) { return {Kind::noData, std::move(url)}; }
        static DecodeError noFile(std::filesystem::path url) { return {Kind::noFile, std::move(url)}; }

        Kind kind() const { return kind_; }
        const std::filesystem::path& url() const { return url_; }
        const char* what() const noexcept override { return description_.c_str(); }

    private:
        DecodeError(Kind kind, std::filesystem::path url);

        Kind kind_;
        std::filesystem::path url_;
        std::string description_;
    };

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
    // "fileWritten".
    static void storeItem(const FileSystemItem& item);
    static void storeItem(const FileSystemItem& item, const std::filesystem::path& toURL);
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
    static void deleteItem(const FileSystemItem& item);
    // Moves the first entry to where the second would live; never replaces.
    static void renameDirectory(const FileSystemItem& originalItem, const FileSystemItem& newItem);
    // Stores a copy under the first free name "Name (2)", "Name (3)", ...
    static void duplicateItem(const FileSystemItem& item);
    // The next name in that sequence.
    static std::string duplicateName(std::string_view name);

    // ---- Sounds and exports ----

    static std::vector<std::string> customSounds(bool inCloud);
    // Copies a sound into the sounds folder under its own name; throws
    // std::filesystem::filesystem_error, also when that name exists.
    static void copySample(const std::filesystem::path& fromURL, bool inCloud);
    static std::optional<std::filesystem::path> urlForExport();
    static std::optional<std::filesystem::path> urlForMIDIExport();
    static std::optional<std::filesystem::path> urlForCompressedExport();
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
