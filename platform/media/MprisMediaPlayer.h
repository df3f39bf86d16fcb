#pragma once

#include <memory>
#include <string>

#include "platform/media/NowPlayingInfoCenter.h"
#include "platform/media/RemoteCommandCenter.h"

namespace tactivo::platform {

// The now-playing centre and the remote-command centre as an MPRIS2 player
// on the session bus ("org.mpris.MediaPlayer2.<name>", object
// "/org/mpris/MediaPlayer2"), so desktop media keys, panels and headsets
// reach the program. Never on the system bus. Needs a Qt core application;
// lives on its thread, where the commands arrive.
class MprisMediaPlayer : public RemoteCommandCenter, public NowPlayingInfoCenter {
public:
    // `name` is the last part of the bus name; when it is taken, the name gets
    // ".instance<pid>" as MPRIS asks. `desktopEntry`: the .desktop file's name
    // without ".desktop".
    explicit MprisMediaPlayer(const std::string& name = "tactivo", const std::string& identity = "Tactivo",
                              const std::string& desktopEntry = "tactivo");
    ~MprisMediaPlayer() override;
    MprisMediaPlayer(const MprisMediaPlayer&) = delete;
    MprisMediaPlayer& operator=(const MprisMediaPlayer&) = delete;

    // Whether the player is on the bus, and under which name.
    bool isRegistered() const;
    std::string busName() const;

    void addTarget(RemoteCommand command, Handler handler) override;
    void setEnabled(RemoteCommand command, bool enabled) override;
    void setNowPlayingInfo(const std::optional<NowPlayingInfo>& info) override;

    struct Implementation;

private:
    std::unique_ptr<Implementation> implementation_;
};

} // namespace tactivo::platform
