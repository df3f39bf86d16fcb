/*
 * Checks that a playlist song survives encoding and decoding in its keyed dictionary form. It also
 * checks that decoding throws when the song name is missing or not text, when the sub-folder is
 * not text, or when the value is not a dictionary.
 */
#include "core/model/PlaylistSong.h"

#include <gtest/gtest.h>

#include "platform/foundation/PropertyListError.h"

namespace tactivo {
namespace {

using platform::PropertyList;
using platform::PropertyListError;
using Dictionary = PropertyList::Dictionary;

TEST(PlaylistSong, KeyedForm)
{
    for (const PlaylistSong& song :
         {PlaylistSong("Reel", std::nullopt), PlaylistSong("Reel", "Folk/Irish"), PlaylistSong("", "")}) {
        PropertyList encoded = song.encode();
        // A song with no sub-folder writes no subdirectory key, while an empty sub-folder writes
        // one, so the two stay distinct.
        EXPECT_EQ(encoded.asDictionary().contains("subdirectory"), song.subdirectory().has_value());
        EXPECT_EQ(PlaylistSong::decode(encoded), song);
    }
    // Key order does not matter, and unknown keys such as x are ignored.
    EXPECT_EQ(PlaylistSong::decode(PropertyList(Dictionary{{"subdirectory", "S"}, {"songName", "N"}, {"x", 1}})),
              PlaylistSong("N", "S"));
}

TEST(PlaylistSong, MalformedSongsFail)
{
    for (const Dictionary& d : {Dictionary{}, Dictionary{{"songName", 1}}, Dictionary{{"subdirectory", "S"}},
                                Dictionary{{"songName", "N"}, {"subdirectory", false}}})
        EXPECT_THROW(PlaylistSong::decode(PropertyList(d)), PropertyListError) << PropertyList(d).description();
    EXPECT_THROW(PlaylistSong::decode(PropertyList("N")), PropertyListError);
}

} // namespace
} // namespace tactivo
