/*
 * Connects the system's remote-control commands to store actions and publishes what shows as now
 * playing. Each handler made in setupRemoteCommands holds a strong reference to the object and
 * returns success at once. It forwards its action through dispatchOnMain, which holds only a weak
 * reference and drops the action when the object or its `dispatch` is gone. Now-playing updates
 * read the tempo and play state from the engine bridge only when the main-queue block runs. The
 * object must be owned by a shared_ptr, since both paths take shared or weak references to it.
 */
#include "app/effects/MediaKeys.h"

#include "core/host/MetronomeBridge.h"
#include "core/engine/SubdivisionManager.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NumberFormatting.h"

#include <cmath>

namespace tactivo {

using platform::RemoteCommand;
using platform::RemoteCommandStatus;

MediaKeys::MediaKeys(std::optional<std::filesystem::path> artwork) : artwork_(std::move(artwork))
{ }

void MediaKeys::dispatchOnMain(TactivoActions action)
{
    // Read on the main thread: the store assembly sets it there.
    std::weak_ptr<MediaKeys> weak = weak_from_this();
    platform::DispatchQueue::main().async([weak, action = std::move(action)] {
        if (auto self = weak.lock(); self && self->dispatch)
            self->dispatch(action);
    });
}

void MediaKeys::setupRemoteCommands(platform::RemoteCommandCenter& center)
{
    // Each action is built once at registration and copied into its handler, so every press sends
    // the same action.
    auto handler = [self = shared_from_this()](TactivoActions action) {
        return [self, action]() {
            self->dispatchOnMain(action);
            return RemoteCommandStatus::success;
        };
    };
    center.addTarget(RemoteCommand::play, handler(TactivoActions::sendMetronomeStartCommand(MetronomeInputType::none)));
    center.addTarget(RemoteCommand::pause, handler(TactivoActions::sendMetronomeStopCommand()));
    center.addTarget(RemoteCommand::stop, handler(TactivoActions::sendMetronomeStopCommand()));
    // Desktop players send one play/pause command where a phone sends two.
    center.addTarget(RemoteCommand::togglePlayPause, handler(TactivoActions::sendMetronomeToggleCommand()));
    center.setEnabled(RemoteCommand::nextTrack, true);
    center.setEnabled(RemoteCommand::previousTrack, true);
    center.addTarget(RemoteCommand::previousTrack,
                     handler(TactivoActions::upDownPressed(ControlType::upDown(), UpDownControlTypes::tempo, -5)));
    center.addTarget(RemoteCommand::nextTrack,
                     handler(TactivoActions::upDownPressed(ControlType::upDown(), UpDownControlTypes::tempo, 5)));
}

std::string MediaKeys::nowPlayingTempoText() const
{
    std::shared_ptr<MetronomeBridge> bridge = audioBridge.lock();
    if (!bridge)
        return "0";
    const float bpm = bridge->subdivisionManager().currentMetronome.get().bpm();
    const float whole = std::round(bpm);
    // Whole tempos print as integers: 120.0 gives "120". The bound keeps the cast to long long in
    // range. NaN fails the equality and infinity fails the bound, so both go to formatNumber, as
    // does 92.5.
    if (bpm == whole && std::fabs(whole) < 9.0e15f)
        return std::to_string(static_cast<long long>(whole));
    // Shortest text that reads back to the same float; non-finite values too.
    return platform::formatNumber(bpm);
}

platform::NowPlayingInfo MediaKeys::nowPlayingInfo() const
{
    platform::NowPlayingInfo info;
    info.title = "Tactivo";
    info.artist = nowPlayingTempoText() + " bpm";
    info.artwork = artwork_;
    if (std::shared_ptr<MetronomeBridge> bridge = audioBridge.lock())
        info.isPlaying = bridge->subdivisionManager().metronomeState().isPlaying;
    return info;
}

void MediaKeys::updateNowPlayingInfo()
{
    std::weak_ptr<MediaKeys> weak = weak_from_this();
    platform::DispatchQueue::main().async([weak] {
        std::shared_ptr<MediaKeys> self = weak.lock();
        if (!self)
            return;
        if (std::shared_ptr<platform::NowPlayingInfoCenter> center = self->nowPlayingCenter.lock())
            center->setNowPlayingInfo(self->nowPlayingInfo());
    });
}

} // namespace tactivo
