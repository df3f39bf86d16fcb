/*
 * Builds the main store for one scene. It makes the reducers and each effect object, wires the
 * given bridges, router and desktop services into them, and sets up media keys, audio-session
 * events and usage, which go back through `parts`. It then creates the store over the middleware
 * list. The store must exist before its dispatch can be handed out, so the engine, media keys,
 * audio-session events and watch manager get their dispatch last, through a weak reference.
 */
#include "app/shell/AppStoreAssembly.h"

#include "app/effects/AudioSessionEvents.h"
#include "app/effects/FileSystemMiddleware.h"
#include "app/effects/MediaKeys.h"
#include "app/effects/MetronomeEngineMiddleware.h"
#include "app/effects/MetronomeMiddleware.h"
#include "app/effects/SettingsMiddleware.h"
#include "app/effects/UsageMiddleware.h"
#include "app/effects/WatchMiddleware.h"
#include "app/effects/WatchSessionManager.h"
#include "app/store/MainReducers.h"
#include "app/store/Routable.h"
#include "app/store/TactivoStore.h"
#include "core/host/MetronomeBridge.h"
#include "core/engine/SubdivisionManager.h"
#include "core/midi/MIDIBridge.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/NowPlayingInfoCenter.h"
#include "platform/media/RemoteCommandCenter.h"

#include <filesystem>

namespace tactivo {

namespace {

// Passes every action on; the program's menu and quick actions need no step.
Middleware shortcutMiddleware()
{
    // The identity middleware: each action goes straight to `next` unchanged.
    return [](DispatchFunction, GetState) { return [](DispatchFunction next) -> DispatchFunction { return next; }; };
}

// Adapts any object with a `middleware(dispatch, getState)` method into a Middleware; the lambda
// holds the shared_ptr, so the store's middleware list keeps the object alive.
template <class Object> Middleware entry(const std::shared_ptr<Object>& object)
{
    return [object](DispatchFunction dispatch, GetState getState) {
        return object->middleware(std::move(dispatch), std::move(getState));
    };
}

} // namespace

std::shared_ptr<TactivoStore> makeMainStore(AppStoreAssembly& parts)
{
    auto reducers = std::make_shared<MainReducers>(parts.subdivisionManager);
    auto fileSystem = std::make_shared<FileSystemMiddleware>(parts.subdivisionManager, parts.documentTracker);
    // Program changes go to the engine's MIDI bridge, held weakly like the
    // other effects hold the engine.
    MetronomeMiddleware::LoadMIDISubdivision loadMIDI;
    // With no watch bridge, `loadMIDI` stays an empty function.
    if (parts.watchBridge) {
        // Held weakly: once the bridge is gone, a program change is dropped rather than keeping
        // the bridge alive.
        loadMIDI = [bridge = std::weak_ptr<MetronomeBridge>(parts.watchBridge)](const Subdivision& subdivision) {
            if (auto strong = bridge.lock())
                strong->midiBridge().loadSubdivision(subdivision);
        };
    }
    auto metronome = std::make_shared<MetronomeMiddleware>(parts.subdivisionManager, std::move(loadMIDI));
    // Made with a null router; the real router is assigned below, once every effect exists.
    auto router = std::make_shared<RouterMiddleware>(nullptr, parts.subdivisionManager, parts.screens);
    auto engine = std::make_shared<app::MetronomeEngineMiddleware>();
    // The artwork is passed only when the file is on disk; otherwise media keys get nullopt.
    auto artwork = platform::Folders::resources() / "tactivo_icon.png";
    parts.mediaKeys = std::make_shared<MediaKeys>(
        std::filesystem::exists(artwork) ? std::optional<std::filesystem::path>(artwork) : std::nullopt);
    // Remote commands are registered only when a command center was supplied.
    if (parts.remoteCommands)
        parts.mediaKeys->setupRemoteCommands(*parts.remoteCommands);
    parts.mediaKeys->nowPlayingCenter = parts.nowPlaying;
    // Captures media keys strongly, so the engine can refresh now-playing info for as long as it
    // lives.
    engine->updateNowPlayingInfo = [mediaKeys = parts.mediaKeys] { mediaKeys->updateNowPlayingInfo(); };
    parts.audioSessionEvents = std::make_shared<AudioSessionEvents>();
    if (parts.audioSessionCenter)
        parts.audioSessionEvents->registerAudioSessionNotifications(*parts.audioSessionCenter);
    auto settings = std::make_shared<SettingsMiddleware>();
    // Applied once, at assembly, through a static call.
    SettingsMiddleware::applyDisplaySettings();
    auto usage = std::make_shared<UsageMiddleware>();
    parts.usage = usage;
    auto watch = std::make_shared<WatchMiddleware>();
    WatchSessionManager::shared()->activate();

    // Bridges go in after construction: the engine uses the engine bridge, while the watch effect
    // and media keys share the watch bridge.
    router->router = parts.router;
    engine->audioBridge = parts.engineBridge;
    watch->audioBridge = parts.watchBridge;
    parts.mediaKeys->audioBridge = parts.watchBridge;

    // The order is router, settings, engine, file system, metronome, usage, watch, with the
    // pass-through shortcut last.
    std::vector<Middleware> middleware{entry(router),    entry(settings), entry(engine), entry(fileSystem),
                                       entry(metronome), entry(usage),    entry(watch),  shortcutMiddleware()};
    // The reducer lambda holds `reducers`, keeping MainReducers alive as long as the store holds
    // the lambda.
    auto store =
        TactivoStore::make([reducers](const TactivoActions& action,
                                      const AppState* previous) { return reducers->reduceAppState(action, previous); },
                           std::move(middleware));

    // The router holds the store strongly; without a router, nothing outside holds it but the
    // caller.
    if (parts.router)
        parts.router->setMainStore(store);
    // Weakly: the store owns the engine middleware, and the watch manager
    // outlives every scene; a strong hold would keep the store forever.
    std::weak_ptr<TactivoStore> weakStore = store;
    // Once the store is destroyed, this dispatch silently does nothing.
    auto dispatch = [weakStore](const TactivoActions& action) {
        if (auto strong = weakStore.lock())
            strong->dispatch(action);
    };
    engine->dispatch = dispatch;
    parts.mediaKeys->dispatch = dispatch;
    parts.audioSessionEvents->dispatch = dispatch;
    WatchSessionManager::shared()->dispatch = dispatch;
    return store;
}

} // namespace tactivo
