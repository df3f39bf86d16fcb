#pragma once

#include <optional>
#include <string>
#include <utility>

#include "platform/foundation/PropertyList.h"

namespace tactivo {

// One entry of a playlist: a saved metronome named by its item name and the
// sub-folder of the metronomes folder that holds it (absent: top level).
class PlaylistSong {
public:
    PlaylistSong(std::string songName, std::optional<std::string> subdirectory)
        : songName_(std::move(songName)), subdirectory_(std::move(subdirectory))
    { }

    const std::string& songName() const { return songName_; }
    const std::optional<std::string>& subdirectory() const { return subdirectory_; }

    // Keyed form: "songName", then "subdirectory" only when present.
    platform::PropertyList encode() const;
    // "songName" required text; "subdirectory" optional text.
    // Throws platform::PropertyListError.
    static PlaylistSong decode(const platform::PropertyList& value);

    friend bool operator==(const PlaylistSong&, const PlaylistSong&) = default;

private:
    std::string songName_;
    std::optional<std::string> subdirectory_;
};

} // namespace tactivo
