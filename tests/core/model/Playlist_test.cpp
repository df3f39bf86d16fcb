#include "core/model/Playlist.h"

#include <gtest/gtest.h>

namespace tactivo {
namespace {

TEST(Playlist, InitialiserAndItemName)
{
    Playlist playlist("Friday", {PlaylistSong("Ballad", std::nullopt), PlaylistSong("Reel", "Folk")});
    EXPECT_EQ(playlist.playlistName, "Friday");
    EXPECT_EQ(playlist.name(), "Friday");
    EXPECT_FALSE(playlist.inCloud);
    EXPECT_EQ(playlist.itemType(), MetronomeItemType::playlist);
    ASSERT_EQ(playlist.songs.size(), 2u);
    EXPECT_EQ(playlist.songs[1].songName(), "Reel");
    EXPECT_EQ(playlist.songs[1].subdirectory(), "Folk");
}

TEST(Playlist, Equality)
{
    const Playlist base("Friday", {PlaylistSong("Ballad", std::nullopt), PlaylistSong("Ballad", std::nullopt)});
    Playlist same = base;
    EXPECT_EQ(same, base);

    Playlist renamed = base;
    renamed.playlistName = "Saturday";
    Playlist reordered("Friday", {PlaylistSong("Ballad", std::nullopt)});
    Playlist subfolder("Friday", {PlaylistSong("Ballad", std::nullopt), PlaylistSong("Ballad", "")});
    Playlist cloud = base;
    cloud.inCloud = true;
    for (const Playlist* other : {&renamed, &reordered, &subfolder, &cloud})
        EXPECT_FALSE(*other == base);

    EXPECT_EQ(PlaylistSong("A", std::nullopt), PlaylistSong("A", std::nullopt));
    EXPECT_FALSE(PlaylistSong("A", "") == PlaylistSong("A", std::nullopt));
}

} // namespace
} // namespace tactivo
