#pragma once

#include <functional>

namespace tactivo::platform {

// The media commands that lock-screen, desktop and headset controls send.
enum class RemoteCommand { play, pause, stop, togglePlayPause, nextTrack, previousTrack };

enum class RemoteCommandStatus { success, noSuchContent, commandFailed };

// Stand-in for the shared remote-command centre: handlers per command, called
// on whatever thread the platform delivers the command on.
class RemoteCommandCenter {
public:
    using Handler = std::function<RemoteCommandStatus()>;

    virtual ~RemoteCommandCenter() = default;

    // Adds a handler; a command with handlers is enabled.
    virtual void addTarget(RemoteCommand command, Handler handler) = 0;
    virtual void setEnabled(RemoteCommand command, bool enabled) = 0;
};

} // namespace tactivo::platform
