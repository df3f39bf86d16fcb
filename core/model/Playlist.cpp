/*
 * Converts a playlist to and from its keyed dictionary form. encode writes the name and each
 * song's own dictionary. decode walks the dictionary's entries, keeping defaults for absent keys.
 * It reads "songs" either as song dictionaries or as plain names of the older form; plain names
 * are resolved through the caller's lookup.
 */
#include "core/model/Playlist.h"

#include <utility>

namespace tactivo {

using platform::PropertyList;
using platform::PropertyListError;

Playlist::Playlist(std::string title, std::vector<PlaylistSong> songs)
    : playlistName(std::move(title)), songs(std::move(songs))
{ }

PropertyList Playlist::encode() const
{
    PropertyList::Array encodedSongs;
    encodedSongs.reserve(songs.size());
    for (const PlaylistSong& song : songs)
        encodedSongs.push_back(song.encode());
    PropertyList::Dictionary dictionary;
    dictionary.set("playlist_name", PropertyList(playlistName));
    dictionary.set("songs", PropertyList(std::move(encodedSongs)));
    return PropertyList(std::move(dictionary));
}

namespace {

// Reads the value as an array of song dictionaries. The first song that fails to read discards the
// whole result.
std::optional<std::vector<PlaylistSong>> decodeSongs(const PropertyList& value)
{
    try {
        std::vector<PlaylistSong> songs;
        for (const PropertyList& song : value.decode<PropertyList::Array>())
            songs.push_back(PlaylistSong::decode(song));
        return songs;
    } catch (const PropertyListError&) {
        // One bad song drops the whole list.
        return std::nullopt;
    }
}

// Reads the value as an array of plain texts, the older form. Any non-text element gives nullopt.
std::optional<std::vector<std::string>> decodeNames(const PropertyList& value)
{
    try {
        std::vector<std::string> names;
        for (const PropertyList& name : value.decode<PropertyList::Array>())
            names.push_back(name.decode<std::string>());
        return names;
    } catch (const PropertyListError&) {
        return std::nullopt;
    }
}

} // namespace

Playlist Playlist::decode(const PropertyList& value, const SongLookup& lookup)
{
    const PropertyList::Dictionary& container = value.asDictionary();
    // Defaults used when a key is absent: the name "Playlist" and no songs. Keys other than the
    // two known ones are ignored.
    Playlist playlist("Playlist", {});
    for (const auto& entry : container) {
        if (entry.key == "playlist_name") {
            try {
                playlist.playlistName = entry.value.decode<std::string>();
            } catch (const PropertyListError& error) {
                // The error is rethrown with the key attached, so it names "playlist_name".
                throw error.atKey(entry.key);
            }
        } else if (entry.key == "songs") {
            // When decodeNames below also reads this value, its result replaces this one. An empty
            // array reads as an empty list by either path.
            if (auto songs = decodeSongs(entry.value))
                playlist.songs = std::move(*songs);
            // Older playlists named saved metronomes only; find each one.
            if (auto names = decodeNames(entry.value)) {
                std::vector<PlaylistSong> found;
                for (const std::string& name : *names) {
                    // Without a lookup every old-form name is skipped, so the playlist ends up
                    // with no songs.
                    if (!lookup)
                        continue;
                    if (auto subdirectory = lookup(name))
                        found.emplace_back(name, std::move(*subdirectory));
                }
                // Names the lookup cannot find are dropped; found songs keep their original order.
                playlist.songs = std::move(found);
            }
        }
    }
    // Forced to false regardless of input, since the keyed form never carries it.
    playlist.inCloud = false;
    return playlist;
}

} // namespace tactivo
