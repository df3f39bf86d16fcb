/*
 * Tests that a StoreSlice republishes its projection of the store's AppState only when that
 * projection changes. Each test uses a real TactivoStore that reduces through MainReducers, and a
 * SubdivisionManager built with EventDrainMode::manual that the tests also read and edit directly.
 * A test builds a slice with or without a projection function and attaches an Observer. It then
 * dispatches actions and compares the recorded values and the slice's current value with what it
 * expects. The settings sandbox gives every test fresh config, data and group folders.
 */
#include "app/store/StoreSlice.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "app/store/MainReducers.h"
#include "core/engine/SubdivisionManager.h"
#include "platform/foundation/ConsoleCapture.h"
#include "tests/app/store/SettingsSandbox.h"

namespace tactivo {
namespace {

// Records every value a slice publishes after the one given at subscription.
template <typename T> struct Observer {
    explicit Observer(StoreSlice<T>& slice)
    {
        // The lambda captures this, so an Observer must stay where it was built while its
        // subscription lives; the tests only ever construct it in place.
        subscription = slice.slice.subscribe([this](const T& value) { values.push_back(value); });
        // Drops what subscribe delivered itself, so values starts empty and holds only the changes
        // caused by later dispatches.
        values.clear();
    }
    std::vector<T> values;
    platform::Subscription subscription;
};

class StoreSliceTest : public testing::SettingsSandbox {
protected:
    void SetUp() override
    {
        SettingsSandbox::SetUp();
        // Held by shared_ptr and captured by value, so the reducers live as long as the store's
        // reducer closure does.
        auto reducers = std::make_shared<MainReducers>(manager);
        // No middlewares. make already reduces initAction, so the store has a state before any
        // slice is built.
        store =
            TactivoStore::make([reducers](const TactivoActions& action,
                                          const AppState* state) { return reducers->reduceAppState(action, state); },
                               {});
    }

    std::shared_ptr<SubdivisionManager> manager =
        std::make_shared<SubdivisionManager>(SubdivisionManager::EventDrainMode::manual);
    std::shared_ptr<TactivoStore> store;
    platform::ConsoleCapture console;
};

TEST_F(StoreSliceTest, CloudFlagSetTwiceNotifiesOnce)
{
    // The store notifies on each of the three reductions, but the slice holds back equal values,
    // so only the first change to true is recorded.
    StoreSlice<bool> usingCloud(*store, [](const AppState& state) { return state.savedItemsState.usingCloud; });
    Observer observer(usingCloud);
    store->dispatch(TactivoActions::setUseCloud(true));
    store->dispatch(TactivoActions::setUseCloud(true));
    store->dispatch(TactivoActions::reloadViews());
    EXPECT_EQ(observer.values, (std::vector<bool>{true}));
    EXPECT_TRUE(usingCloud.slice.get());
}

TEST_F(StoreSliceTest, MetronomeSliceFollowsBeatsButNotThePlayingFlag)
{
    // With this projection, equality follows the slice's rule for AppMetronomeState. Beat position
    // and hasPlaybackFiles count as changes; isPlaying and the timerIncremented update do not.
    StoreSlice<AppMetronomeState> metronome(*store, [](const AppState& state) { return state.appMetronomeState; });
    Observer observer(metronome);

    MetronomeState beat = manager->metronomeState();
    beat.curBeat = 1.0f;
    beat.curBeatInMeasure = 1;
    store->dispatch(TactivoActions::changeBeatInMeasure(beat));
    ASSERT_EQ(observer.values.size(), 1u);
    EXPECT_EQ(observer.values.back().metronomeState.curBeatInMeasure, 1);

    // Same beat, now playing and with played time: equal under the slice's rule.
    beat.isPlaying = true;
    store->dispatch(TactivoActions::changeBeatInMeasure(beat));
    store->dispatch(TactivoActions::timerIncremented(5));
    EXPECT_EQ(observer.values.size(), 1u);

    store->dispatch(TactivoActions::playbackFilesCreated());
    ASSERT_EQ(observer.values.size(), 2u);
    EXPECT_TRUE(observer.values.back().playbackState.hasPlaybackFiles);
}

TEST_F(StoreSliceTest, MetronomeSliceWithoutRecordingsIgnoresThem)
{
    // The slice is built without a projection. The test expects its default view to leave out
    // hasPlaybackFiles even while the store's own state has it set.
    StoreSlice<AppMetronomeState> metronome(*store);
    Observer observer(metronome);
    store->dispatch(TactivoActions::playbackFilesCreated());
    EXPECT_TRUE(observer.values.empty());
    EXPECT_FALSE(metronome.slice.get().playbackState.hasPlaybackFiles);
    ASSERT_TRUE(store->state()->appMetronomeState.playbackState.hasPlaybackFiles);

    Metronome edited;
    edited.setTempo(120.0f);
    // Changes the manager's metronome behind the store's back; only the following reloadViews is
    // expected to bring tempo 120 into the slice.
    manager->currentMetronome.set(edited);
    store->dispatch(TactivoActions::reloadViews());
    ASSERT_EQ(observer.values.size(), 1u);
    EXPECT_EQ(observer.values.back().metronome.bpm(), 120.0f);
    EXPECT_FALSE(observer.values.back().playbackState.hasPlaybackFiles);
}

TEST_F(StoreSliceTest, SliceMadeAfterRecordingsExistStartsWithoutThem)
{
    store->dispatch(TactivoActions::playbackFilesCreated());
    // The slice is built after the flag is set in the store and still starts without it, so the
    // default view drops it from the first value too.
    StoreSlice<AppMetronomeState> metronome(*store);
    EXPECT_FALSE(metronome.slice.get().playbackState.hasPlaybackFiles);
}

TEST_F(StoreSliceTest, ClearedLocationIsPublishedOnce)
{
    using Location = std::optional<std::filesystem::path>;
    // The location starts set, so the first nullopt is a real change and the second is an equal
    // value that must not be published.
    store->dispatch(TactivoActions::setCurrentMetronomeLocation("/data/metronomes/Waltz.metronome"));
    StoreSlice<Location> location(*store,
                                  [](const AppState& state) { return state.savedItemsState.currentMetronomeLocation; });
    Observer observer(location);
    store->dispatch(TactivoActions::setCurrentMetronomeLocation(std::nullopt));
    store->dispatch(TactivoActions::setCurrentMetronomeLocation(std::nullopt));
    EXPECT_EQ(observer.values, (std::vector<Location>{std::nullopt}));
}

TEST_F(StoreSliceTest, ReleasedSliceHearsNothingMore)
{
    // The slice is destroyed before any dispatch. The store must then reduce normally without
    // calling back into the freed slice.
    auto usingCloud = std::make_unique<StoreSlice<bool>>(
        *store, [](const AppState& state) { return state.savedItemsState.usingCloud; });
    usingCloud.reset();
    store->dispatch(TactivoActions::setUseCloud(true));
    EXPECT_TRUE(store->state()->savedItemsState.usingCloud);
}

} // namespace
} // namespace tactivo
