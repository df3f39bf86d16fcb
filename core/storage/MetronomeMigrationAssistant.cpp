/*
 * Copies data from the legacy settings store into item files. Saved metronomes, subdivision
 * presets and playlists are each converted from their stored dictionaries and stored through
 * storeItemIfAbsent. Three settings are then copied to the app-group store. The package helpers
 * read ".metronome" files through ItemFileReader and MetronomePackage::decode. The standard
 * store's lists and settings are only read here, never changed.
 */
#include "core/storage/MetronomeMigrationAssistant.h"

#include <algorithm>
#include <memory>

#include "core/model/Metronome.h"
#include "core/model/Playlist.h"
#include "core/model/Subdivision.h"
#include "core/storage/FileSystemItem.h"
#include "core/storage/ItemFileReader.h"
#include "core/storage/MetronomeFileSystemInterface.h"
#include "core/storage/MetronomePackage.h"
#include "core/storage/MetronomePlistKeys.h"
#include "core/storage/MetronomeUserDefaultsInterface.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/UserDefaults.h"

namespace tactivo {

using platform::PropertyList;

namespace {

std::string_view plistKey(MetronomePlistKeys::Value value)
{
    return MetronomePlistKeys(value).rawValue();
}

MetronomePackage readPackage(const std::filesystem::path& url)
{
    return ItemFileReader::read(url, [](const PropertyList& value) { return MetronomePackage::decode(value); });
}

void store(AnyMetronomeItem item, Directory directory, bool inCloud, std::optional<std::string> subdirectory)
{
    MetronomeFileSystemInterface::storeItemIfAbsent(
        FileSystemItem(FileSystemItemType::file(), std::move(item), directory, inCloud, std::move(subdirectory)));
}

} // namespace

// An empty optional, so metronomes that are not built in land at the top level of the metronomes
// folder.
const std::optional<std::string>& MetronomeMigrationAssistant::migrationDirectoryName()
{
    static const std::optional<std::string> name;
    return name;
}

const std::string& MetronomeMigrationAssistant::builtInDirectoryName()
{
    static const std::string name = "Built-in";
    return name;
}

void MetronomeMigrationAssistant::doMigration(const std::vector<std::string>& defaultMetronomeNames, bool inCloud)
{
    using Defaults = MetronomeUserDefaultsInterface;

    // An entry that fails to convert is printed and skipped. One named "Default Metronome" is not
    // migrated at all.
    for (const auto& dictionary : Defaults::legacyList(plistKey(MetronomePlistKeys::savedMetronomes))) {
        std::optional<Metronome> metronome = Defaults::convertDictionaryToMetronome(dictionary);
        if (!metronome) {
            platform::Console::printLine("Couldn't convert");
            platform::Console::printLine(PropertyList(dictionary).description());
            continue;
        }
        if (metronome->metronomeName == "Default Metronome")
            continue;
        const bool builtIn = std::find(defaultMetronomeNames.begin(), defaultMetronomeNames.end(),
                                       metronome->metronomeName) != defaultMetronomeNames.end();
        // Metronomes are stored before playlists. convertDictionaryToPlaylist hands
        // savedMetronomeSubdirectory to Playlist::decode, so that lookup searches a store that
        // already holds them.
        store(std::move(*metronome), Directory::metronomes, inCloud,
              builtIn ? std::optional<std::string>(builtInDirectoryName()) : migrationDirectoryName());
    }

    for (const auto& dictionary : Defaults::legacyList(plistKey(MetronomePlistKeys::presetSubdivisions))) {
        std::optional<Subdivision> preset = Defaults::convertDictionaryToSubdivision(dictionary);
        if (!preset)
            continue;
        // The preset is marked as coming from a preset before it is stored.
        preset->isFromPreset = true;
        store(std::move(*preset), Directory::presets, inCloud, std::nullopt);
    }

    for (const auto& dictionary : Defaults::legacyList(plistKey(MetronomePlistKeys::playlists))) {
        std::optional<Playlist> playlist = Defaults::convertDictionaryToPlaylist(dictionary);
        if (!playlist)
            continue;
        // The name is copied first because the playlist is moved into store on the next line.
        const std::string name = playlist->playlistName;
        store(std::move(*playlist), Directory::playlists, inCloud, std::nullopt);
        platform::Console::printLine("Saved playlist: " + name);
    }

    std::shared_ptr<platform::UserDefaults> standard = platform::UserDefaults::standard();
    std::shared_ptr<platform::UserDefaults> suite = Defaults::appGroupDefaults();
    // A setting is copied only when the standard store has it and the app-group store exists. The
    // standard store keeps its own copy.
    for (std::string_view setting : {plistKey(MetronomePlistKeys::currentMetronome), std::string_view("keepScreenOn"),
                                     std::string_view("slidersDoVolume")}) {
        std::optional<PropertyList> value = standard->objectForKey(setting);
        if (value && suite)
            suite->set(setting, std::move(*value));
    }
}

void MetronomeMigrationAssistant::testPackageImport()
{
    // The imports folder is looked up again for each file. A DecodeError leaves that file
    // unreported.
    for (const char* filename : {"Basic Subdivisions 2.metronome", "All Metronomes.metronome"}) {
        std::optional<std::filesystem::path> folder =
            MetronomeFileSystemInterface::urlForDirectory(Directory::imports, false, std::nullopt, true);
        if (!folder)
            continue;
        try {
            MetronomePackage package = readPackage(*folder / filename);
            platform::Console::printLine("Result of import " + std::to_string(package.metronomes.size()) + ":");
            std::string names;
            for (const Metronome& metronome : package.metronomes)
                names += (names.empty() ? "\"" : ", \"") + metronome.metronomeName + "\"";
            // An absent file type prints as "nil".
            platform::Console::printLine("MetronomePackage(fileType: " + package.fileType.value_or("nil") +
                                         ", metronomes: [" + names + "])");
        } catch (const DecodeError&) {
        }
    }
}

// Only DecodeError becomes nullopt; any other exception from reading reaches the caller.
std::optional<std::vector<Metronome>>
MetronomeMigrationAssistant::attemptToReadMetronomePackage(const std::filesystem::path& fromURL)
{
    try {
        return readPackage(fromURL).metronomes;
    } catch (const DecodeError&) {
        return std::nullopt;
    }
}

} // namespace tactivo
