#include "core/model/Playlist.h"

#include <utility>

namespace tactivo {

Playlist::Playlist(std::string title, std::vector<PlaylistSong> songs)
    : playlistName(std::move(title)), songs(std::move(songs))
{
}

} // namespace tactivo
