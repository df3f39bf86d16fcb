/*
 * Tests the migration that moves metronomes, presets and playlists from lists in the standard
 * settings store into files, one file per item, and copies settings into the app-group store. Each
 * test seeds lists with seed and runs migrate, which also waits for the queued file writes. It
 * then checks the files on disk, the write count, the console lines or the stored settings. The
 * last two tests read single metronome package files directly and check what the import check
 * prints.
 */
#include "core/storage/MetronomeMigrationAssistant.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/model/Metronome.h"
#include "core/model/Playlist.h"
#include "core/model/Subdivision.h"
#include "core/storage/FileSystemItem.h"
#include "core/storage/MetronomeUserDefaultsInterface.h"
#include "core/storage/StorageFiles.h"
#include "tests/core/storage/TemporaryStore.h"

namespace tactivo {
namespace {

namespace fs = std::filesystem;
using platform::PropertyList;
using platform::UserDefaults;
using Dictionary = PropertyList::Dictionary;
using Directory = MetronomeFileSystemInterface::Directory;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

// Gives the encoded dictionary of a metronome with this name and tempo, as one element of a
// saved_metronomes list would hold it.
PropertyList metronomePropertyList(const std::string& name, float bpm = 100.0f)
{
    Metronome metronome;
    metronome.metronomeName = name;
    metronome.setTempo(bpm);
    return metronome.encode();
}

// The preset is encoded with isFromPreset false and numerator 5. The first test expects the
// migrated file to read back with isFromPreset true and numerator 5, so the migration sets that
// flag.
PropertyList presetNamed(const std::string& name)
{
    Subdivision preset;
    preset.isFromPreset = false;
    preset.presetName = name;
    preset.numerator = 5;
    return preset.encode();
}

// One song named "Waltz" with no second value is enough to make a playlist that decodes.
PropertyList playlistNamed(const std::string& name)
{
    return Playlist(name, {PlaylistSong("Waltz", std::nullopt)}).encode();
}

// Starts from a valid metronome and puts an integer under metronome_name, so the dictionary is
// well formed but cannot decode. The first test expects its description on the line after
// "Couldn't convert".
PropertyList undecodable()
{
    Dictionary dictionary = metronomePropertyList("Broken").asDictionary();
    dictionary.set("metronome_name", PropertyList(42));
    return PropertyList(dictionary);
}

class MetronomeMigrationAssistantTest : public testing::TemporaryStore {
protected:
    // Replaces the whole list under key in the standard store, so each call sets one kind of item.
    void seed(const std::string& key, PropertyList::Array elements)
    {
        UserDefaults::standard()->set(key, PropertyList(std::move(elements)));
    }

    // The items are written from another queue. Without waitForPendingWrites, the file checks that
    // follow could run before the files exist.
    void migrate(const std::vector<std::string>& defaultNames, bool inCloud = false)
    {
        MetronomeMigrationAssistant::doMigration(defaultNames, inCloud);
        MetronomeFileSystemInterface::waitForPendingWrites();
    }

    // Lists every regular file below folder as a path relative to it, so directories do not
    // appear. The names are sorted so ElementsAre can compare them in a fixed order.
    static std::vector<std::string> files(const fs::path& folder)
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.is_regular_file())
                names.push_back(fs::relative(entry.path(), folder).string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// Each kind has one broken entry: the undecodable metronome, a preset whose numerator is text, and
// a playlist whose name is a number. Each is skipped, so only four files are written. The named
// default "Basic 4/4" goes under Built-in with the slash dropped from its file name. No file is
// expected for "Default Metronome", although it is also a default name.
TEST_F(MetronomeMigrationAssistantTest, ItemsBecomeFilesInTheirFolders)
{
    seed("saved_metronomes", {metronomePropertyList("Waltz"), metronomePropertyList("Default Metronome"),
                              metronomePropertyList("Basic 4/4", 120.0f), undecodable()});
    Dictionary brokenPreset = presetNamed("Broken").asDictionary();
    brokenPreset.set("numerator", PropertyList("five"));
    seed("preset_subdivisions", {presetNamed("Quintuplet"), PropertyList(brokenPreset)});
    seed("playlists", {playlistNamed("Gig"), PropertyList(Dictionary{{"playlist_name", PropertyList(3)}})});

    // Both objects count and capture only from here on, so only the migration's writes and lines
    // are seen.
    FileWrittenCounter written;
    platform::ConsoleCapture console;
    migrate({"Basic 4/4", "Default Metronome"});

    // Sorted order puts the Built-in folder before the other metronomes, because the path
    // comparison looks at "B" before "W".
    EXPECT_THAT(files(local), ElementsAre("metronomes/Built-in/Basic 44.metronome", "metronomes/Waltz.metronome",
                                          "playlists/Gig.playlist", "presets/Quintuplet.preset"));
    EXPECT_EQ(written.count(), 4);
    // The built-in metronome keeps its seeded tempo of 120, not the default of 100.
    EXPECT_EQ(
        MetronomeFileSystemInterface::convertFileToMetronome(local / "metronomes/Built-in/Basic 44.metronome").bpm(),
        120.0f);
    const Subdivision preset =
        MetronomeFileSystemInterface::convertFileToSubdivision(local / "presets/Quintuplet.preset");
    EXPECT_TRUE(preset.isFromPreset);
    EXPECT_EQ(preset.numerator, 5);

    // The item writer notes its writes from its own queue, between the migration's lines as it happens.
    std::vector<std::string> lines = console.lines();
    // Dropping the writer's lines leaves only the migration's own. Otherwise an interleaved write
    // note could sit between "Couldn't convert" and the description that follows it.
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [](const std::string& line) { return line.rfind("QV: wrote file ", 0) == 0; }),
                lines.end());
    const auto couldNotConvert = std::find(lines.begin(), lines.end(), "Couldn't convert");
    ASSERT_NE(couldNotConvert, lines.end());
    // Guards the dereference on the next line, in case "Couldn't convert" is the last line.
    ASSERT_NE(couldNotConvert + 1, lines.end());
    EXPECT_EQ(*(couldNotConvert + 1), undecodable().description());
    // One "End error" is printed for each broken entry: one metronome, one preset and one
    // playlist.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "End error"), 3) << "metronome, preset, playlist";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Saved playlist: Gig"), 1);
    // Only the decodable playlist is reported as saved. The one with an integer name produces no
    // "Saved playlist: " line.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.rfind("Saved playlist: ", 0) == 0; }),
              1);
}

// With no default names, nothing goes to Built-in. With inCloud true, the files land under the
// cloud container's Documents folder and no local metronomes folder is made.
TEST_F(MetronomeMigrationAssistantTest, WithoutDefaultNamesEverythingLandsAtTheTopOfTheCloudStore)
{
    enableCloud();
    seed("saved_metronomes", {metronomePropertyList("Basic 4/4"), metronomePropertyList("Waltz")});
    migrate({}, true);
    EXPECT_THAT(files(cloudContainer / "Documents"),
                ElementsAre("metronomes/Basic 44.metronome", "metronomes/Waltz.metronome"));
    EXPECT_FALSE(fs::exists(local / "metronomes"));
}

// A single element that is not a dictionary makes the whole list unusable, so even the valid Waltz
// gives no saved metronome.
TEST_F(MetronomeMigrationAssistantTest, AListWithOneStrayElementMigratesNothing)
{
    seed("saved_metronomes", {metronomePropertyList("Waltz"), PropertyList("stray")});
    migrate({});
    EXPECT_THAT(MetronomeFileSystemInterface::fileSystem_savedMetronomes(false), IsEmpty());
}

// A value in the standard store overwrites the group's value for the same key. A key found only in
// the group keeps its value. The current metronome becomes readable through loadCurrentMetronome.
TEST_F(MetronomeMigrationAssistantTest, SettingsAreCopiedAsTheyAre)
{
    auto standard = UserDefaults::standard();
    auto group = MetronomeUserDefaultsInterface::appGroupDefaults();
    standard->set("keepScreenOn", PropertyList(false));
    standard->set("current_metronome", metronomePropertyList("Now"));
    group->set("keepScreenOn", PropertyList(true));
    group->set("slidersDoVolume", PropertyList(true));

    migrate({});
    EXPECT_EQ(group->objectForKey("keepScreenOn"), PropertyList(false));
    EXPECT_EQ(group->objectForKey("slidersDoVolume"), PropertyList(true));
    ASSERT_TRUE(MetronomeUserDefaultsInterface::loadCurrentMetronome());
    EXPECT_EQ(MetronomeUserDefaultsInterface::loadCurrentMetronome()->metronomeName, "Now");

    // With the shared suite unavailable, running the migration again must return without failing;
    // nothing is asserted after it.
    UserDefaults::setSuiteAvailableForTesting(false);
    migrate({});
}

// A second run keeps the user's edit (Waltz stays at 93, not the seeded 90) and writes only the
// deleted Polka again, hence one write. Settings are copied again, so keepScreenOn goes back to
// true over the group's false.
TEST_F(MetronomeMigrationAssistantTest, RunningAgainKeepsWhatTheUserChangedSince)
{
    seed("saved_metronomes", {metronomePropertyList("Waltz", 90.0f), metronomePropertyList("Polka", 150.0f)});
    UserDefaults::standard()->set("keepScreenOn", PropertyList(true));
    migrate({});

    Metronome changed = MetronomeFileSystemInterface::convertFileToMetronome(local / "metronomes/Waltz.metronome");
    changed.setTempo(93);
    // The edited Waltz is stored through the file interface and awaited, so it is on disk before
    // Polka is removed and the migration reruns.
    MetronomeFileSystemInterface::storeItem(
        FileSystemItem(FileSystemItemType::file(), changed, Directory::metronomes, false, std::nullopt));
    MetronomeFileSystemInterface::waitForPendingWrites();
    fs::remove(local / "metronomes/Polka.metronome");
    MetronomeUserDefaultsInterface::appGroupDefaults()->set("keepScreenOn", PropertyList(false));

    FileWrittenCounter written;
    migrate({});
    EXPECT_EQ(MetronomeFileSystemInterface::convertFileToMetronome(local / "metronomes/Waltz.metronome").bpm(), 93.0f);
    EXPECT_TRUE(fs::exists(local / "metronomes/Polka.metronome"));
    EXPECT_EQ(written.count(), 1);
    EXPECT_EQ(MetronomeUserDefaultsInterface::appGroupDefaults()->objectForKey("keepScreenOn"), PropertyList(true));
}

// ---- Metronome packages ----

const std::string header = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
// Minimal metronome dictionaries that carry only a name, for embedding in package files.
const std::string waltz = "<dict><key>metronome_name</key><string>Waltz</string></dict>";
const std::string polka = "<dict><key>metronome_name</key><string>Polka</string></dict>";

// Wraps the metronomes fragment in a root dictionary whose file_type is fileType, so the cases can
// vary the kind and the metronomes entry separately.
std::string package(const std::string& fileType, const std::string& metronomes)
{
    return header + "<dict><key>file_type</key><string>" + fileType + "</string>" + metronomes + "</dict></plist>";
}

// With file_type metronome_package, an array gives two names, a single dictionary one, and a
// missing or unusable entry none, all without output. Another kind, an array root or no file_type
// gives nullopt and two lines, the first naming the file's URL. A missing file also gives nullopt.
TEST_F(MetronomeMigrationAssistantTest, PackageReading)
{
    struct Case {
        std::string name;
        std::string contents;
        std::optional<std::vector<std::string>> names;
    };
    const std::vector<Case> cases = {
        {"list", package("metronome_package", "<key>metronomes</key><array>" + waltz + polka + "</array>"),
         std::vector<std::string>{"Waltz", "Polka"}},
        {"single", package("metronome_package", "<key>metronomes</key>" + waltz), std::vector<std::string>{"Waltz"}},
        {"none", package("metronome_package", ""), std::vector<std::string>{}},
        {"unusable", package("metronome_package", "<key>metronomes</key><string>x</string>"),
         std::vector<std::string>{}},
        {"other kind", package("metronome", "<key>metronomes</key>" + waltz), std::nullopt},
        {"array root", header + "<array>" + waltz + "</array></plist>", std::nullopt},
        {"no kind", header + "<dict><key>metronomes</key>" + waltz + "</dict></plist>", std::nullopt},
    };
    // Each case writes its own file and captures the console on its own, so the line counts stay
    // per case.
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const fs::path file = local / (test.name + ".metronome");
        writeText(file, test.contents);
        platform::ConsoleCapture console;
        auto metronomes = MetronomeMigrationAssistant::attemptToReadMetronomePackage(file);
        ASSERT_EQ(metronomes.has_value(), test.names.has_value());
        if (metronomes) {
            std::vector<std::string> names;
            for (const Metronome& metronome : *metronomes)
                names.push_back(metronome.metronomeName);
            EXPECT_EQ(names, *test.names);
            EXPECT_THAT(console.lines(), IsEmpty());
        } else {
            ASSERT_EQ(console.lines().size(), 2u);
            EXPECT_EQ(console.lines()[0], "Tried to load: " + StorageFiles::fileURLString(file));
        }
    }
    EXPECT_EQ(MetronomeMigrationAssistant::attemptToReadMetronomePackage(local / "missing.metronome"), std::nullopt);
}

// The import check looks for files by fixed names in the imports folder. Only "All Metronomes"
// exists, so the test expects one line reporting "Basic Subdivisions 2" as missing, then a header
// and a result that mentions Polka.
TEST_F(MetronomeMigrationAssistantTest, PackageImportCheckReadsTheImportsFolder)
{
    writeText(local / "imports" / "All Metronomes.metronome",
              package("metronome_package", "<key>metronomes</key><array>" + waltz + polka + "</array>"));
    platform::ConsoleCapture console;
    MetronomeMigrationAssistant::testPackageImport();
    const std::vector<std::string> lines = console.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0],
              "File at path " + (local / "imports" / "Basic Subdivisions 2.metronome").string() + " does not exist!");
    EXPECT_EQ(lines[1], "Result of import 2:");
    EXPECT_THAT(lines[2], ::testing::HasSubstr("Polka"));
}

} // namespace
} // namespace tactivo
