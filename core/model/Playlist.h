#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/model/PlaylistSong.h"
#include "core/model/MetronomeItem.h"

namespace tactivo {

// A named, ordered list of saved metronomes (a set list).
class Playlist : public MetronomeItem {
public:
    Playlist(std::string title, std::vector<PlaylistSong> songs);

    std::string playlistName;
    std::vector<PlaylistSong> songs;
    // Which store the playlist lives in; never stored in the playlist itself.
    bool inCloud = false;

    // Finds a saved metronome of the local store by item name for playlists of
    // the older form (plain names under "songs"): the sub-folder of the first
    // listing entry with that name (absent inside: top level), or nullopt when
    // there is none. Without a lookup every such name is dropped.
    using SongLookup = std::function<std::optional<std::optional<std::string>>(const std::string& songName)>;

    // Keyed form: "playlist_name", "songs". `inCloud` is never written.
    platform::PropertyList encode() const override;
    // Only a malformed "playlist_name" (or a non-dictionary) fails; a "songs"
    // value that does not read leaves the list empty. `inCloud` reads false.
    // Throws platform::PropertyListError.
    static Playlist decode(const platform::PropertyList& value, const SongLookup& lookup = {});

    // MetronomeItem
    std::string name() const override { return playlistName; }
    void setName(const std::string& name) override { playlistName = name; }
    MetronomeItemType itemType() const override { return MetronomeItemType::playlist; }

    friend bool operator==(const Playlist& lhs, const Playlist& rhs)
    {
        return lhs.playlistName == rhs.playlistName && lhs.songs == rhs.songs && lhs.inCloud == rhs.inCloud;
    }
};

} // namespace tactivo
