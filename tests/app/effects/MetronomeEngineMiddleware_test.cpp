/*
 * Tests the middleware that forwards start, stop, toggle, volume, export and calibration actions
 * to the audio engine through a fake bridge that records each call as text. Settings come from a
 * sandboxed shared-defaults store. Exports run on the global queue and a converter thread, and
 * their results come back through a hand-run main queue. Each action is handed to the next
 * handler, and every action except beat changes then calls the lock-screen refresh hook. A test
 * usually sends an action through the middleware, drains the background work, runs or advances the
 * main queue, and then compares engine calls, routes and refresh counts.
 */
#include "app/effects/MetronomeEngineMiddleware.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "app/store/AppStorageCompat.h"
#include "app/store/SharedDefaults.h"
#include "platform/foundation/ConsoleCapture.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/app/effects/FakeEngineBridge.h"
#include "tests/app/store/SettingsSandbox.h"

namespace tactivo {
namespace {

namespace fs = std::filesystem;
using app::MetronomeEngineMiddleware;
using platform::PropertyList;

// Wraps a route in its action so it can be compared with the recorded action descriptions.
std::string routeText(const RouteTypes& route)
{
    return TactivoActions::route(route).description();
}

class MetronomeEngineMiddlewareTest : public testing::SettingsSandbox {
protected:
    // The middleware is curried: it takes a dispatch and a state getter, then the next handler.
    // Its own dispatch goes to dispatched, while the engine's separate dispatch hook used by
    // calibration goes to calibrationDispatches.
    void SetUp() override
    {
        SettingsSandbox::SetUp();
        engine->audioBridge = bridge;
        engine->dispatch = [this](const TactivoActions& action) {
            calibrationDispatches.push_back(action.description());
        };
        engine->updateNowPlayingInfo = [this] { ++refreshes; };
        engine->compressedExportLocation = [this] { return compressedLocation; };
        engine->midiExportLocation = [this] { return midiLocation; };
        handler = engine->middleware(
            [this](const TactivoActions& action) { dispatched.push_back(action.description()); },
            [this] { return state; })([this](const TactivoActions& action) { passedOn.push_back(action.kind()); });
    }
    // Background exports must finish before suite availability is restored and the sandbox is torn
    // down, or a late converter could touch settings that are gone.
    void TearDown() override
    {
        platform::DispatchQueue::global().waitUntilIdle();
        bridge->joinConverters();
        platform::UserDefaults::setSuiteAvailableForTesting(true);
        SettingsSandbox::TearDown();
    }

    void setting(const char* key, PropertyList value) { sharedDefaults()->set(key, std::move(value)); }
    // Replaces the whole state with a fresh one whose only set value is the playing flag, which
    // toggle reads.
    void playing(bool isPlaying)
    {
        auto playingState = std::make_shared<AppState>();
        playingState->appMetronomeState.metronomeState.isPlaying = isPlaying;
        state = playingState;
    }
    // Lets an export run on its global queue and its converter finish.
    void finishExports()
    {
        platform::DispatchQueue::global().waitUntilIdle();
        bridge->joinConverters();
    }

    std::shared_ptr<testing::FakeEngineBridge> bridge = std::make_shared<testing::FakeEngineBridge>();
    std::shared_ptr<MetronomeEngineMiddleware> engine = std::make_shared<MetronomeEngineMiddleware>();
    std::shared_ptr<const AppState> state;
    std::optional<fs::path> compressedLocation = fs::path("/exports/Tactivo Export 2026-12-12.m4a");
    std::optional<fs::path> midiLocation = fs::path("/exports/Tactivo MIDI.mid");
    // Entry point that tests call to send an action through the middleware.
    DispatchFunction handler;
    std::vector<TactivoActions::Kind> passedOn;
    std::vector<std::string> dispatched;
    std::vector<std::string> calibrationDispatches;
    int refreshes = 0;
};

TEST_F(MetronomeEngineMiddlewareTest, StartTakesMixingAndLatenciesFromTheSettingsButNeverMixesWhileRecordingAudio)
{
    struct Case {
        MetronomeInputType input;
        bool mixSetting;
        const char* expectedStart;
    };
    // Recording audio input forces mixWithOthers off whatever the setting says; MIDI and no-input
    // starts follow the setting.
    const Case cases[] = {
        {MetronomeInputType::audio, true, "start(audio, mixWithOthers: false, audio: 300, midi: 20)"},
        {MetronomeInputType::audio, false, "start(audio, mixWithOthers: false, audio: 300, midi: 20)"},
        {MetronomeInputType::midi, true, "start(midi, mixWithOthers: true, audio: 300, midi: 20)"},
        {MetronomeInputType::none, true, "start(none, mixWithOthers: true, audio: 300, midi: 20)"},
        {MetronomeInputType::none, false, "start(none, mixWithOthers: false, audio: 300, midi: 20)"},
    };
    // The stored MIDI channel is passed to listen before each start.
    setting("inspectorMidiChannel", 5);
    // The calibration stores a real number; the engine takes whole frames.
    setting("inspectorAudioLatencyCompensation", 300.7);
    setting("inspectorMidiLatencyCompensation", 20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expectedStart);
        bridge->clear();
        setting("mixWithOthers", c.mixSetting);
        handler(TactivoActions::sendMetronomeStartCommand(c.input));
        EXPECT_EQ(bridge->calls(), (std::vector<std::string>{"listen(5)", c.expectedStart}));
    }
    // Every start is still passed on to the next handler.
    EXPECT_EQ(passedOn.size(), std::size(cases));
}

TEST_F(MetronomeEngineMiddlewareTest, WithoutASettingsStoreStartAsksForNoLatencyCompensation)
{
    // With the settings suite unavailable there is no store, so the start uses -1 for the channel
    // and both latencies and mixing is off.
    platform::UserDefaults::resetForTesting();
    platform::UserDefaults::setSuiteAvailableForTesting(false);
    ASSERT_EQ(sharedDefaults(), nullptr);
    handler(TactivoActions::sendMetronomeStartCommand(MetronomeInputType::midi));
    handler(TactivoActions::sendMetronomeStopCommand());
    EXPECT_EQ(bridge->calls(), (std::vector<std::string>{
                                   "listen(-1)", "start(midi, mixWithOthers: false, audio: -1, midi: -1)", "stop"}));
}

TEST_F(MetronomeEngineMiddlewareTest, ToggleFollowsThePlayingFlagOfTheState)
{
    setting("mixWithOthers", true);
    setting("inspectorMidiChannel", 5);
    setting("inspectorAudioLatencyCompensation", 300);
    setting("inspectorShowPeakLines", true);
    std::vector<std::vector<MetronomeEvent>> peakPublications;
    // Subscribes to peak publications before the actions run; the list is cleared first so only
    // what the actions cause is counted.
    auto peaks = bridge->manager->eventStorage().subscribePeakEvents(
        [&](const std::vector<MetronomeEvent>& events) { peakPublications.push_back(events); });
    peakPublications.clear();

    // Playing leads to stop; not playing leads to start. A null state also leads to start.
    playing(true);
    handler(TactivoActions::sendMetronomeToggleCommand());
    playing(false);
    handler(TactivoActions::sendMetronomeToggleCommand());
    state = nullptr;
    handler(TactivoActions::sendMetronomeToggleCommand());

    // No listen channel, no latencies, and no peak search on this path.
    EXPECT_EQ(bridge->calls(),
              (std::vector<std::string>{"stop", "start(none, mixWithOthers: true, audio: -1, midi: -1)",
                                        "start(none, mixWithOthers: true, audio: -1, midi: -1)"}));
    // Even with peak lines shown, a stop reached through toggle does not search for peaks.
    EXPECT_TRUE(peakPublications.empty());
}

TEST_F(MetronomeEngineMiddlewareTest, StopSearchesPeaksOnlyWhenThePeakLinesAreShown)
{
    std::vector<std::vector<MetronomeEvent>> peakPublications;
    auto peaks = bridge->manager->eventStorage().subscribePeakEvents(
        [&](const std::vector<MetronomeEvent>& events) { peakPublications.push_back(events); });
    peakPublications.clear();

    // With peak lines hidden, a stop publishes no peaks; once they are shown, each stop publishes
    // once.
    setting("inspectorShowPeakLines", false);
    handler(TactivoActions::sendMetronomeStopCommand());
    EXPECT_TRUE(peakPublications.empty());

    setting("inspectorShowPeakLines", true);
    setting("inspectorPeakAmplificationFactor", 0.5);
    handler(TactivoActions::sendMetronomeStopCommand());
    EXPECT_EQ(peakPublications.size(), 1u);
    EXPECT_EQ(bridge->calls(), (std::vector<std::string>{"stop", "stop"}));
}

TEST_F(MetronomeEngineMiddlewareTest, EveryActionButBeatsRefreshesTheLockScreenAfterTheReducers)
{
    struct Case {
        TactivoActions action;
        int refreshes;
    };
    const Case cases[] = {
        {TactivoActions::changeBeatInMeasure(MetronomeState()), 0},
        {TactivoActions::initAction(), 1},
        {TactivoActions::setMetronome(Metronome()), 1},
        {TactivoActions::tabSelected(AppNavigationState::Tab::wheel), 1},
        {TactivoActions::sendMetronomeStopCommand(), 1},
        {TactivoActions::setMasterVolume(0.5f), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action.description());
        refreshes = 0;
        std::vector<std::string> order;
        // Records the order so the refresh can be checked to come after the next handler;
        // changeBeatInMeasure is the one action that skips it.
        engine->updateNowPlayingInfo = [&] {
            order.push_back("refresh");
            ++refreshes;
        };
        DispatchFunction ordered = engine->middleware([](const TactivoActions&) {}, [] { return nullptr; })(
            [&](const TactivoActions&) { order.push_back("next"); });
        ordered(c.action);
        EXPECT_EQ(refreshes, c.refreshes);
        EXPECT_EQ(order.front(), "next");
    }
}

TEST_F(MetronomeEngineMiddlewareTest, MasterVolumeReachesTheMixerUnlessItIsNoUsableGain)
{
    platform::ConsoleCapture console;
    handler(TactivoActions::setMasterVolume(0.25f));
    EXPECT_EQ(bridge->manager->masterVolume.get(), 0.25f);
    // NaN, infinity and a negative value all leave the earlier 0.25 in place. Only the accepted
    // value is logged first, and all four actions still refresh.
    for (float unusable : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -1.0f}) {
        handler(TactivoActions::setMasterVolume(unusable));
        EXPECT_EQ(bridge->manager->masterVolume.get(), 0.25f) << unusable;
    }
    EXPECT_EQ(console.lines().front(), "QV: Set master volume 0.25");
    EXPECT_EQ(refreshes, 4);
}

// Loading a metronome stops the engine.
TEST_F(MetronomeEngineMiddlewareTest, SettingAMetronomeStopsTheEngine)
{
    handler(TactivoActions::setMetronome(Metronome::defaultMetronome()));
    EXPECT_EQ(bridge->calls(), (std::vector<std::string>{"stop"}));
}

TEST_F(MetronomeEngineMiddlewareTest, WithoutTheBridgeNothingReachesTheEngineAndTheLockScreenStillRefreshes)
{
    // With the bridge gone, no engine call and no calibration step happen even 20 s later, yet
    // each of the five actions still refreshes once.
    engine->audioBridge.reset();
    handler(TactivoActions::sendMetronomeStartCommand(MetronomeInputType::none));
    handler(TactivoActions::sendMetronomeStopCommand());
    handler(TactivoActions::sendMetronomeToggleCommand());
    handler(TactivoActions::sendMIDIExportCommand(4, 1, 60, 2));
    handler(TactivoActions::runCalibrationSequence());
    mainQueue->advance(20.0);
    EXPECT_TRUE(bridge->calls().empty());
    EXPECT_TRUE(calibrationDispatches.empty());
    EXPECT_EQ(refreshes, 5);
}

TEST_F(MetronomeEngineMiddlewareTest, AudioExportFinishesOnTheMainQueueThenSharesTwoSecondsLater)
{
    bridge->finishedFile = "/exports/finished.m4a";
    // The progress route goes out at once, before any export work starts.
    handler(TactivoActions::sendMetronomeExportCommand(30, 8));
    EXPECT_EQ(dispatched, (std::vector<std::string>{routeText(RouteTypes::exportingProgressDisplay())}));
    EXPECT_EQ(refreshes, 1);

    // After the converter is done, only the export call exists; stop and dismiss wait for the main
    // queue.
    finishExports();
    // The converter's thread touched neither the engine nor the store.
    EXPECT_EQ(bridge->calls(), (std::vector<std::string>{"exportAudio(Tactivo Export 2026-12-12.m4a, 30 s, 8 bars)"}));
    EXPECT_EQ(dispatched.size(), 1u);

    mainQueue->runPending();
    EXPECT_EQ(bridge->calls().back(), "stop");
    EXPECT_EQ(dispatched.back(), routeText(RouteTypes::dismissExportingProgress()));
    // The share is not there at 1.9 s and comes at 2.0 s after the dismiss.
    mainQueue->advance(1.9);
    EXPECT_EQ(dispatched.size(), 2u);
    mainQueue->advance(0.1);
    EXPECT_EQ(dispatched.back(),
              routeText(RouteTypes::presentActivityViewController("/exports/finished.m4a", std::any())));
}

TEST_F(MetronomeEngineMiddlewareTest, RecordingExportSharesAsSoonAsItIsBackOnTheMainQueueWithoutStopping)
{
    // A recorded-playback export shares the compressed location right after the dismiss, with no
    // delay and no stop.
    handler(TactivoActions::sendPlaybackExportCommand(PlaybackExportType::micAudioOnly));
    finishExports();
    EXPECT_EQ(dispatched.size(), 1u);
    mainQueue->runPending();
    EXPECT_EQ(dispatched, (std::vector<std::string>{
                              routeText(RouteTypes::exportingProgressDisplay()),
                              routeText(RouteTypes::dismissExportingProgress()),
                              routeText(RouteTypes::presentActivityViewController(*compressedLocation, std::any())),
                          }));
    EXPECT_EQ(bridge->calls(),
              (std::vector<std::string>{"exportInspectorPlayback(micAudioOnly, Tactivo Export 2026-12-12.m4a)"}));
}

TEST_F(MetronomeEngineMiddlewareTest, MIDIExportRunsInPlaceAndSharesAtOnce)
{
    // A MIDI export runs during the handler call itself, stops the engine and shares at once,
    // without progress or dismiss routes.
    handler(TactivoActions::sendMIDIExportCommand(16, 2, 60, 3));
    EXPECT_EQ(bridge->calls(), (std::vector<std::string>{"exportMIDI(Tactivo MIDI.mid, 16, 2, 60, 3)", "stop"}));
    EXPECT_EQ(dispatched, (std::vector<std::string>{
                              routeText(RouteTypes::presentActivityViewController(*midiLocation, std::any()))}));
    EXPECT_EQ(refreshes, 1);
}

TEST_F(MetronomeEngineMiddlewareTest, AFailedExportShowsWhyInsteadOfSharingAFileThatIsNotThere)
{
    struct Case {
        TactivoActions command;
        std::vector<std::string> engineCalls;
        std::vector<std::string> routes;
    };
    const std::string progress = routeText(RouteTypes::exportingProgressDisplay());
    const std::string dismiss = routeText(RouteTypes::dismissExportingProgress());
    const std::vector<Case> cases = {
        {TactivoActions::sendMetronomeExportCommand(30, 8),
         {"exportAudio(Tactivo Export 2026-12-12.m4a, 30 s, 8 bars)", "stop"},
         {progress, dismiss, routeText(RouteTypes::showAlert("Error", "Error exporting audio: File too large"))}},
        {TactivoActions::sendPlaybackExportCommand(PlaybackExportType::micAudioOnly),
         {"exportInspectorPlayback(micAudioOnly, Tactivo Export 2026-12-12.m4a)"},
         {progress, dismiss, routeText(RouteTypes::showAlert("Error", "Error exporting audio: File too large"))}},
        {TactivoActions::sendMIDIExportCommand(16, 2, 60, 3),
         {"exportMIDI(Tactivo MIDI.mid, 16, 2, 60, 3)", "stop"},
         {routeText(RouteTypes::showAlert("Error", "Error exporting MIDI: File too large"))}},
    };
    // A failure message on the fake makes each export fail; its text is put inside the alert.
    // Audio still stops and dismisses, recorded playback dismisses without a stop, and MIDI shows
    // only the alert.
    bridge->failure = "File too large";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command.description());
        bridge->clear();
        dispatched.clear();
        handler(c.command);
        finishExports();
        mainQueue->runPending();
        // Waiting the full share delay shows that no share follows the error alert.
        mainQueue->advance(MetronomeEngineMiddleware::audioExportShareDelay);
        EXPECT_EQ(bridge->calls(), c.engineCalls);
        EXPECT_EQ(dispatched, c.routes);
    }
}

TEST_F(MetronomeEngineMiddlewareTest, AnExportUnderWayIgnoresEveryOtherExportUntilItsOutcomeIsRouted)
{
    const std::string audio = "exportAudio(Tactivo Export 2026-12-12.m4a, 30 s, 8 bars)";
    const std::string progress = routeText(RouteTypes::exportingProgressDisplay());
    const std::string dismiss = routeText(RouteTypes::dismissExportingProgress());
    const std::string share = routeText(RouteTypes::presentActivityViewController(*compressedLocation, std::any()));
    const auto exportsWhileRunning = [this] {
        // A second click on Export, the other form's Export, the inspector's.
        handler(TactivoActions::sendMetronomeExportCommand(30, 8));
        handler(TactivoActions::sendMIDIExportCommand(16, 2, 60, 3));
        handler(TactivoActions::sendPlaybackExportCommand(PlaybackExportType::micAudioOnly));
    };

    handler(TactivoActions::sendMetronomeExportCommand(30, 8));
    // Exports sent while one is running reach no engine and route nothing; this includes sends
    // during the share delay, after rendering is done.
    exportsWhileRunning();
    finishExports();
    mainQueue->runPending();
    // Rendered, its share still to come.
    exportsWhileRunning();
    finishExports();
    mainQueue->advance(MetronomeEngineMiddleware::audioExportShareDelay);
    EXPECT_EQ(bridge->calls(), (std::vector<std::string>{audio, "stop"}));
    EXPECT_EQ(dispatched, (std::vector<std::string>{progress, dismiss, share}));
    // 1 + 3 + 3 = 7: ignored exports are still passed on.
    EXPECT_EQ(passedOn.size(), 7u) << "each command still reaches the reducers";

    // Once the outcome is routed, Export starts the next one.
    handler(TactivoActions::sendMIDIExportCommand(16, 2, 60, 3));
    EXPECT_EQ(bridge->calls().at(2), "exportMIDI(Tactivo MIDI.mid, 16, 2, 60, 3)");
    handler(TactivoActions::sendMetronomeExportCommand(30, 8));
    finishExports();
    EXPECT_EQ(bridge->calls().back(), audio);
}

TEST_F(MetronomeEngineMiddlewareTest, ExportsWithoutALocationEndSilently)
{
    // With no location, each export makes no engine call and routes nothing. No refresh happens
    // either, though all three actions still reach the next handler.
    compressedLocation.reset();
    midiLocation.reset();
    handler(TactivoActions::sendMetronomeExportCommand(30, 8));
    handler(TactivoActions::sendPlaybackExportCommand(PlaybackExportType::micAudioOnly));
    handler(TactivoActions::sendMIDIExportCommand(16, 2, 60, 3));
    finishExports();
    mainQueue->advance(5.0);
    EXPECT_TRUE(dispatched.empty());
    EXPECT_TRUE(bridge->calls().empty());
    EXPECT_EQ(refreshes, 0);
    EXPECT_EQ(passedOn.size(), 3u);
}

TEST_F(MetronomeEngineMiddlewareTest, CalibrationRunsOnItsTimelineAndPutsTheUsersMetronomeBack)
{
    setting("inspectorPeakAmplificationFactor", 0.5);
    Metronome users = Metronome::defaultMetronome();
    // The user's metronome is set first so the test can check that it is put back after
    // calibration.
    bridge->manager->currentMetronome = users;
    platform::ConsoleCapture console;

    // The calibration metronome is set during the handler call itself: 120 bpm, one 1/1
    // subdivision on a single sample.
    handler(TactivoActions::runCalibrationSequence());
    const Metronome calibration = bridge->manager->currentMetronome.get();
    EXPECT_EQ(calibration.bpm(), 120.0f);
    ASSERT_EQ(calibration.subdivisions.size(), 1u);
    EXPECT_EQ(calibration.subdivisions[0].sampleName, (std::vector<std::string>{"Woodblock Medium"}));
    EXPECT_EQ(calibration.subdivisions[0].numerator, 1);
    EXPECT_EQ(calibration.subdivisions[0].denominator, 1);
    EXPECT_TRUE(calibrationDispatches.empty()) << "the heads-up comes from the main queue";

    mainQueue->runPending();
    EXPECT_EQ(calibrationDispatches, (std::vector<std::string>{routeText(RouteTypes::beginCalibration())}));
    // Timeline from the handler call: start at 0.5 s with zero latencies, stop between 8.28 s and
    // 8.32 s followed by end and metronome restore, and the result alert between 9.29 s and 9.33
    // s.
    mainQueue->advance(0.49);
    EXPECT_TRUE(bridge->calls().empty());
    mainQueue->advance(0.01);
    EXPECT_EQ(bridge->calls(), (std::vector<std::string>{"start(audio, mixWithOthers: false, audio: 0, midi: 0)"}));
    mainQueue->advance(7.78);
    EXPECT_EQ(bridge->calls().size(), 1u);
    mainQueue->advance(0.04);
    EXPECT_EQ(bridge->calls().back(), "stop");
    ASSERT_EQ(calibrationDispatches.size(), 3u);
    EXPECT_EQ(calibrationDispatches[1], routeText(RouteTypes::endCalibration()));
    EXPECT_EQ(calibrationDispatches[2], TactivoActions::setMetronome(users).description());
    // The event store is asked with the stored factor × 6.
    EXPECT_NE(std::find(console.lines().begin(), console.lines().end(), "Using amp factor: 3.0"),
              console.lines().end());

    mainQueue->advance(0.97);
    EXPECT_EQ(calibrationDispatches.size(), 3u);
    mainQueue->advance(0.04);
    ASSERT_EQ(calibrationDispatches.size(), 4u);
    // Nothing was recorded, so too few peaks.
    EXPECT_NE(calibrationDispatches[3].find("title: \"Error\""), std::string::npos) << calibrationDispatches[3];
}

TEST_F(MetronomeEngineMiddlewareTest, CalibrationResultIsStoredAsARealAndReportedInWholeFrames)
{
    std::vector<std::string> alerts;
    // 512.9 is kept as a real value while integer readers, including the stepper's storage
    // wrapper, see 512. The calibrated flag is set, and the alert reports 512 samples.
    MetronomeEngineMiddleware::showCalibrationResult(
        512.9, [&](const TactivoActions& action) { alerts.push_back(action.description()); });
    auto defaults = sharedDefaults();
    EXPECT_EQ(defaults->objectForKey("inspectorAudioLatencyCompensation"), platform::PropertyList(512.9f));
    EXPECT_EQ(defaults->integerForKey("inspectorAudioLatencyCompensation"), 512);
    // What the latency stepper binds to reads it too.
    EXPECT_EQ(AppStorageCompat<std::int64_t>(0, "inspectorAudioLatencyCompensation", defaults).wrappedValue(), 512);
    EXPECT_TRUE(defaults->boolForKey("hasCalibratedInspector"));
    EXPECT_EQ(alerts,
              (std::vector<std::string>{routeText(RouteTypes::showAlert(
                  "Calibration successful", "Your device has been calibrated to 512 samples of latency. You can "
                                            "run the calibration again or edit the value manually in Settings."))}));
}

TEST_F(MetronomeEngineMiddlewareTest, UnusableCalibrationResultsStoreNothing)
{
    const std::string error = routeText(RouteTypes::showAlert(
        "Error", "The calibration process did not receive enough data to calibrate.  Make sure that your volume is "
                 "turned up and your microphone can hear the metronome clicks. You can also try adjusting the \"Peak "
                 "factor\" setting and see if you get better results."));
    // A negative, NaN, infinite or huge result gives the same error alert and writes neither the
    // flag nor the latency.
    for (double result :
         {-1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e300}) {
        std::vector<std::string> alerts;
        MetronomeEngineMiddleware::showCalibrationResult(
            result, [&](const TactivoActions& action) { alerts.push_back(action.description()); });
        EXPECT_EQ(alerts, std::vector<std::string>{error}) << result;
        EXPECT_FALSE(sharedDefaults()->objectForKey("hasCalibratedInspector").has_value()) << result;
        EXPECT_FALSE(sharedDefaults()->objectForKey("inspectorAudioLatencyCompensation").has_value()) << result;
    }
}

} // namespace
} // namespace tactivo
