/*
 * Tests the settings interface: the current metronome kept in the shared app-group suite, the
 * legacy metronome and playlist lists in the standard store, and conversion between records and
 * property-list dictionaries. Tests write raw values into the stores and sometimes reset the store
 * objects, so later reads go through what was stored. They then check the returned records, the
 * stored lists and the console lines. Loading bounds counts to what an editor could set. A current
 * metronome that is not a dictionary reads as absent without output. The writers leave a list they
 * cannot read exactly as it was.
 */
#include "core/storage/MetronomeUserDefaultsInterface.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/model/Metronome.h"
#include "core/model/Playlist.h"
#include "core/model/Subdivision.h"
#include "platform/foundation/PropertyListReader.h"
#include "tests/core/storage/TemporaryStore.h"

namespace tactivo {
namespace {

using platform::PropertyList;
using platform::UserDefaults;
using Dictionary = PropertyList::Dictionary;
using Defaults = MetronomeUserDefaultsInterface;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// One fixed value: every new layer draws a fresh identifier.
const Metronome& richMetronome()
{
    // Two bars of 3/8 and 2/4, a countoff, a tempo step and a second layer with sequencer data and
    // a color make a round trip cover most fields.
    static const Metronome rich = [] {
        Metronome metronome;
        metronome.metronomeName = "Odd Meter";
        metronome.setTempo(137.25f);
        metronome.setTimeSignatureNumerators({3, 2});
        metronome.setTimeSignatureDenominators({8, 4});
        metronome.countoffLength = 2;
        metronome.tempoVariationIncrement = 0.5f;
        Subdivision layer;
        layer.numerator = 3;
        layer.volumeLevel = 0.3f;
        layer.sequencerData = {{0, true}, {2, false}};
        layer.color = 7;
        metronome.subdivisions = {Subdivision::everyBeat(), layer};
        return metronome;
    }();
    return rich;
}

// Any record encodes through its common MetronomeItem base, so one helper serves metronomes,
// subdivisions and playlists.
Dictionary dictionaryOf(const MetronomeItem& record)
{
    return record.encode().asDictionary();
}

Dictionary metronomeDictionaryNamed(const std::string& name, float bpm)
{
    Metronome metronome;
    metronome.metronomeName = name;
    metronome.setTempo(bpm);
    return dictionaryOf(metronome);
}

Dictionary playlistDictionaryNamed(const std::string& name, const std::string& song)
{
    return dictionaryOf(Playlist(name, {PlaylistSong(song, std::nullopt)}));
}

// Replaces the whole list under key in the standard store. The elements need not be dictionaries,
// so tests can plant stray values.
void storeList(const std::string& key, std::vector<PropertyList> elements)
{
    UserDefaults::standard()->set(key, PropertyList(PropertyList::Array(std::move(elements))));
}

// Gives nullopt when the key holds nothing, so a test can compare the raw stored value after a
// writer runs.
std::optional<PropertyList> storedList(const std::string& key)
{
    return UserDefaults::standard()->objectForKey(key);
}

class MetronomeUserDefaultsInterfaceTest : public testing::TemporaryStore { };

// After resetForTesting, the value is still in the shared suite under current_metronome, so
// loading it again gives an equal metronome.
TEST_F(MetronomeUserDefaultsInterfaceTest, CurrentMetronomeSurvivesAReopenedStore)
{
    const Metronome metronome = richMetronome();
    Defaults::saveMetronomeAsCurrent(metronome);
    EXPECT_EQ(Defaults::loadCurrentMetronome(), metronome);

    UserDefaults::resetForTesting();
    auto suite = UserDefaults::suite("group.com.quorbel.tactivo");
    ASSERT_TRUE(suite);
    ASSERT_TRUE(suite->dictionaryForKey("current_metronome"));
    EXPECT_EQ(Defaults::loadCurrentMetronome(), metronome);
}

// The test expects each out-of-range value to fall back. Numerator 2147483647 gives the default
// {4} with a total of 4. Countoff -5 gives 0. The huge denominator gives 1, and the large sequence
// length gives 0. The 50/350 layer is within reach and comes back unchanged.
TEST_F(MetronomeUserDefaultsInterfaceTest, CurrentMetronomeKeepsOnlyCountsAnEditorCouldSet)
{
    // A 50/1 layer rescaled to a bar of 7/4 has 350 steps: the editors make that.
    Subdivision fifties;
    fifties.numerator = 50;
    fifties.sequenceLengthInSubdivisions = 350;
    Dictionary hostileLayer = dictionaryOf(Subdivision());
    hostileLayer.set("denominator", PropertyList(std::numeric_limits<std::int64_t>::max()));
    hostileLayer.set("sequenceLengthInSubdivisions", PropertyList(std::int64_t{2147483647}));
    Dictionary stored = dictionaryOf(Metronome());
    stored.set("timeSignatureNumerators", PropertyList(PropertyList::Array{std::int64_t{2147483647}}));
    stored.set("countoffLength", PropertyList(-5));
    stored.set("subdivisions", PropertyList(PropertyList::Array{fifties.encode(), PropertyList(hostileLayer)}));
    Defaults::appGroupDefaults()->set("current_metronome", PropertyList(stored));
    UserDefaults::resetForTesting();

    const std::optional<Metronome> read = Defaults::loadCurrentMetronome();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->timeSignatureNumerators(), std::vector<std::int64_t>{4});
    EXPECT_EQ(read->timeSignatureNumeratorsTotal(), 4);
    EXPECT_EQ(read->countoffLength, 0);
    ASSERT_EQ(read->subdivisions.size(), 2u);
    EXPECT_EQ(read->subdivisions[0], fifties);
    EXPECT_EQ(read->subdivisions[1].denominator, 1);
    EXPECT_EQ(read->subdivisions[1].sequenceLengthInSubdivisions, 0);
}

// Absent, string, number and empty array all read as nullopt, and none of them prints anything.
TEST_F(MetronomeUserDefaultsInterfaceTest, CurrentMetronomeThatIsNoDictionaryIsAbsentSilently)
{
    EXPECT_EQ(Defaults::loadCurrentMetronome(), std::nullopt);
    for (const PropertyList& value : {PropertyList("Groove"), PropertyList(120), PropertyList(PropertyList::Array{})}) {
        Defaults::appGroupDefaults()->set("current_metronome", value);
        platform::ConsoleCapture console;
        EXPECT_EQ(Defaults::loadCurrentMetronome(), std::nullopt);
        EXPECT_THAT(console.lines(), IsEmpty());
    }
}

// An integer in place of the name makes decoding fail. Three lines are printed: an "Error
// decoding: " line, the dictionary's description, and "End error".
TEST_F(MetronomeUserDefaultsInterfaceTest, UndecodableDictionaryPrintsThreeLines)
{
    Dictionary broken = metronomeDictionaryNamed("Broken", 90.0f);
    broken.set("metronome_name", PropertyList(42));
    Defaults::appGroupDefaults()->set("current_metronome", PropertyList(broken));
    platform::ConsoleCapture console;
    EXPECT_EQ(Defaults::loadCurrentMetronome(), std::nullopt);
    ASSERT_EQ(console.lines().size(), 3u);
    EXPECT_THAT(console.lines()[0], StartsWith("Error decoding: "));
    EXPECT_EQ(console.lines()[1], PropertyList(broken).description());
    EXPECT_EQ(console.lines()[2], "End error");
}

// A NaN or infinite tempo has no settings form, so dictionaryFromObject gives nullopt and saving
// keeps the earlier metronome. A data value inside a dictionary likewise makes conversion fail,
// with three lines printed.
TEST_F(MetronomeUserDefaultsInterfaceTest, ValuesWithoutSettingsFormAreRefused)
{
    Defaults::saveMetronomeAsCurrent(richMetronome());
    for (float tempo : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        Metronome odd = richMetronome();
        odd.setTempo(tempo);
        EXPECT_EQ(Defaults::dictionaryFromObject(odd), std::nullopt);
        Defaults::saveMetronomeAsCurrent(odd);
    }
    EXPECT_EQ(Defaults::loadCurrentMetronome(), richMetronome()) << "a failed save leaves the stored one";

    Dictionary withData = dictionaryOf(richMetronome());
    withData.set("artwork", PropertyList(PropertyList::Data{1, 2, 3}));
    platform::ConsoleCapture console;
    EXPECT_EQ(Defaults::convertDictionaryToMetronome(withData), std::nullopt);
    EXPECT_EQ(console.lines().size(), 3u);
}

// With the shared suite unavailable, saving stores nothing and loading gives nullopt, both before
// and after a reset.
TEST_F(MetronomeUserDefaultsInterfaceTest, WithoutTheSharedSuiteNothingIsStoredOrLoaded)
{
    UserDefaults::resetForTesting();
    UserDefaults::setSuiteAvailableForTesting(false);
    Defaults::saveMetronomeAsCurrent(richMetronome());
    EXPECT_EQ(Defaults::loadCurrentMetronome(), std::nullopt);
    UserDefaults::resetForTesting();
    EXPECT_EQ(Defaults::loadCurrentMetronome(), std::nullopt);
}

// Each stored layout, older or current, must convert without printing anything.
TEST_F(MetronomeUserDefaultsInterfaceTest, OlderLayoutsConvert)
{
    for (const char* fixture : {"old.metronome", "last-version.metronome", "current.metronome"}) {
        SCOPED_TRACE(fixture);
        const PropertyList stored =
            platform::PropertyListReader::readFile(std::string(TACTIVO_FIXTURES_DIR) + "/records/" + fixture);
        platform::ConsoleCapture console;
        EXPECT_TRUE(Defaults::convertDictionaryToMetronome(stored.asDictionary()));
        EXPECT_THAT(console.lines(), IsEmpty());
    }
}

// A preset subdivision and a playlist must come back equal after a trip to a dictionary and back.
TEST_F(MetronomeUserDefaultsInterfaceTest, RecordsConvertBothWays)
{
    Subdivision preset;
    preset.isFromPreset = true;
    preset.presetName = "Shuffle";
    auto subdivision = Defaults::dictionaryFromObject(preset);
    ASSERT_TRUE(subdivision);
    EXPECT_EQ(Defaults::convertDictionaryToSubdivision(*subdivision), preset);

    Playlist playlist("Gig", {PlaylistSong("Groove", "Jazz")});
    auto list = Defaults::dictionaryFromObject(playlist);
    ASSERT_TRUE(list);
    EXPECT_EQ(Defaults::convertDictionaryToPlaylist(*list), playlist);
}

// Entries without metronome_name are left out of the name list, while duplicates stay.
// getMetronomeNameFromDictionary gives "NO NAME" for an unnamed entry. With two Waltzes,
// metronomeNamed returns the first, at 90. A stray string makes the whole list unreadable, so
// there are no names and no lookups.
TEST_F(MetronomeUserDefaultsInterfaceTest, LegacyMetronomeNamesAndLookups)
{
    Dictionary unnamed = metronomeDictionaryNamed("x", 70.0f);
    unnamed.erase("metronome_name");
    storeList("saved_metronomes", {PropertyList(metronomeDictionaryNamed("Waltz", 90.0f)), PropertyList(Dictionary{}),
                                   PropertyList(unnamed), PropertyList(metronomeDictionaryNamed("Waltz", 100.0f))});
    EXPECT_THAT(Defaults::listOfSavedMetronomeNames(), ElementsAre("Waltz", "Waltz"));
    EXPECT_EQ(getMetronomeNameFromDictionary(unnamed), "NO NAME");
    EXPECT_EQ(Defaults::dictionaryForMetronomeNamed("NO NAME"), Dictionary{});
    ASSERT_TRUE(Defaults::metronomeNamed("Waltz"));
    EXPECT_EQ(Defaults::metronomeNamed("Waltz")->bpm(), 90.0f);
    EXPECT_EQ(Defaults::metronomeNamed("Polka"), std::nullopt);

    storeList("saved_metronomes", {PropertyList(metronomeDictionaryNamed("Waltz", 90.0f)), PropertyList("stray")});
    EXPECT_THAT(Defaults::listOfSavedMetronomeNames(), IsEmpty());
    EXPECT_EQ(Defaults::metronomeNamed("Waltz"), std::nullopt);
}

// Only the first Waltz is replaced, at 180; the second keeps 100. Polka has no match and is
// appended, giving three entries.
TEST_F(MetronomeUserDefaultsInterfaceTest, OverwriteMetronomeReplacesTheFirstOrAppends)
{
    storeList("saved_metronomes", {PropertyList(metronomeDictionaryNamed("Waltz", 90.0f)),
                                   PropertyList(metronomeDictionaryNamed("Waltz", 100.0f))});
    Metronome waltz;
    waltz.metronomeName = "Waltz";
    waltz.setTempo(180);
    Defaults::overwriteMetronome(waltz);
    Metronome polka;
    polka.metronomeName = "Polka";
    Defaults::overwriteMetronome(polka);

    const auto list = Defaults::legacyList("saved_metronomes");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(Defaults::convertDictionaryToMetronome(list[0]), waltz);
    EXPECT_EQ(Defaults::convertDictionaryToMetronome(list[1])->bpm(), 100.0f);
    EXPECT_EQ(Defaults::convertDictionaryToMetronome(list[2]), polka);
}

// saveMetronome appends every time, even for a name already in the list. Each call prints "Saving:
// " and then the dictionary's description.
TEST_F(MetronomeUserDefaultsInterfaceTest, SaveMetronomeAppendsAndSaysSo)
{
    Metronome waltz;
    waltz.metronomeName = "Waltz";
    platform::ConsoleCapture console;
    Defaults::saveMetronome(waltz);
    Defaults::saveMetronome(waltz);
    EXPECT_THAT(console.lines(), ElementsAre("Saving: ", PropertyList(dictionaryOf(waltz)).description(),
                                             "Saving: ", PropertyList(dictionaryOf(waltz)).description()));
    EXPECT_THAT(Defaults::listOfSavedMetronomeNames(), ElementsAre("Waltz", "Waltz"));
}

// Both Gig entries are replaced by the new playlist, while Other keeps its place. An unknown name
// adds nothing. Only savePlaylist appends.
TEST_F(MetronomeUserDefaultsInterfaceTest, OverwritePlaylistReplacesEveryMatchAndAddsNothing)
{
    storeList("playlists",
              {PropertyList(playlistDictionaryNamed("Gig", "A")), PropertyList(playlistDictionaryNamed("Other", "B")),
               PropertyList(playlistDictionaryNamed("Gig", "C"))});
    const Playlist gig("Gig", {PlaylistSong("Z", "Jazz")});
    Defaults::overwritePlaylist(gig);
    Defaults::overwritePlaylist(Playlist("Unknown", {}));

    const auto list = Defaults::legacyList("playlists");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], dictionaryOf(gig));
    EXPECT_EQ(list[1], playlistDictionaryNamed("Other", "B"));
    EXPECT_EQ(list[2], dictionaryOf(gig));
    EXPECT_THAT(Defaults::listOfSavedPlaylists(), ElementsAre("Gig", "Other", "Gig"));

    Defaults::savePlaylist(Playlist("Encore", {}));
    EXPECT_THAT(Defaults::listOfSavedPlaylists(), ElementsAre("Gig", "Other", "Gig", "Encore"));
}

// Each writer meets two unreadable values: a value that is not a list, and a list with one
// non-dictionary element. The stored value must stay identical, and the last printed line must
// name the key as left unchanged.
TEST_F(MetronomeUserDefaultsInterfaceTest, WritersLeaveAListTheyCannotReadUntouched)
{
    Metronome waltz;
    waltz.metronomeName = "Waltz";
    const Playlist gig("Gig", {});
    const std::vector<std::pair<std::string, std::function<void()>>> writers = {
        {"saved_metronomes", [&] { Defaults::saveMetronome(waltz); }},
        {"saved_metronomes", [&] { Defaults::overwriteMetronome(waltz); }},
        {"playlists", [&] { Defaults::savePlaylist(gig); }},
        {"playlists", [&] { Defaults::overwritePlaylist(gig); }},
    };
    const std::vector<PropertyList> unreadable = {
        PropertyList("not a list"),
        PropertyList(PropertyList::Array{PropertyList(metronomeDictionaryNamed("Keep", 60.0f)), PropertyList(5)}),
    };
    for (const auto& [key, write] : writers) {
        for (const PropertyList& value : unreadable) {
            SCOPED_TRACE(key + " " + value.description());
            UserDefaults::standard()->set(key, value);
            platform::ConsoleCapture console;
            write();
            EXPECT_EQ(storedList(key), value);
            ASSERT_FALSE(console.lines().empty());
            EXPECT_EQ(console.lines().back(), "Left unreadable " + key + " unchanged");
        }
    }
}

} // namespace
} // namespace tactivo
