#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/store/Middleware.h"
#include "platform/media/NowPlayingInfoCenter.h"
#include "platform/media/RemoteCommandCenter.h"

namespace tactivo {

class MetronomeBridge;

// The media controls of the desktop and of headsets, and what the system
// shows as playing: play, pause, stop and play/pause drive the metronome,
// next and previous track step the tempo by 5; the title is "Tactivo" and the
// artist line the tempo. Commands may come on any thread: they answer at
// once and dispatch on the main queue.
class MediaKeys : public std::enable_shared_from_this<MediaKeys> {
public:
    // Create through make_shared. `artwork`: the picture shown with the title.
    explicit MediaKeys(std::optional<std::filesystem::path> artwork = std::nullopt);

    // Registers the handlers; each holds this object.
    void setupRemoteCommands(platform::RemoteCommandCenter& center);

    // The current metronome's tempo: "120" for 120.0, "92.5" for 92.5; "0"
    // without the bridge.
    std::string nowPlayingTempoText() const;
    // What updateNowPlayingInfo shows, read now.
    platform::NowPlayingInfo nowPlayingInfo() const;
    // Shows the tempo on the main queue (read when it runs); the last one wins.
    void updateNowPlayingInfo();

    // Set on the main thread by the store assembly.
    DispatchFunction dispatch;
    std::weak_ptr<MetronomeBridge> audioBridge;
    std::weak_ptr<platform::NowPlayingInfoCenter> nowPlayingCenter;

private:
    void dispatchOnMain(TactivoActions action);

    std::optional<std::filesystem::path> artwork_;
};

} // namespace tactivo
