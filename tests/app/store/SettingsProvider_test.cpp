/*
 * Tests SettingsProvider over the shared defaults store inside a SettingsSandbox: URL and
 * cloud-flag reads, writes synchronised to the shared file at once, silence when the suite is
 * unavailable, file permissions, and the defaults.plist shipped as a resource. fileContents parses
 * the file on disk, so its checks show what another program would read. shipDefaults points
 * resource lookup, through the TACTIVO_RESOURCES environment variable, at a folder holding only
 * the given bytes. Registered defaults answer reads but never appear in the file.
 */
#include "app/store/SettingsProvider.h"

#include "app/store/SettingsKey.h"
#include "app/store/SharedDefaults.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/PropertyListReader.h"
#include "tests/app/store/SettingsSandbox.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include <sys/stat.h>

namespace tactivo {
namespace {

namespace fs = std::filesystem;
using platform::PropertyList;

class SettingsProviderTest : public testing::SettingsSandbox {
protected:
    PropertyList::Dictionary fileContents() const
    {
        // Parses the file on disk rather than asking the in-memory store.
        return platform::PropertyListReader::readFile(sharedFile()).asDictionary();
    }

    // Points the resources at a folder holding only the given defaults.plist bytes.
    void shipDefaults(const std::string& bytes)
    {
        fs::create_directories(folder / "resources");
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the environment variable points at it.
        std::ofstream(folder / "resources" / "defaults.plist") << bytes;
        ::setenv("TACTIVO_RESOURCES", (folder / "resources").c_str(), 1);
    }
};

TEST_F(SettingsProviderTest, LocationIsStoredAndWrittenThrough)
{
    const SettingsKey key = SettingsKey::currentMetronomeLocation;
    EXPECT_FALSE(SettingsProvider::url(key).has_value());

    SettingsProvider::setURL("file:///music/My%20Groove.metronome", key);
    EXPECT_EQ(SettingsProvider::url(key), "file:///music/My%20Groove.metronome");
    // Synchronised at once: the other program can read it now.
    EXPECT_EQ(fileContents().get("currentMetronomeLocation"), PropertyList("file:///music/My%20Groove.metronome"));

    // Setting no URL removes the key from both the store and the file.
    SettingsProvider::setURL(std::nullopt, key);
    EXPECT_FALSE(SettingsProvider::url(key).has_value());
    EXPECT_FALSE(fileContents().contains("currentMetronomeLocation"));
}

TEST_F(SettingsProviderTest, CloudFlagFollowsTheStore)
{
    EXPECT_FALSE(SettingsProvider::useCloud());
    sharedDefaults()->set("useCloud", true);
    EXPECT_TRUE(SettingsProvider::useCloud());
}

TEST_F(SettingsProviderTest, WithoutTheSharedStoreReadsAreEmptyAndWritesDoNothing)
{
    // With the suite unavailable, sharedDefaults() returns null and every provider call below
    // falls back: writes and registration do nothing, reads give empty or false, and no file is
    // created.
    platform::UserDefaults::setSuiteAvailableForTesting(false);
    EXPECT_EQ(sharedDefaults(), nullptr);
    SettingsProvider::setURL("file:///a.metronome", SettingsKey::currentMetronomeLocation);
    SettingsProvider::registerDefaults();
    EXPECT_FALSE(SettingsProvider::url(SettingsKey::currentMetronomeLocation).has_value());
    EXPECT_FALSE(SettingsProvider::useCloud());
    EXPECT_FALSE(fs::exists(sharedFile()));
}

TEST_F(SettingsProviderTest, SharedStoreIsOneStoreInPrivateFiles)
{
    auto store = sharedDefaults();
    ASSERT_NE(store, nullptr);
    // A second call returns the same instance, so all callers share one store.
    EXPECT_EQ(sharedDefaults(), store);
    EXPECT_EQ(store->file(), sharedFile());

    // A write and a synchronize ensure the file exists before its mode is checked.
    store->set("showDownbeat", true);
    ASSERT_TRUE(store->synchronize());
    struct stat status { };
    ASSERT_EQ(::stat(sharedFile().c_str(), &status), 0);
    // Masking with 0777 keeps the permission bits: 0600 lets only the owner read and write the
    // file, and 0700 below keeps both folders owner-only.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(sharedFile().parent_path().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(platform::Folders::groupContainer().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
}

TEST_F(SettingsProviderTest, ShippedDefaultsAnswerUntilTheUserSetsAValueAndAreNeverWritten)
{
    auto store = sharedDefaults();
    // Before registration an absent volume reads as 0.0.
    EXPECT_EQ(store->floatForKey("masterVolume"), 0.0f);
    SettingsProvider::registerDefaults();
    // Without these start-up would set the volume to 0 and hide the tabs.
    EXPECT_EQ(store->floatForKey("masterVolume"), 1.0f);
    EXPECT_TRUE(store->boolForKey("showWheelTab"));
    EXPECT_TRUE(store->boolForKey("showGridTab"));
    EXPECT_TRUE(store->boolForKey("showInspectorTab"));

    // A value the user sets overrides the default; after synchronize it is the only key in the
    // file, so registered defaults stay in memory.
    store->set("showWheelTab", false);
    EXPECT_FALSE(store->boolForKey("showWheelTab"));
    ASSERT_TRUE(store->synchronize());
    PropertyList::Dictionary written = fileContents();
    EXPECT_EQ(written.keys(), std::vector<std::string>{"showWheelTab"});
}

TEST_F(SettingsProviderTest, DefaultsThatCannotBeUsedRegisterNothing)
{
    // A text that is no property list, a root array instead of a dictionary, and a dictionary cut
    // short; the last one registers nothing even though masterVolume already appears in it.
    const std::pair<const char*, std::string> cases[] = {
        {"not a property list", "volume=1"},
        {"an array", R"(<plist version="1.0"><array><real>1.0</real></array></plist>)"},
        {"cut short", R"(<plist version="1.0"><dict><key>masterVolume</key><real>1.0</real>)"},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        shipDefaults(bytes);
        SettingsProvider::registerDefaults();
        EXPECT_FALSE(sharedDefaults()->objectForKey("masterVolume").has_value());
    }
    ::setenv("TACTIVO_RESOURCES", (folder / "nowhere").c_str(), 1);
    // A resource folder that does not exist likewise registers nothing.
    SettingsProvider::registerDefaults();
    EXPECT_FALSE(sharedDefaults()->objectForKey("masterVolume").has_value());
}

// Every key but the location gets a value of the kind its readers take.
TEST_F(SettingsProviderTest, ShippedDefaultsCoverEveryKeyWithItsKind)
{
    using Type = PropertyList::Type;
    const Type boolean = Type::boolean, integer = Type::integer, real = Type::real;
    // The property list type expected for each stored key text.
    const std::map<std::string_view, Type> kinds = {
        {"masterVolume", real},
        {"playInBackground", boolean},
        {"mixWithOthers", boolean},
        {"keepScreenOn", boolean},
        {"slidersDoVolume", boolean},
        {"showVisualMetronome", boolean},
        {"animateSubdivisions", boolean},
        {"controlsScrollDirection", integer},
        {"showInspectorTab", boolean},
        {"inspectorShowPeakLines", boolean},
        {"inspectorPeakAmplificationFactor", real},
        {"inspectorInputType", integer},
        {"inspectorMidiChannel", integer},
        {"inspectorAudioLatencyCompensation", integer},
        {"inspectorMidiLatencyCompensation", integer},
        {"hasCalibratedInspector", boolean},
        {"showWheelTab", boolean},
        {"wheelShowSubdivisionCircles", boolean},
        {"wheelShowSubdivisionShapes", boolean},
        {"wheelHighlightPrimaryNode", boolean},
        {"wheelCircleDirection", integer},
        {"wheelBeatIndicatorMode", integer},
        {"showGridTab", boolean},
        {"tempoHoldRoundToTens", boolean},
        {"track_usage", boolean},
        {"insertEveryBeatOnTimeSignatureChange", boolean},
        {"showDownbeat", boolean},
        {"useHapticFeedback", boolean},
        {"useCloud", boolean},
        {"appearanceTheme", integer},
        {"midiKeyboardFirstOctave", integer},
        {"midiKeyboardNumberOfOctaves", integer},
        {"exportType", integer},
        {"exportLengthInMeasures", integer},
        {"exportLengthInTime", integer},
        {"migratedMetronomes", boolean},
    };
    // Reads the shipped file without registering it.
    std::optional<PropertyList::Dictionary> defaults = SettingsProvider::shippedDefaults();
    ASSERT_TRUE(defaults.has_value());
    // Iterating allCases() means a new key must get both a shipped default and a row in kinds.
    for (SettingsKey key : SettingsKey::allCases()) {
        SCOPED_TRACE(std::string(key.rawValue()));
        const PropertyList* value = defaults->find(key.rawValue());
        if (key == SettingsKey::currentMetronomeLocation) {
            EXPECT_EQ(value, nullptr) << "no metronome is open before the user opens one";
            continue;
        }
        ASSERT_NE(value, nullptr);
        ASSERT_TRUE(kinds.contains(key.rawValue()));
        EXPECT_EQ(value->type(), kinds.at(key.rawValue()));
    }
    // Values the enumerations and ranges of their readers accept.
    EXPECT_EQ(defaults->get("wheelCircleDirection")->asInteger() & ~1, 0);
    // The unsigned cast turns a negative value into a huge one, so this single comparison accepts
    // only 0, 1 or 2; -1, for example, fails.
    EXPECT_LE(static_cast<std::uint64_t>(defaults->get("wheelBeatIndicatorMode")->asInteger()), 2u);
    EXPECT_EQ(defaults->get("masterVolume")->asReal(), 1.0);
    EXPECT_EQ(defaults->get("migratedMetronomes")->asBool(), false);
}

TEST_F(SettingsProviderTest, ShippedDefaultsListTheBuiltInMetronomeNames)
{
    std::optional<PropertyList::Dictionary> defaults = SettingsProvider::shippedDefaults();
    ASSERT_TRUE(defaults.has_value());
    // saved_metronomes is shipped alongside the settings keys but is not one of them; each entry
    // must be a dictionary holding a string metronome_name.
    auto list = defaults->tryDecode<PropertyList::Array>("saved_metronomes");
    ASSERT_TRUE(list.has_value());
    ASSERT_FALSE(list->empty());
    std::set<std::string> names;
    for (const PropertyList& entry : *list) {
        // A non-dictionary entry yields no name and fails the assertion below.
        auto name = entry.isDictionary() ? entry.asDictionary().tryDecode<std::string>("metronome_name") : std::nullopt;
        ASSERT_TRUE(name.has_value()) << entry.description();
        // The one name a save refuses cannot be a built-in one.
        EXPECT_NE(*name, "Default Metronome");
        // insert reports false in second when the name is already present, which flags a
        // duplicate.
        EXPECT_TRUE(names.insert(*name).second) << "duplicate " << *name;
    }
}

} // namespace
} // namespace tactivo
