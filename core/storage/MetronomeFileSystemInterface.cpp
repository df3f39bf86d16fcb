// The directory layout: folder names, store roots and folder and sound look-ups.
#include "core/storage/MetronomeFileSystemInterface.h"

#include "core/model/MetronomeItem.h"
#include "core/storage/StorageFiles.h"
#include "core/storage/StoreFolders.h"
#include "core/storage/StoreRoots.h"

namespace tactivo {

namespace fs = std::filesystem;

std::string_view MetronomeFileSystemInterface::rawValue(Directory directory)
{
    switch (directory) {
    case Directory::metronomes:
        return "metronomes";
    case Directory::presets:
        return "presets";
    case Directory::playlists:
        return "playlists";
    case Directory::sounds:
        return "sounds";
    case Directory::exports:
        return "exports";
    case Directory::imports:
        return "imports";
    case Directory::caches:
        return "caches";
    }
    // Reached only for a value outside the enumerators; answers an empty view.
    return {};
}

std::optional<Directory> MetronomeFileSystemInterface::directoryFromRawValue(std::string_view rawValue)
{
    // Linear scan over the seven folders: "presets" gives Directory::presets, while "Presets" or
    // unknown text gives nullopt.
    for (Directory directory : {Directory::metronomes, Directory::presets, Directory::playlists, Directory::sounds,
                                Directory::exports, Directory::imports, Directory::caches}) {
        if (MetronomeFileSystemInterface::rawValue(directory) == rawValue)
            return directory;
    }
    return std::nullopt;
}

Directory MetronomeFileSystemInterface::directory(MetronomeItemType type)
{
    // Subdivisions are stored in the presets folder, not a folder named after them.
    switch (type.value()) {
    case MetronomeItemType::metronome:
        return Directory::metronomes;
    case MetronomeItemType::subdivision:
        return Directory::presets;
    case MetronomeItemType::playlist:
        return Directory::playlists;
    }
    // Any other kind value falls back to the metronomes folder.
    return Directory::metronomes;
}

Directory MetronomeFileSystemInterface::directory(const MetronomeItem& item)
{
    return directory(item.itemType());
}

// A free function that passes the local root straight through from StoreRoots.
std::optional<fs::path> localUserDocumentsDirectory()
{
    return StoreRoots::localRoot();
}

std::optional<fs::path> MetronomeFileSystemInterface::iCloudDriveURL()
{
    return StoreRoots::cloudRoot();
}

std::optional<fs::path> MetronomeFileSystemInterface::urlForDirectory(Directory directory, bool inCloud,
                                                                      const std::optional<std::string>& subdirectory,
                                                                      bool create)
{
    // Only the path is returned; isFallback is dropped, so callers here cannot tell when the store
    // root stood in.
    std::optional<StoreFolders::Location> location = StoreFolders::locate(directory, inCloud, subdirectory, create);
    if (!location)
        return std::nullopt;
    return location->url;
}

std::optional<fs::path> MetronomeFileSystemInterface::urlForBuiltInSound(std::string_view soundName)
{
    // Names that StorageFiles does not accept as one plain component are refused before any path
    // is built.
    if (!StorageFiles::isPlainPathComponent(soundName))
        return std::nullopt;
    // Example: "Click" is looked up as <resources>/sounds/Click.wav.
    fs::path url = StoreRoots::resourcesRoot() / "sounds" / (std::string(soundName) + ".wav");
    std::error_code error;
    // With an error code, a missing file, a folder or a failed check each answer nullopt instead
    // of throwing.
    if (!fs::is_regular_file(url, error))
        return std::nullopt;
    return url;
}

std::optional<fs::path> MetronomeFileSystemInterface::urlForCustomSound(std::string_view soundName, bool inCloud)
{
    if (!StorageFiles::isPlainPathComponent(soundName))
        return std::nullopt;
    // Looking up a custom sound asks with create true, so the sounds folder is made when it is
    // missing.
    std::optional<fs::path> folder = urlForDirectory(Directory::sounds, inCloud, std::nullopt, true);
    if (!folder)
        return std::nullopt;
    fs::path url = *folder / std::string(soundName);
    // Unlike built-in sounds, presence here is tested with StorageFiles::entryExists.
    if (!StorageFiles::entryExists(url))
        return std::nullopt;
    return url;
}

} // namespace tactivo
