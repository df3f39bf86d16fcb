#pragma once

namespace tactivo {

// Whether inspector recordings exist for playback.
struct PlaybackState {
    bool hasPlaybackFiles = false;

    friend bool operator==(const PlaybackState&, const PlaybackState&) = default;
};

} // namespace tactivo
