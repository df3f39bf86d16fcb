#pragma once

#include "app/shell/RouterMiddleware.h"

#include <memory>

namespace tactivo {

namespace platform {
class NowPlayingInfoCenter;
class NotificationCenter;
class RemoteCommandCenter;
} // namespace platform

class ApplicationEngineBridge;
class AudioSessionEvents;
class FileSystemDocumentTracker;
class MediaKeys;
class MetronomeBridge;
class Routable;
class SubdivisionManager;
class TactivoStore;
class UsageMiddleware;

// Builds the program's store for one scene: every middleware in its place,
// the router and (weakly) the engine bridge wired in, the services that run
// from the start started, and the store's dispatch handed to whoever needs it.
struct AppStoreAssembly {
    // The router the router middleware performs routes on and the engine
    // bridge the engine and watch effects drive (its MIDI bridge sends the
    // program changes); both may be null in tests.
    std::shared_ptr<SubdivisionManager> subdivisionManager;
    std::shared_ptr<Routable> router;
    std::shared_ptr<ApplicationEngineBridge> engineBridge;
    std::shared_ptr<MetronomeBridge> watchBridge;
    RouterMiddleware::Screens screens = RouterMiddleware::defaultScreens();
    // The desktop's media controls and what it shows as playing; none: no
    // remote commands, and the now-playing refresh does nothing.
    std::shared_ptr<platform::RemoteCommandCenter> remoteCommands;
    std::shared_ptr<platform::NowPlayingInfoCenter> nowPlaying;
    // Where audio-session route changes and interruptions are posted.
    platform::NotificationCenter* audioSessionCenter = nullptr;
    // What lists the stores; none: the file-system middleware makes its own.
    std::shared_ptr<FileSystemDocumentTracker> documentTracker;

    // Made by the assembly and kept by whoever keeps the store.
    std::shared_ptr<MediaKeys> mediaKeys;
    std::shared_ptr<AudioSessionEvents> audioSessionEvents;
    // Told when the program ends, so a run still playing is recorded.
    std::shared_ptr<UsageMiddleware> usage;
};

// The middleware order is router, settings, engine, file system, metronome,
// usage, watch, shortcut.
std::shared_ptr<TactivoStore> makeMainStore(AppStoreAssembly& parts);

} // namespace tactivo
