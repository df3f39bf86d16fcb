/*
 * Tests the playlist model: construction, equality, and its keyed dictionary form written and read
 * back through XML. Encoding writes playlist_name and then songs, with each song as a dictionary.
 * Decoding is lenient about the song list, falling back to an empty list and the name Playlist,
 * but throws when the name or the top-level container has the wrong type. An older form stores
 * bare song names and resolves them through a SongLookup callback, which is asked once per entry
 * in order and is never called for song dictionaries.
 */
#include "core/model/Playlist.h"

#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "platform/foundation/PropertyListError.h"
#include "platform/foundation/PropertyListReader.h"
#include "platform/foundation/PropertyListWriter.h"

namespace tactivo {
namespace {

TEST(Playlist, InitialiserAndItemName)
{
    Playlist playlist("Friday", {PlaylistSong("Ballad", std::nullopt), PlaylistSong("Reel", "Folk")});
    EXPECT_EQ(playlist.playlistName, "Friday");
    // name() is the item-level accessor and gives the same text as playlistName.
    EXPECT_EQ(playlist.name(), "Friday");
    EXPECT_FALSE(playlist.inCloud);
    EXPECT_EQ(playlist.itemType(), MetronomeItemType::playlist);
    ASSERT_EQ(playlist.songs.size(), 2u);
    EXPECT_EQ(playlist.songs[1].songName(), "Reel");
    EXPECT_EQ(playlist.songs[1].subdirectory(), "Folk");
}

TEST(Playlist, Equality)
{
    // Two identical songs are allowed, and the list keeps both rather than merging them.
    const Playlist base("Friday", {PlaylistSong("Ballad", std::nullopt), PlaylistSong("Ballad", std::nullopt)});
    Playlist same = base;
    EXPECT_EQ(same, base);

    Playlist renamed = base;
    renamed.playlistName = "Saturday";
    // Dropping one of the duplicates makes the playlist unequal, so equality compares the whole
    // song list, count included.
    Playlist reordered("Friday", {PlaylistSong("Ballad", std::nullopt)});
    // A sub-folder of "" is not the same as no sub-folder, so this list differs from base.
    Playlist subfolder("Friday", {PlaylistSong("Ballad", std::nullopt), PlaylistSong("Ballad", "")});
    Playlist cloud = base;
    // inCloud takes part in equality even though encoding never writes it.
    cloud.inCloud = true;
    for (const Playlist* other : {&renamed, &reordered, &subfolder, &cloud})
        EXPECT_FALSE(*other == base);

    EXPECT_EQ(PlaylistSong("A", std::nullopt), PlaylistSong("A", std::nullopt));
    // The same rule holds at song level: an empty sub-folder and an absent one compare unequal.
    EXPECT_FALSE(PlaylistSong("A", "") == PlaylistSong("A", std::nullopt));
}

} // namespace
} // namespace tactivo

// Keyed form.

namespace tactivo {
namespace {

using platform::PropertyList;
using platform::PropertyListError;
using platform::PropertyListReader;
using platform::PropertyListWriter;
using Dictionary = PropertyList::Dictionary;

// Encodes the playlist, writes it as XML text, parses that text and decodes it again. A round trip
// therefore crosses the real file format, not just the in-memory property list; the lookup is
// passed through for older song entries.
Playlist throughXML(const Playlist& playlist, const Playlist::SongLookup& lookup = {})
{
    return Playlist::decode(PropertyListReader::read(PropertyListWriter::xmlData(playlist.encode())), lookup);
}

TEST(PlaylistKeyedForm, ReadsTheFixture)
{
    // TACTIVO_FIXTURES_DIR is a compile-time macro naming the fixtures folder. The fixture repeats
    // a song, and decoding keeps the repeat.
    Playlist read = Playlist::decode(
        PropertyListReader::readFile(std::filesystem::path(TACTIVO_FIXTURES_DIR) / "records" / "friday.playlist"));
    EXPECT_EQ(read, Playlist("Friday Gig",
                             {PlaylistSong("Ballad & Reel", std::nullopt), PlaylistSong("Seven Eight", "Odd Meters"),
                              PlaylistSong("Ballad & Reel", std::nullopt)}));
}

TEST(PlaylistKeyedForm, WritesNameThenSongs)
{
    Playlist playlist("Set", {PlaylistSong("A", std::nullopt), PlaylistSong("B", "Sub/Folder")});
    playlist.inCloud = true;
    PropertyList encoded = playlist.encode();
    // Exactly two top-level keys are written, in this order, and inCloud is not among them.
    EXPECT_EQ(encoded.asDictionary().keys(), (std::vector<std::string>{"playlist_name", "songs"}));
    const PropertyList::Array& songs = encoded.find("songs")->asArray();
    ASSERT_EQ(songs.size(), 2u);
    // A song without a sub-folder writes only songName.
    EXPECT_EQ(songs[0].asDictionary().keys(), std::vector<std::string>{"songName"});
    EXPECT_EQ(songs[1].asDictionary().keys(), (std::vector<std::string>{"songName", "subdirectory"}));

    // The store a playlist lives in is not part of it.
    Playlist back = throughXML(playlist);
    // Decoding always yields a playlist with inCloud false, so it must be set again before the
    // comparison.
    EXPECT_FALSE(back.inCloud);
    back.inCloud = true;
    EXPECT_EQ(back, playlist);
    playlist.inCloud = false;
    EXPECT_EQ(throughXML(playlist), playlist);
    // An empty name with no songs also survives the round trip.
    EXPECT_EQ(throughXML(Playlist("", {})), Playlist("", {}));
}

TEST(PlaylistKeyedForm, Reading)
{
    Dictionary goodSong{{"songName", "A"}};
    struct Case {
        const char* label;
        Dictionary data;
        Playlist expected;
    };
    // A missing name becomes Playlist, and key order is free. A single bad song entry empties the
    // whole list rather than being skipped alone. A songs value of another type, such as text or a
    // dictionary, also yields an empty list. Unknown keys, inCloud included, are ignored.
    const std::vector<Case> cases = {
        {"empty", {}, Playlist("Playlist", {})},
        {"empty songs", {{"playlist_name", "P"}, {"songs", PropertyList::Array{}}}, Playlist("P", {})},
        {"songs first",
         {{"songs", PropertyList::Array{goodSong}}, {"playlist_name", "P"}},
         Playlist("P", {PlaylistSong("A", std::nullopt)})},
        {"one song without a name drops them all",
         {{"songs", PropertyList::Array{goodSong, Dictionary{{"subdirectory", "x"}}}}},
         Playlist("Playlist", {})},
        {"sub-folder of another type",
         {{"songs", PropertyList::Array{goodSong, Dictionary{{"songName", "B"}, {"subdirectory", 3}}}}},
         Playlist("Playlist", {})},
        {"songs of another type", {{"playlist_name", "P"}, {"songs", "A"}}, Playlist("P", {})},
        {"songs as a dictionary", {{"songs", Dictionary{{"songName", "A"}}}}, Playlist("Playlist", {})},
        {"unknown keys", {{"inCloud", true}, {"name", 3}}, Playlist("Playlist", {})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Playlist::decode(PropertyList(c.data)), c.expected) << c.label;
}

TEST(PlaylistKeyedForm, MalformedNameOrContainerFails)
{
    // Unlike a bad song list, a playlist_name that is not text throws, even when songs is valid. A
    // top level that is not a dictionary throws as well.
    EXPECT_THROW(Playlist::decode(PropertyList(Dictionary{{"playlist_name", 3}})), PropertyListError);
    EXPECT_THROW(Playlist::decode(PropertyList(Dictionary{{"songs", PropertyList::Array{}}, {"playlist_name", true}})),
                 PropertyListError);
    EXPECT_THROW(Playlist::decode(PropertyList(PropertyList::Array{})), PropertyListError);
}

TEST(PlaylistKeyedForm, OlderFormLooksNamesUp)
{
    // A at the top level, B in sub-folder X, nothing else.
    std::map<std::string, std::optional<std::string>> saved = {{"A", std::nullopt}, {"B", "X"}};
    std::vector<std::string> asked;
    // The lookup gives nullopt for a name it does not know, and otherwise the song's sub-folder,
    // which is itself nullopt for a top-level song. Every call is recorded in asked.
    Playlist::SongLookup lookup = [&](const std::string& name) -> std::optional<std::optional<std::string>> {
        asked.push_back(name);
        auto found = saved.find(name);
        if (found == saved.end())
            return std::nullopt;
        return found->second;
    };
    // Older files store songs as bare name strings. The name missing is not in saved, so it is
    // dropped, while the repeated A is kept.
    Dictionary older{{"playlist_name", "Old"}, {"songs", PropertyList::Array{"A", "B", "missing", "A"}}};
    Playlist read = Playlist::decode(PropertyList(older), lookup);
    EXPECT_EQ(read, Playlist("Old", {PlaylistSong("A", std::nullopt), PlaylistSong("B", "X"),
                                     PlaylistSong("A", std::nullopt)}));
    // The lookup is asked once per entry in order, including the unknown name and the repeated A,
    // so answers are not cached between entries.
    EXPECT_EQ(asked, (std::vector<std::string>{"A", "B", "missing", "A"}));

    // Without a listing every name is dropped.
    EXPECT_EQ(Playlist::decode(PropertyList(older)), Playlist("Old", {}));

    // Song dictionaries never go through the lookup.
    asked.clear();
    // A playlist in the new form decodes the same whether or not a lookup is supplied.
    EXPECT_EQ(throughXML(Playlist("New", {PlaylistSong("Z", std::nullopt)}), lookup),
              Playlist("New", {PlaylistSong("Z", std::nullopt)}));
    EXPECT_TRUE(asked.empty());
}

} // namespace
} // namespace tactivo
