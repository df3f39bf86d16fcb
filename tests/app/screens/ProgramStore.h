#pragma once

#include "app/effects/ApplicationEngineBridge.h"
#include "app/shell/AppStoreAssembly.h"
#include "app/shell/HUDPresenter.h"
#include "app/store/Routable.h"
#include "app/store/TactivoActions.h"
#include "app/store/TactivoStore.h"
#include "core/engine/SubdivisionManager.h"
#include "platform/foundation/DispatchQueue.h"

#include <QCoreApplication>
#include <QEvent>

#include <functional>
#include <memory>
#include <vector>

namespace tactivo::testing {

// The engine as the store sees it: start and stop flip the running state and
// report it later on the main queue, as the engine's event drain does.
class EngineStandIn : public ApplicationEngineBridge {
public:
    EngineStandIn() : manager(std::make_shared<SubdivisionManager>(SubdivisionManager::EventDrainMode::manual)) { }

    SubdivisionManager& subdivisionManager() override { return *manager; }
    void start(MetronomeInputType, bool, std::int64_t, std::int64_t) override
    {
        manager->setIsPlaying(true);
        report(TactivoActions::metronomeStarted());
    }
    void stop() override
    {
        manager->setIsPlaying(false);
        report(TactivoActions::metronomeStopped());
    }
    void setEventListenerChannel(std::int64_t) override { }
    void exportAudio(const std::filesystem::path&, std::int64_t, std::int64_t, AudioExportCompletion) override { }
    void exportMIDI(const std::filesystem::path&, std::int64_t, std::int64_t, std::int64_t, std::int64_t,
                    std::function<void(const MIDIExportResult&)> completion) override
    {
        completion(MIDIExportResult{true, {}});
    }
    void exportInspectorPlayback(PlaybackExportType, const std::filesystem::path&, AudioExportCompletion) override { }

    std::shared_ptr<SubdivisionManager> manager;
    std::weak_ptr<TactivoStore> store;

private:
    void report(TactivoActions action)
    {
        platform::DispatchQueue::main().async([weak = store, action = std::move(action)] {
            if (auto strong = weak.lock())
                strong->dispatch(action);
        });
    }
};

// Keeps every route; a confirmation is answered with its button at once when
// asked to, the way a user's click on it ends up calling it.
class RouterStandIn : public Routable {
public:
    std::shared_ptr<TactivoStore> mainStore() const override { return store_.lock(); }
    void setMainStore(std::shared_ptr<TactivoStore> value) override { store_ = value; }
    std::shared_ptr<platform::TabBarController> tabController() const override { return nullptr; }
    std::shared_ptr<platform::ViewController> frontController() const override { return nullptr; }
    HUDPresenter& hudPresenter() override { return hud_; }
    std::shared_ptr<DocumentPickerDelegate> documentPickerDelegate() const override { return nullptr; }
    void route(const RouteTypes& route) override
    {
        routes.push_back(route);
        if (const auto* confirmation = route.as<RouteTypes::ShowConfirmationAlert>();
            confirmation && confirmAtOnce && confirmation->completionBlock)
            confirmation->completionBlock(AlertAction{confirmation->buttonTitle});
    }
    void rebuildTabs(const std::shared_ptr<SubdivisionManager>&) override { }
    void presentFullScreen(std::shared_ptr<platform::ViewController>) override { }
    void handleHUDRoute(const RouteTypes&) override { }
    void hideHUDLater() override { }

    // The last text entry asked for, if any.
    const RouteTypes::ShowTextInputAlert* lastTextEntry() const
    {
        for (auto route = routes.rbegin(); route != routes.rend(); ++route)
            if (const auto* entry = route->as<RouteTypes::ShowTextInputAlert>())
                return entry;
        return nullptr;
    }

    std::vector<RouteTypes> routes;
    bool confirmAtOnce = false;

private:
    std::weak_ptr<TactivoStore> store_;
    HUDPresenter hud_{[](double, std::function<void()>) {}};
};

// Frees the widgets left to the event loop while what they observe still
// lives: declare it after the notification centre and the store, before the
// controllers.
struct DeferredDeletions {
    DeferredDeletions() = default;
    DeferredDeletions(const DeferredDeletions&) = delete;
    DeferredDeletions& operator=(const DeferredDeletions&) = delete;
    ~DeferredDeletions() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
};

// The program's store, made by the same assembly the program uses, over the
// engine and router stand-ins.
struct ProgramStore {
    ProgramStore()
    {
        AppStoreAssembly parts;
        parts.subdivisionManager = engine->manager;
        parts.router = router;
        parts.engineBridge = engine;
        store = makeMainStore(parts);
        engine->store = store;
        keep = {parts.mediaKeys, parts.audioSessionEvents};
    }
    // A kept route's answer holds the chain, and the chain holds the router.
    ~ProgramStore() { router->routes.clear(); }
    ProgramStore(const ProgramStore&) = delete;
    ProgramStore& operator=(const ProgramStore&) = delete;

    std::shared_ptr<EngineStandIn> engine = std::make_shared<EngineStandIn>();
    std::shared_ptr<RouterStandIn> router = std::make_shared<RouterStandIn>();
    std::shared_ptr<TactivoStore> store;
    std::vector<std::shared_ptr<void>> keep;
};

} // namespace tactivo::testing
