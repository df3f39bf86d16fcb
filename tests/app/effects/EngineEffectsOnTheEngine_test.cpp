// The engine effects on the real engine: the program's bridge playing to the
// null device, its events coming back through the event bridge into a store
// with the real reducers, engine and metronome middlewares.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/effects/ApplicationEngineBridge.h"
#include "app/effects/EngineEventBridge.h"
#include "app/effects/MetronomeEngineMiddleware.h"
#include "app/effects/MetronomeMiddleware.h"
#include "app/store/EngineNotifications.h"
#include "app/store/MainReducers.h"
#include "app/store/TactivoStore.h"
#include "core/host/MetronomeToEngineBridge.h"
#include "core/link/ABLLinkManager.h"
#include "core/midi/MIDIBridge.h"
#include "core/midi/MIDIExporter.h"
#include "platform/foundation/ConsoleCapture.h"
#include "platform/foundation/ManualRunner.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/app/store/SettingsSandbox.h"
#include "tests/core/host/MetronomeAudioEngineFixture.h"

namespace tactivo {
namespace {

namespace fs = std::filesystem;

// The program's bridge as the engine effects see it.
class BridgeOnTheEngine : public ApplicationEngineBridge {
public:
    // The bridge is held by reference, not owned, and each call forwards to the engine bridge the
    // fixture owns.
    explicit BridgeOnTheEngine(MetronomeToEngineBridge& bridge) : bridge_(bridge) { }

    SubdivisionManager& subdivisionManager() override { return bridge_.subdivisionManager(); }
    void start(MetronomeInputType inputType, bool mixWithOthers, std::int64_t audioInputLatency,
               std::int64_t midiInputLatency) override
    {
        bridge_.start(inputType, mixWithOthers, audioInputLatency, midiInputLatency);
    }
    void stop() override { bridge_.stop(); }
    void setEventListenerChannel(std::int64_t channel) override
    {
        // The channel is narrowed to `int` for the MIDI bridge.
        bridge_.midiBridge().setEventListenerChannel(static_cast<int>(channel));
    }
    void exportAudio(const fs::path& url, std::int64_t runTimeInSeconds, std::int64_t runTimeInMeasures,
                     AudioExportCompletion completion) override
    {
        // The engine's completion gives only the result, so the URL is captured here and handed
        // back with it.
        bridge_.exportAudio(url, runTimeInSeconds, runTimeInMeasures,
                            [url, completion](const AudioExportResult& result) { completion(url, result); });
    }
    void exportMIDI(const fs::path& url, std::int64_t runTimeInMeasures, std::int64_t midiChannel,
                    std::int64_t startNote, std::int64_t noteInterval,
                    std::function<void(const MIDIExportResult&)> completion) override
    {
        bridge_.exportMIDI(url, runTimeInMeasures, midiChannel, startNote, noteInterval, std::move(completion));
    }
    // Inspector playback export does nothing on this bridge.
    void exportInspectorPlayback(PlaybackExportType, const fs::path&, AudioExportCompletion) override { }

private:
    MetronomeToEngineBridge& bridge_;
};

// A Link manager that never reaches the network.
std::shared_ptr<ABLLinkManager> offlineLink()
{
    ABLLinkManagerHost host;
    // A null link handle keeps Link off any network. The clock is fixed, the sample rate follows
    // the global one and the output latency is zero.
    host.makeLink = [](double) -> ABLLinkRef { return nullptr; };
    host.now = [] { return std::uint64_t{1'000'000'000}; };
    host.sampleRate = [] { return getGlobalSampleRate(); };
    host.outputLatency = [] { return 0.0; };
    return std::make_shared<ABLLinkManager>(host);
}

class EngineEffectsOnTheEngineTest : public testing::SettingsSandbox {
protected:
    void SetUp() override
    {
        SettingsSandbox::SetUp();
        audio = std::make_unique<testing::AudioFixture>(48000.0);
        // play() and the export waits drive time by advancing the main runner, so it must be the
        // manual kind.
        runner = std::dynamic_pointer_cast<platform::ManualRunner>(platform::DispatchQueue::mainRunner());
        ASSERT_NE(runner, nullptr);
        bridge = std::make_unique<MetronomeToEngineBridge>(&audio->session, audio->midiBridge, audio->manager,
                                                           offlineLink());
        effectsBridge = std::make_shared<BridgeOnTheEngine>(*bridge);
        engine->audioBridge = effectsBridge;
        // Both exports go into the sandbox's "exports" folder, which is created on the next line.
        engine->compressedExportLocation = [this] { return exports / "Tactivo Export now.m4a"; };
        engine->midiExportLocation = [this] { return exports / "Tactivo MIDI.mid"; };
        fs::create_directories(exports);

        auto reducers = std::make_shared<MainReducers>(audio->manager);
        auto metronome = std::make_shared<MetronomeMiddleware>(audio->manager);
        // The recorder comes first in the chain, so it records every dispatched action, including
        // the ones the later middlewares dispatch back through the store.
        Middleware recorder = [this](DispatchFunction, GetState) {
            return [this](DispatchFunction next) -> DispatchFunction {
                return [this, next](const TactivoActions& action) {
                    actions.push_back(action.description());
                    next(action);
                };
            };
        };
        store = TactivoStore::make(
            [reducers](const TactivoActions& action, const AppState* state) {
                return reducers->reduceAppState(action, state);
            },
            {recorder,
             [this](DispatchFunction dispatch, GetState getState) { return engine->middleware(dispatch, getState); },
             [metronome](DispatchFunction dispatch, GetState getState) {
                 return metronome->middleware(dispatch, getState);
             }});
        // Actions from the engine middleware go back through the full store, recorder included.
        engine->dispatch = [this](const TactivoActions& action) { store->dispatch(action); };
        // The event bridge gets the store through a lambda, so it reads the `store` field at the
        // time of each event.
        events = std::make_shared<EngineEventBridge>([this] { return store; });
        audio->manager->setDelegate(events);
        // Synchronous delivery records the beat index inside the dispatch that posted it.
        beats = platform::NotificationCenter::defaultCenter().addObserver(
            EngineNotifications::beatChanged, platform::Delivery::synchronous,
            [this](const platform::Notification& note) {
                beatsInMeasure.push_back(note.value<MetronomeState>("metronomeState")->curBeatInMeasure);
            });
        ending = platform::NotificationCenter::defaultCenter().addObserver(
            EngineNotifications::metronomeEnding, platform::Delivery::synchronous,
            [this](const platform::Notification&) { ++endings; });
        audio->load(testing::metronomeWith(120.0f, {testing::soundingLayer("Clave")}));
        // Setting up and loading the metronome may dispatch actions. They are cleared so each test
        // counts only its own.
        actions.clear();
    }
    void TearDown() override
    {
        // Observers are removed first, so no notification can reach this fixture while the engine
        // stops.
        platform::NotificationCenter::defaultCenter().removeObserver(beats);
        platform::NotificationCenter::defaultCenter().removeObserver(ending);
        bridge->stop();
        store.reset();
        bridge.reset();
        audio.reset();
        SettingsSandbox::TearDown();
    }

    // Lets the device play for `seconds` of real time while the main queue
    // follows on its own clock.
    void play(double seconds)
    {
        const auto step = std::chrono::milliseconds(10);
        // Each step sleeps 10 ms of real time, then hands the engine's queued events to the
        // delegate and moves the main runner on by the same 0.01 s.
        for (double elapsed = 0; elapsed < seconds; elapsed += 0.01) {
            std::this_thread::sleep_for(step);
            audio->manager->drainEvents();
            runner->advance(0.01);
        }
    }
    std::size_t count(const std::string& description) const
    {
        return static_cast<std::size_t>(std::count(actions.begin(), actions.end(), description));
    }

    std::unique_ptr<testing::AudioFixture> audio;
    std::shared_ptr<platform::ManualRunner> runner;
    std::unique_ptr<MetronomeToEngineBridge> bridge;
    std::shared_ptr<BridgeOnTheEngine> effectsBridge;
    std::shared_ptr<app::MetronomeEngineMiddleware> engine = std::make_shared<app::MetronomeEngineMiddleware>();
    std::shared_ptr<TactivoStore> store;
    std::shared_ptr<EngineEventBridge> events;
    platform::ObserverToken beats;
    platform::ObserverToken ending;
    std::vector<std::string> actions;
    std::vector<std::int64_t> beatsInMeasure;
    int endings = 0;
    fs::path exports = folder / "exports";
};

TEST_F(EngineEffectsOnTheEngineTest, StartStopAndToggleDriveTheEngineAndItsEventsComeBackAsActions)
{
    platform::ConsoleCapture console;
    // Starting is synchronous: the bridge runs right after dispatch.
    store->dispatch(TactivoActions::sendMetronomeStartCommand(MetronomeInputType::none));
    EXPECT_TRUE(bridge->isRunning());
    play(1.2);
    EXPECT_EQ(count(TactivoActions::metronomeStarted().description()), 1u);
    EXPECT_TRUE(store->state()->appMetronomeState.metronomeState.isPlaying);
    // 120 bpm: a beat every half second, each one action and one notification.
    ASSERT_GE(beatsInMeasure.size(), 2u);
    const auto beatActions = std::count_if(actions.begin(), actions.end(), [](const std::string& action) {
        return action.rfind("changeBeatInMeasure(", 0) == 0;
    });
    EXPECT_EQ(static_cast<std::size_t>(beatActions), beatsInMeasure.size());
    for (std::size_t index = 0; index < beatsInMeasure.size(); ++index)
        EXPECT_EQ(beatsInMeasure[index], static_cast<std::int64_t>(index % 4));

    // Playing, so the toggle stops.
    store->dispatch(TactivoActions::sendMetronomeToggleCommand());
    play(0.2);
    EXPECT_FALSE(bridge->isRunning());
    EXPECT_EQ(count(TactivoActions::metronomeStopped().description()), 1u);
    // The toggle while playing stops the engine and produces exactly one stop action, one
    // count-off route and one ending notification.
    EXPECT_EQ(count(TactivoActions::route(RouteTypes::endCountoff(0.1)).description()), 1u);
    EXPECT_EQ(endings, 1);
    EXPECT_FALSE(store->state()->appMetronomeState.metronomeState.isPlaying);

    store->dispatch(TactivoActions::sendMetronomeToggleCommand());
    play(0.1);
    EXPECT_TRUE(bridge->isRunning());
    store->dispatch(TactivoActions::sendMetronomeStopCommand());
    play(0.1);
    EXPECT_FALSE(bridge->isRunning());

    const std::vector<std::string> lines = console.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "START........."), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Stop engine..."), lines.end());
}

TEST_F(EngineEffectsOnTheEngineTest, AHugeTypedTempoPlaysWithoutHangingTheEngine)
{
    // The typed tempo reaches the manager as entered, as the next line checks.
    store->dispatch(TactivoActions::upDownValueEntered(ControlType::upDown(), UpDownValueType::changeTempo(100000.0f)));
    ASSERT_EQ(audio->manager->currentMetronome.get().bpm(), 100000.0f);
    store->dispatch(TactivoActions::sendMetronomeStartCommand(MetronomeInputType::none));
    play(0.3);
    store->dispatch(TactivoActions::sendMetronomeStopCommand());
    play(0.1);
    // Even at that tempo, the stop command still goes through and is reported exactly once.
    EXPECT_FALSE(bridge->isRunning());
    EXPECT_EQ(count(TactivoActions::metronomeStopped().description()), 1u);
}

TEST_F(EngineEffectsOnTheEngineTest, AudioAndMIDIExportsWriteTheirFilesAndOfferThem)
{
    store->dispatch(TactivoActions::sendMIDIExportCommand(2, 1, 60, 1));
    // The MIDI export completes within the dispatch, so the file can be checked at once.
    EXPECT_TRUE(fs::exists(exports / "Tactivo MIDI.mid"));
    EXPECT_EQ(
        count(TactivoActions::route(RouteTypes::presentActivityViewController(exports / "Tactivo MIDI.mid", std::any()))
                  .description()),
        1u);

    store->dispatch(TactivoActions::sendMetronomeExportCommand(2, -1));
    const fs::path audioFile = exports / "Tactivo Export now.m4a";
    const std::string share =
        TactivoActions::route(RouteTypes::presentActivityViewController(audioFile, std::any())).description();
    // The audio export finishes in the background. The test polls for up to 1000 rounds of 10 ms,
    // advancing the runner each time, until the share route appears.
    for (int wait = 0; wait < 1000 && count(share) == 0; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        runner->advance(0.01);
    }
    // Exactly one dismissal of the progress view is expected before the file is offered.
    EXPECT_EQ(count(TactivoActions::route(RouteTypes::dismissExportingProgress()).description()), 1u);
    ASSERT_EQ(count(share), 1u);
    ASSERT_TRUE(fs::exists(audioFile));
    EXPECT_GT(fs::file_size(audioFile), 0u);
}

TEST_F(EngineEffectsOnTheEngineTest, ExportsThatCannotBeWrittenShowWhyAndOfferNothing)
{
    // Neither file can be made: their folder does not exist.
    engine->compressedExportLocation = [this] { return exports / "gone" / "Tactivo Export now.m4a"; };
    engine->midiExportLocation = [this] { return exports / "gone" / "Tactivo MIDI.mid"; };
    const auto shares = [this] {
        return std::count_if(actions.begin(), actions.end(), [](const std::string& action) {
            return action.find("presentActivityViewController") != std::string::npos;
        });
    };
    const auto alerts = [this] {
        std::vector<std::string> found;
        for (const std::string& action : actions)
            if (action.find("showAlert") != std::string::npos)
                found.push_back(action);
        return found;
    };

    store->dispatch(TactivoActions::sendMIDIExportCommand(2, 1, 60, 1));
    // The MIDI failure shows its alert within the dispatch, with no waiting.
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_NE(alerts()[0].find("Error exporting MIDI: "), std::string::npos) << alerts()[0];

    store->dispatch(TactivoActions::sendMetronomeExportCommand(2, -1));
    for (int wait = 0; wait < 1000 && alerts().size() < 2; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        runner->advance(0.01);
    }
    EXPECT_EQ(count(TactivoActions::route(RouteTypes::dismissExportingProgress()).description()), 1u);
    ASSERT_EQ(alerts().size(), 2u);
    EXPECT_NE(alerts()[1].find("Error exporting audio: "), std::string::npos) << alerts()[1];
    // The audio alert carries the file system's reason along with its prefix.
    EXPECT_NE(alerts()[1].find("No such file or directory"), std::string::npos) << alerts()[1];
    // Neither failed export is offered for sharing.
    EXPECT_EQ(shares(), 0);
    // The render's scratch file went with the failed compression.
    EXPECT_FALSE(fs::exists(exports / "Tactivo Export.caf"));
}

} // namespace
} // namespace tactivo
