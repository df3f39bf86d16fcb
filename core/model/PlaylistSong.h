#pragma once

#include <optional>
#include <string>
#include <utility>

namespace tactivo {

// One entry of a playlist: a saved metronome named by its item name and the
// sub-folder of the metronomes folder that holds it (absent: top level).
class PlaylistSong {
public:
    PlaylistSong(std::string songName, std::optional<std::string> subdirectory)
        : songName_(std::move(songName)), subdirectory_(std::move(subdirectory))
    {
    }

    const std::string& songName() const { return songName_; }
    const std::optional<std::string>& subdirectory() const { return subdirectory_; }

    friend bool operator==(const PlaylistSong&, const PlaylistSong&) = default;

private:
    std::string songName_;
    std::optional<std::string> subdirectory_;
};

} // namespace tactivo
