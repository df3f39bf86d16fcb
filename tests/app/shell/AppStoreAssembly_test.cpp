/*
 * Checks the wiring that makeMainStore builds from an AppStoreAssembly. The router is handed the
 * store and sees each route before the reducer records it. The assembly's media-key and
 * audio-session outputs are filled, and nothing the assembly wired keeps the store alive once the
 * test's own references go. MIDI patch and channel actions reach the engine's MIDI bridge.
 * LocationRouter records, for each route call, the navigation location then in the store, and
 * counts tab rebuilds. CapturingEngine serves as the watch bridge and owns a MIDIBridge whose
 * capture backend keeps every message sent, so the test can read the bytes back.
 */
#include "app/shell/AppStoreAssembly.h"

#include "app/shell/HUDPresenter.h"
#include "app/store/Routable.h"
#include "app/store/TactivoStore.h"
#include "core/host/MetronomeBridge.h"
#include "core/engine/SubdivisionManager.h"
#include "core/midi/MIDIBridge.h"
#include "platform/midi/CaptureMIDIBackend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace tactivo {
namespace {

// Notes, for each route, where the store's navigation location stood then.
class LocationRouter : public Routable {
public:
    // Locks the weak reference, so this returns null once the store is gone instead of keeping it
    // alive.
    std::shared_ptr<TactivoStore> mainStore() const override { return store_.lock(); }
    void setMainStore(std::shared_ptr<TactivoStore> value) override { store_ = value; }
    std::shared_ptr<platform::TabBarController> tabController() const override { return nullptr; }
    std::shared_ptr<platform::ViewController> frontController() const override { return nullptr; }
    HUDPresenter& hudPresenter() override { return hud_; }
    std::shared_ptr<DocumentPickerDelegate> documentPickerDelegate() const override { return nullptr; }
    void route(const RouteTypes&) override
    {
        auto store = mainStore();
        // The location is read at call time. The reducer writes the last reduced action's name
        // there, as the test below shows, so each entry tells which action had been reduced when
        // the route ran.
        locations.push_back(store ? store->state()->navigationState.location : "no store");
    }
    void rebuildTabs(const std::shared_ptr<SubdivisionManager>&) override { ++rebuilds; }
    void presentFullScreen(std::shared_ptr<platform::ViewController>) override { }
    void handleHUDRoute(const RouteTypes&) override { }
    void hideHUDLater() override { }

    std::vector<std::string> locations;
    int rebuilds = 0;

private:
    // Held weakly so the router never owns the store; the first test expects the store to expire
    // when its block ends.
    std::weak_ptr<TactivoStore> store_;
    // A scheduler that drops every step it is given, so nothing this presenter schedules ever
    // runs.
    HUDPresenter hud_{[](double, std::function<void()>) {}};
};

TEST(AppStoreAssemblyTest, TheRouterComesFirstAndTheStoreIsNotKeptAliveByItsOwnCallbacks)
{
    auto router = std::make_shared<LocationRouter>();
    // Declared outside the block so it can show, after the block's locals are destroyed, whether
    // anything still owns the store.
    std::weak_ptr<TactivoStore> weak;
    {
        AppStoreAssembly parts;
        parts.subdivisionManager = std::make_shared<SubdivisionManager>(SubdivisionManager::EventDrainMode::manual);
        parts.router = router;
        // Besides returning the store, makeMainStore fills parts.mediaKeys and
        // parts.audioSessionEvents, which the assertion below requires, and gives the router the
        // store.
        auto store = makeMainStore(parts);
        weak = store;
        EXPECT_EQ(router->mainStore(), store);
        ASSERT_TRUE(parts.mediaKeys && parts.audioSessionEvents);

        // Of the three actions only the middle one is a route, so the router runs once, while the
        // reducer's location ends on the last action.
        store->dispatch(TactivoActions::sendMetronomeStopCommand());
        store->dispatch(TactivoActions::route(RouteTypes::walkthrough()));
        store->dispatch(TactivoActions::reloadViews());
        // The route ran before the reducer recorded the route action.
        EXPECT_EQ(router->locations, std::vector<std::string>{"sendMetronomeStopCommand"});
        EXPECT_EQ(store->state()->navigationState.location, "reloadViews");
        // One tab rebuild over the three dispatches.
        EXPECT_EQ(router->rebuilds, 1);
    }
    EXPECT_TRUE(weak.expired()) << "the engine middleware and the watch link hold the store weakly";
}

// An engine whose MIDI bridge sends to a capture backend.
class CapturingEngine : public MetronomeBridge {
public:
    // Members are built in declaration order (backend, manager_, midi_), so midi_ gets a backend
    // that already exists; connectMIDISources then runs on the finished bridge.
    explicit CapturingEngine(std::shared_ptr<SubdivisionManager> manager) : manager_(std::move(manager))
    {
        midi_.connectMIDISources();
    }
    SubdivisionManager& subdivisionManager() override { return *manager_; }
    MIDIBridge& midiBridge() override { return midi_; }
    void start(MetronomeInputType, bool, std::int64_t, std::int64_t) override { }
    void stop() override { }
    double getSampleRate() override { return 48000.0; }

    // Public so the test can read what was sent; it must stay declared before midi_, which is
    // built from it.
    std::shared_ptr<platform::CaptureMIDIBackend> backend = std::make_shared<platform::CaptureMIDIBackend>();

private:
    std::shared_ptr<SubdivisionManager> manager_;
    MIDIBridge midi_{backend, std::chrono::milliseconds(0)};
};

TEST(AppStoreAssemblyTest, PatchAndChannelChangesSendTheProgramThroughTheEnginesMIDIBridge)
{
    auto manager = std::make_shared<SubdivisionManager>(SubdivisionManager::EventDrainMode::manual);
    Subdivision layer;
    layer.subdivisionID = "A";
    // The layer sends MIDI rather than using the internal synth, starting at program 0 on channel
    // 3.
    layer.midiProperties.useMIDI = true;
    layer.midiProperties.useInternalSynth = false;
    layer.midiProperties.programNumber = 0;
    layer.midiProperties.midiChannel = 3;
    Metronome metronome;
    metronome.subdivisions = {layer};
    manager->currentMetronome.set(metronome);
    auto engine = std::make_shared<CapturingEngine>(manager);

    AppStoreAssembly parts;
    parts.subdivisionManager = manager;
    parts.watchBridge = engine;
    // The engine is passed as the watch bridge; no router is set for this store.
    auto store = makeMainStore(parts);
    // A MIDI program change is status 0xC0 plus the channel, then the program. Patch 5 on channel
    // 3 gives {0xC3, 5}, and moving the channel to 9 resends the current program 5 as {0xC9, 5}.
    store->dispatch(TactivoActions::changeMIDIPatch("A", 5));
    store->dispatch(TactivoActions::changeMIDIChannel("A", 9));

    std::vector<std::vector<std::uint8_t>> sent;
    // Waits, up to five seconds, for the two messages the backend should capture, keeping only
    // their bytes.
    for (const auto& message : engine->backend->waitForSent(2, std::chrono::seconds(5)))
        sent.push_back(message.bytes);
    EXPECT_EQ(sent, (std::vector<std::vector<std::uint8_t>>{{0xC3, 5}, {0xC9, 5}}));
}

} // namespace
} // namespace tactivo
