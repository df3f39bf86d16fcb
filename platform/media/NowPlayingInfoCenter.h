#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tactivo::platform {

// What the system shows about the media this program plays.
struct NowPlayingInfo {
    std::string title;
    std::string artist;
    // A picture file for the artwork; none: no artwork.
    std::optional<std::filesystem::path> artwork;
    bool isPlaying = false;

    friend bool operator==(const NowPlayingInfo&, const NowPlayingInfo&) = default;
};

// Stand-in for the default now-playing centre.
class NowPlayingInfoCenter {
public:
    virtual ~NowPlayingInfoCenter() = default;

    // Replaces what was shown; absent clears it.
    virtual void setNowPlayingInfo(const std::optional<NowPlayingInfo>& info) = 0;
};

} // namespace tactivo::platform
