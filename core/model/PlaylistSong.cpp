/*
 * Converts one playlist entry to and from its keyed dictionary. decode requires "songName" and
 * reads "subdirectory" only when present, so an entry written without one reads back with it
 * absent.
 */
#include "core/model/PlaylistSong.h"

namespace tactivo {

using platform::PropertyList;

PropertyList PlaylistSong::encode() const
{
    PropertyList::Dictionary dictionary;
    dictionary.set("songName", PropertyList(songName_));
    if (subdirectory_)
        dictionary.set("subdirectory", PropertyList(*subdirectory_));
    return PropertyList(std::move(dictionary));
}

PlaylistSong PlaylistSong::decode(const PropertyList& value)
{
    const PropertyList::Dictionary& container = value.asDictionary();
    auto songName = container.decode<std::string>("songName");
    auto subdirectory = container.decodeIfPresent<std::string>("subdirectory");
    return PlaylistSong(std::move(songName), std::move(subdirectory));
}

} // namespace tactivo
