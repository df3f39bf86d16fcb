/*
 * Tests MainReducers by building a TactivoStore whose reducer hands every action to one
 * MainReducers instance tied to a SubdivisionManager, then dispatching TactivoActions and checking
 * the AppState, the engine and the shared settings store. The fixture derives from
 * SettingsSandbox, so values written through sharedDefaults() are seen by any store made
 * afterwards. The first state reflects what is set before makeStore is called, which is why some
 * tests set the engine metronome or stored settings first. Several tests change the manager
 * directly next to a dispatch, as the engine bridges would, because the reducers read part of the
 * running state back from it.
 */
#include "app/store/MainReducers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/store/SharedDefaults.h"
#include "app/store/TactivoStore.h"
#include "core/engine/SubdivisionManager.h"
#include "platform/foundation/ConsoleCapture.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/app/store/SettingsSandbox.h"

namespace tactivo {
namespace {

// Differs from a default metronome in its name and its single 3-beat numerator, so an equality
// check shows whether this metronome, rather than a default one, reached the state.
Metronome waltz()
{
    Metronome metronome;
    metronome.metronomeName = "Waltz";
    metronome.setTimeSignatureNumerators({3});
    return metronome;
}

class MainReducersTest : public testing::SettingsSandbox {
protected:
    // The reducers pointer is copied into the lambda, so the store keeps MainReducers alive for as
    // long as it lives; middleware is passed on in the order given.
    std::shared_ptr<TactivoStore> makeStore(std::vector<Middleware> middleware = {})
    {
        auto reducers = this->reducers;
        return TactivoStore::make([reducers](const TactivoActions& action,
                                             const AppState* state) { return reducers->reduceAppState(action, state); },
                                  std::move(middleware));
    }

    // One manager, built with manual event draining, is shared by the fixture and the reducers, so
    // a test can change the engine and then see what the reducers read from it.
    std::shared_ptr<SubdivisionManager> manager =
        std::make_shared<SubdivisionManager>(SubdivisionManager::EventDrainMode::manual);
    std::shared_ptr<MainReducers> reducers = std::make_shared<MainReducers>(manager);
};

TEST_F(MainReducersTest, FirstStateHoldsTheEngineMetronomeAndTheStoredCloudFlagAndLocation)
{
    manager->currentMetronome.set(waltz());
    auto settings = sharedDefaults();
    ASSERT_NE(settings, nullptr);
    // Written before makeStore so that the first state can read both values back.
    settings->set("useCloud", true);
    settings->setURL("currentMetronomeLocation", "/data/metronomes/My Waltz.metronome");

    auto store = makeStore();
    const AppState& state = *store->state();
    EXPECT_EQ(state.appMetronomeState.metronome, waltz());
    // -1 is the beat in measure before any beat action has arrived.
    EXPECT_EQ(state.appMetronomeState.metronomeState.curBeatInMeasure, -1);
    EXPECT_FALSE(state.appMetronomeState.metronomeState.isPlaying);
    EXPECT_FALSE(state.appMetronomeState.playbackState.hasPlaybackFiles);
    EXPECT_EQ(state.navigationState.activeTab, AppNavigationState::Tab::metronome);
    // The location holds the description of the last action, here the store's initial one.
    EXPECT_EQ(state.navigationState.location, "initAction");
    EXPECT_EQ(state.appInstanceTypeState.instanceType, SubdivisionManager::SubdivisionManagerInstanceType::application);
    EXPECT_TRUE(state.savedItemsState.usingCloud);
    EXPECT_EQ(state.savedItemsState.currentMetronomeLocation,
              std::filesystem::path("/data/metronomes/My Waltz.metronome"));
    EXPECT_TRUE(state.savedItemsState.metronomes.empty());
}

TEST_F(MainReducersTest, WithoutTheSharedStoreTheLibraryStartsLocalAndWritesAreSkipped)
{
    // Marks the shared suite as unavailable and resets the defaults, so the store starts as if the
    // shared settings cannot be opened.
    platform::UserDefaults::setSuiteAvailableForTesting(false);
    platform::UserDefaults::resetForTesting();
    auto store = makeStore();
    EXPECT_FALSE(store->state()->savedItemsState.usingCloud);
    EXPECT_EQ(store->state()->savedItemsState.currentMetronomeLocation, std::nullopt);

    // Captures the line that setUseCloud prints, keeping it out of the test output.
    platform::ConsoleCapture console;
    store->dispatch(TactivoActions::setUseCloud(true));
    store->dispatch(TactivoActions::setCurrentMetronomeLocation("/data/a.metronome"));
    // The state still follows both actions even though nothing can be stored.
    EXPECT_TRUE(store->state()->savedItemsState.usingCloud);
    EXPECT_EQ(store->state()->savedItemsState.currentMetronomeLocation, std::filesystem::path("/data/a.metronome"));
    // Restores availability for later tests; the checks above are EXPECTs, which do not abort, so
    // this line always runs.
    platform::UserDefaults::setSuiteAvailableForTesting(true);
}

TEST_F(MainReducersTest, MetronomeStateEqualityIgnoresThePlayingFlagAndPlayedTime)
{
    AppMetronomeState base;
    base.metronome = waltz();
    base.metronomeState.curBeat = 1.0f;
    base.metronomeState.curBeatInMeasure = 1;

    struct Case {
        const char* change;
        void (*apply)(AppMetronomeState&);
        bool equal;
    };
    // Each case changes one field of a copy of base; equal tells whether operator== must still
    // report the copy equal. For example, curMeasure 3 still compares equal, while curBeat moving
    // from 1.0 to 1.5 does not.
    const std::vector<Case> cases = {
        {"playing flag", [](AppMetronomeState& s) { s.metronomeState.isPlaying = true; }, true},
        {"played time", [](AppMetronomeState& s) { s.metronomeState.metronomePlayedForTimeInSeconds = 9; }, true},
        {"measure", [](AppMetronomeState& s) { s.metronomeState.curMeasure = 3; }, true},
        {"current beat", [](AppMetronomeState& s) { s.metronomeState.curBeat = 1.5f; }, false},
        {"beat in measure", [](AppMetronomeState& s) { s.metronomeState.curBeatInMeasure = 2; }, false},
        {"recordings", [](AppMetronomeState& s) { s.playbackState.hasPlaybackFiles = true; }, false},
        {"metronome", [](AppMetronomeState& s) { s.metronome.setTempo(81.0f); }, false},
    };
    for (const auto& testCase : cases) {
        // A fresh copy for each case keeps the cases independent of one another.
        AppMetronomeState changed = base;
        testCase.apply(changed);
        EXPECT_EQ(changed == base, testCase.equal) << testCase.change;
    }
}

TEST_F(MainReducersTest, RunningStateFollowsBeatsTimerAndEngineEvents)
{
    auto store = makeStore();
    MetronomeState beat;
    beat.curBeat = 2.0f;
    beat.curBeatInMeasure = 2;
    beat.metronomePlayedForTimeInSeconds = 4;
    store->dispatch(TactivoActions::changeBeatInMeasure(beat));
    EXPECT_EQ(store->state()->appMetronomeState.metronomeState.curBeatInMeasure, 2);

    // Replaces the played seconds, 4 becoming 61, and leaves the beat fields as they were.
    store->dispatch(TactivoActions::timerIncremented(61));
    const MetronomeState& timed = store->state()->appMetronomeState.metronomeState;
    EXPECT_EQ(timed.metronomePlayedForTimeInSeconds, 61);
    EXPECT_EQ(timed.curBeat, 2.0f) << "only the played time changes";

    // The engine is marked as playing before metronomeStarted is dispatched, because the state's
    // beat in measure is expected to equal the manager's after the start.
    manager->setIsPlaying(true);
    store->dispatch(TactivoActions::metronomeStarted());
    EXPECT_TRUE(store->state()->appMetronomeState.metronomeState.isPlaying);
    EXPECT_EQ(store->state()->appMetronomeState.metronomeState.curBeatInMeasure,
              manager->metronomeState().curBeatInMeasure);
}

TEST_F(MainReducersTest, RecordingsFlagStaysOnceSet)
{
    auto store = makeStore();
    // Once set, hasPlaybackFiles must survive a playback stop, a new metronome and a metronome
    // stop.
    store->dispatch(TactivoActions::playbackFilesCreated());
    store->dispatch(TactivoActions::playbackStopped());
    store->dispatch(TactivoActions::setMetronome(waltz()));
    store->dispatch(TactivoActions::metronomeStopped());
    EXPECT_TRUE(store->state()->appMetronomeState.playbackState.hasPlaybackFiles);
}

TEST_F(MainReducersTest, ABeatOfAStoppedRunArrivingAfterTheStopLeavesItStopped)
{
    struct Case {
        const char* run;
        bool playback;
    };
    // Each kind of run gets a fresh store, but the manager is shared, so every iteration ends with
    // resetMetronome and leaves the engine stopped for the next one.
    for (const Case& testCase : {Case{"metronome", false}, Case{"recording playback", true}}) {
        SCOPED_TRACE(testCase.run);
        auto store = makeStore();
        // As the engine bridges start and stop the two kinds of run.
        manager->setupMetronome();
        manager->setIsPlaying(true);
        if (testCase.playback)
            manager->setIsPlayback(true);
        store->dispatch(testCase.playback ? TactivoActions::playbackStarted() : TactivoActions::metronomeStarted());

        // Starting from the manager's own state makes the beat look like one the engine produced,
        // with only the beat fields changed.
        MetronomeState beat = manager->metronomeState();
        beat.curBeat = 1.0f;
        beat.curBeatInMeasure = 1;
        store->dispatch(TactivoActions::changeBeatInMeasure(beat));
        EXPECT_EQ(store->state()->appMetronomeState.metronomeState.curBeatInMeasure, 1) << "a beat of the run shows";

        beat.curBeat = 2.0f;
        beat.curBeatInMeasure = 2;
        // A playback stop clears both engine flags, while a metronome stop resets the metronome;
        // each is followed by its own stop action.
        if (testCase.playback) {
            manager->setIsPlaying(false);
            manager->setIsPlayback(false);
            store->dispatch(TactivoActions::playbackStopped());
        } else {
            manager->resetMetronome();
            store->dispatch(TactivoActions::metronomeStopped());
        }
        const MetronomeState stopped = store->state()->appMetronomeState.metronomeState;
        ASSERT_FALSE(stopped.isPlaying);
        // Beat 2 belongs to the finished run and arrives late, so the state must stay stopped and
        // keep the beat in measure it had at the stop.
        store->dispatch(TactivoActions::changeBeatInMeasure(beat));
        const MetronomeState& after = store->state()->appMetronomeState.metronomeState;
        EXPECT_FALSE(after.isPlaying);
        EXPECT_FALSE(after.isPlayback);
        EXPECT_EQ(after.curBeatInMeasure, stopped.curBeatInMeasure);

        // The next run's first beat shows again.
        manager->setupMetronome();
        manager->setIsPlaying(true);
        store->dispatch(TactivoActions::metronomeStarted());
        beat = manager->metronomeState();
        beat.curBeatInMeasure = 0;
        store->dispatch(TactivoActions::changeBeatInMeasure(beat));
        EXPECT_TRUE(store->state()->appMetronomeState.metronomeState.isPlaying);
        EXPECT_EQ(store->state()->appMetronomeState.metronomeState.curBeatInMeasure, 0);
        manager->resetMetronome();
    }
}

TEST_F(MainReducersTest, MetronomeEditedByAMiddlewareShowsInTheSameDispatch)
{
    // A local copy so that the lambdas can capture the manager by value.
    auto manager = this->manager;
    Middleware editor = [manager](DispatchFunction, GetState) {
        return [manager](DispatchFunction next) -> DispatchFunction {
            return [manager, next](const TactivoActions& action) {
                // Only SetMetronome changes the engine, and the middleware does so before passing
                // the action on; every other action passes through untouched.
                if (const auto* set = action.as<TactivoActions::SetMetronome>())
                    manager->currentMetronome.set(set->metronome);
                // The reducer runs after the edit, so reading the metronome from the manager in
                // this same dispatch already yields waltz().
                next(action);
            };
        };
    };
    auto store = makeStore({editor});
    store->dispatch(TactivoActions::setMetronome(waltz()));
    EXPECT_EQ(store->state()->appMetronomeState.metronome, waltz());
}

TEST_F(MainReducersTest, TabChangesOnlyOnTabSelectedWhileTheLocationFollowsEveryAction)
{
    auto store = makeStore();
    store->dispatch(TactivoActions::tabSelected(AppNavigationState::Tab::inspector));
    EXPECT_EQ(store->state()->navigationState.activeTab, AppNavigationState::Tab::inspector);
    EXPECT_EQ(store->state()->navigationState.location, "tabSelected(tab: inspector)");

    // A route action replaces the location text, for example "route(type: savedScreen)", but
    // leaves the tab at inspector.
    store->dispatch(TactivoActions::route(RouteTypes::savedScreen()));
    EXPECT_EQ(store->state()->navigationState.activeTab, AppNavigationState::Tab::inspector);
    EXPECT_EQ(store->state()->navigationState.location, "route(type: savedScreen)");
}

TEST_F(MainReducersTest, InstanceTypeIsWrittenToTheEngineAndReadBack)
{
    auto store = makeStore();
    store->dispatch(
        TactivoActions::setAppInstanceType(SubdivisionManager::SubdivisionManagerInstanceType::audioUnitExtension));
    // The action's effect reaches the engine itself, not only the state.
    EXPECT_TRUE(manager->isExtension());
    EXPECT_EQ(store->state()->appInstanceTypeState.instanceType,
              SubdivisionManager::SubdivisionManagerInstanceType::audioUnitExtension);
}

TEST_F(MainReducersTest, CurrentLocationIsStoredAndAnAbsentOneClearsIt)
{
    auto store = makeStore();
    // The path holds a non-ASCII letter, a space and a percent sign; the stored URL
    // percent-encodes them as the UTF-8 bytes of Ä (%C3%84), %20 and %25.
    store->dispatch(TactivoActions::setCurrentMetronomeLocation("/data/metronomes/Ä b%.metronome"));
    EXPECT_EQ(sharedDefaults()->urlForKey("currentMetronomeLocation"),
              "file:///data/metronomes/%C3%84%20b%25.metronome");

    // A fresh store reads the same location back.
    EXPECT_EQ(makeStore()->state()->savedItemsState.currentMetronomeLocation,
              std::filesystem::path("/data/metronomes/Ä b%.metronome"));

    // Dispatching no location removes the key from the settings rather than storing an empty
    // value.
    store->dispatch(TactivoActions::setCurrentMetronomeLocation(std::nullopt));
    EXPECT_EQ(store->state()->savedItemsState.currentMetronomeLocation, std::nullopt);
    EXPECT_EQ(sharedDefaults()->objectForKey("currentMetronomeLocation"), std::nullopt);
}

TEST_F(MainReducersTest, StoredLocationThatNamesNoLocalFileStartsAbsent)
{
    struct Case {
        const char* stored;
        std::optional<std::filesystem::path> location;
    };
    // Only file URLs with an empty host or localhost give a path. An incomplete escape such as %2
    // is kept as literal text, whereas an escaped NUL, a different host, another scheme or a bare
    // name yields no location.
    const std::vector<Case> cases = {
        {"file:///data/Waltz.metronome", "/data/Waltz.metronome"},
        {"file://localhost/data/Waltz.metronome", "/data/Waltz.metronome"},
        {"file:///data/Bad%2", "/data/Bad%2"},
        {"file://elsewhere/data/Waltz.metronome", std::nullopt},
        {"https://example.com/Waltz.metronome", std::nullopt},
        {"file:///data/Waltz%00.metronome", std::nullopt},
        {"Waltz.metronome", std::nullopt},
    };
    for (const auto& [stored, location] : cases) {
        // The raw text is written directly, bypassing setURL, so a new store has to parse exactly
        // this string.
        sharedDefaults()->set("currentMetronomeLocation", stored);
        EXPECT_EQ(makeStore()->state()->savedItemsState.currentMetronomeLocation, location) << stored;
    }
}

TEST_F(MainReducersTest, CloudFlagIsPrintedStoredAndSynchronised)
{
    auto store = makeStore();
    platform::ConsoleCapture console;
    store->dispatch(TactivoActions::setUseCloud(true));
    // Exactly one line is printed, with the new value spelled as true.
    EXPECT_EQ(console.lines(), (std::vector<std::string>{"CHANGING USING CLOUD: true"}));
    EXPECT_TRUE(store->state()->savedItemsState.usingCloud);
    EXPECT_TRUE(sharedDefaults()->boolForKey("useCloud"));
    // Synchronised: another store over the same file sees it at once.
    EXPECT_TRUE(platform::UserDefaults(sharedFile()).boolForKey("useCloud"));
}

// Each list action replaces only its own list: after the two dispatches there is 1 metronome and 2
// presets, with the duplicate kept, while playlists and samples stay empty.
TEST_F(MainReducersTest, SavedListsReplaceTheirOwnSlice)
{
    auto store = makeStore();
    FilesystemRepresentation listed;
    listed.filename = "Waltz.metronome";
    listed.subdirectories = {"metronomes"};
    store->dispatch(TactivoActions::setSavedMetronomes({listed}));
    store->dispatch(TactivoActions::setSavedPresets({listed, listed}));
    const SavedItemState& saved = store->state()->savedItemsState;
    EXPECT_EQ(saved.metronomes.size(), 1u);
    EXPECT_EQ(saved.presets.size(), 2u);
    EXPECT_TRUE(saved.playlists.empty());
    EXPECT_TRUE(saved.samples.empty());
}

} // namespace
} // namespace tactivo
