#pragma once

#include <string>
#include <vector>

#include "core/model/PlaylistSong.h"
#include "core/storage/MetronomeItem.h"

namespace tactivo {

// A named, ordered list of saved metronomes (a set list).
class Playlist : public MetronomeItem {
public:
    Playlist(std::string title, std::vector<PlaylistSong> songs);

    std::string playlistName;
    std::vector<PlaylistSong> songs;
    // Which store the playlist lives in; never stored in the playlist itself.
    bool inCloud = false;

    // MetronomeItem
    std::string name() const override { return playlistName; }
    void setName(const std::string& name) override { playlistName = name; }
    MetronomeItemType itemType() const override { return MetronomeItemType::playlist; }

    friend bool operator==(const Playlist& lhs, const Playlist& rhs)
    {
        return lhs.playlistName == rhs.playlistName && lhs.songs == rhs.songs &&
               lhs.inCloud == rhs.inCloud;
    }
};

} // namespace tactivo
