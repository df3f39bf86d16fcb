/*
 * Tests TactivoStore's dispatch pipeline using a reducer and middlewares that record to a shared
 * log. recordingReducer records each reduction and the state it started from. RecordingMiddleware
 * logs entry and exit around next and keeps the store's dispatch and getState for later calls. The
 * tests cover the initAction reduced inside make and the nesting order of the middleware chain.
 * They also cover nested and swallowed dispatches, notifications and store lifetime, plus the
 * TACTIVO_TRACE output and the main-thread check.
 */
#include "app/store/TactivoStore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/MainQueueRunner.h"

namespace tactivo {
namespace {

using Log = std::vector<std::string>;

// Reduces by recording the action and the location it starts from, so a test
// sees which state each reduction was applied on.
TactivoStore::Reducer recordingReducer(std::shared_ptr<Log> log)
{
    // previous is null only for the first reduction, and the log then says "nothing". next starts
    // as a copy or as a default AppState.
    return [log](const TactivoActions& action, const AppState* previous) {
        AppState next = previous ? *previous : AppState{};
        log->push_back("reduce " + action.description() + " on " +
                       (previous ? previous->navigationState.location : std::string("nothing")));
        // Storing the description as location lets the next log line name the action whose result
        // it is reducing on.
        next.navigationState.location = action.description();
        return next;
    };
}

// Logs "<name> in <action>" before next and "<name> out <action>" after it;
// `before` runs first and may dispatch or swallow (return false).
struct RecordingMiddleware {
    std::string name;
    std::shared_ptr<Log> log;
    std::function<bool(const TactivoActions&, const DispatchFunction&)> before;
    DispatchFunction dispatch;
    GetState getState;

    // The store calls the outer lambda once with its own dispatch and getState, which are kept in
    // the shared self. The result wraps next into one link of the chain.
    static Middleware make(std::shared_ptr<RecordingMiddleware> self)
    {
        return [self](DispatchFunction dispatch, GetState getState) {
            self->dispatch = std::move(dispatch);
            self->getState = std::move(getState);
            return [self](DispatchFunction next) -> DispatchFunction {
                return [self, next = std::move(next)](const TactivoActions& action) {
                    const std::string text = action.description();
                    self->log->push_back(self->name + " in " + text);
                    // before gets the store's dispatch, not next, so anything it dispatches
                    // re-enters the chain from the top. Returning false ends the action here with
                    // no "out" line.
                    if (self->before && !self->before(action, self->dispatch))
                        return;
                    next(action);
                    self->log->push_back(self->name + " out " + text);
                };
            };
        };
    }
};

class TactivoStoreTest : public ::testing::Test {
protected:
    // Each middleware writes into the fixture's log, so a test sees one interleaved order.
    std::shared_ptr<RecordingMiddleware> middleware(std::string name)
    {
        auto result = std::make_shared<RecordingMiddleware>();
        result->name = std::move(name);
        result->log = log;
        return result;
    }

    testing::MainQueueRunner mainQueue;
    std::shared_ptr<Log> log = std::make_shared<Log>();
};

TEST_F(TactivoStoreTest, EmptyChainReducesInitActionDuringConstruction)
{
    // No middlewares: make reduces initAction straight away on a null previous state.
    auto store = TactivoStore::make(recordingReducer(log), {});
    ASSERT_NE(store->state(), nullptr);
    EXPECT_EQ(store->state()->navigationState.location, "initAction");
    EXPECT_EQ(*log, (Log{"reduce initAction on nothing"}));
}

TEST_F(TactivoStoreTest, MiddlewaresSeeActionsInListOrderAndRegainControlInReverse)
{
    auto a = middleware("A");
    auto b = middleware("B");
    auto store =
        TactivoStore::make(recordingReducer(log), {RecordingMiddleware::make(a), RecordingMiddleware::make(b)});
    // Clears the initAction entries so only the dispatch under test is compared.
    log->clear();

    store->dispatch(TactivoActions::reloadViews());
    // The list's first middleware is outermost: it enters first and leaves last, around the single
    // reduction.
    EXPECT_EQ(*log, (Log{"A in reloadViews", "B in reloadViews", "reduce reloadViews on initAction",
                         "B out reloadViews", "A out reloadViews"}));
}

TEST_F(TactivoStoreTest, InitActionPassesEveryMiddleware)
{
    auto a = middleware("A");
    auto b = middleware("B");
    TactivoStore::make(recordingReducer(log), {RecordingMiddleware::make(a), RecordingMiddleware::make(b)});
    EXPECT_EQ(*log, (Log{"A in initAction", "B in initAction", "reduce initAction on nothing", "B out initAction",
                         "A out initAction"}));
}

TEST_F(TactivoStoreTest, NestedDispatchIsReducedBeforeTheOuterActionGoesOn)
{
    auto a = middleware("A");
    auto b = middleware("B");
    // Dispatching inside A sends sendUpdateToWatch through A and B to the reducer before A calls
    // next for reloadViews.
    a->before = [](const TactivoActions& action, const DispatchFunction& dispatch) {
        if (action.kind() == TactivoActions::Kind::reloadViews)
            dispatch(TactivoActions::sendUpdateToWatch());
        return true;
    };
    auto store =
        TactivoStore::make(recordingReducer(log), {RecordingMiddleware::make(a), RecordingMiddleware::make(b)});
    log->clear();

    store->dispatch(TactivoActions::reloadViews());
    EXPECT_EQ(*log, (Log{"A in reloadViews", "A in sendUpdateToWatch", "B in sendUpdateToWatch",
                         "reduce sendUpdateToWatch on initAction", "B out sendUpdateToWatch", "A out sendUpdateToWatch",
                         "B in reloadViews",
                         // The outer reduction starts from the nested one's result.
                         "reduce reloadViews on sendUpdateToWatch", "B out reloadViews", "A out reloadViews"}));
}

// Swallowing at A leaves B and the reducer untouched. The state pointer stays the same object and
// no notification goes out.
TEST_F(TactivoStoreTest, SwallowedActionReachesNoReducerAndNotifiesNobody)
{
    auto a = middleware("A");
    auto b = middleware("B");
    a->before = [](const TactivoActions& action, const DispatchFunction&) {
        return action.kind() != TactivoActions::Kind::sendUpdateToWatch;
    };
    auto store =
        TactivoStore::make(recordingReducer(log), {RecordingMiddleware::make(a), RecordingMiddleware::make(b)});
    int notifications = 0;
    // The subscription may fire once at once; notifications is reset after it, so only the
    // swallowed dispatch is counted.
    auto subscription = store->statePublisher().subscribe([&](const auto&) { ++notifications; });
    const auto before = store->state();
    log->clear();
    notifications = 0;

    store->dispatch(TactivoActions::sendUpdateToWatch());
    EXPECT_EQ(*log, (Log{"A in sendUpdateToWatch"}));
    EXPECT_EQ(notifications, 0);
    EXPECT_EQ(store->state(), before);
}

// The store publishes after every reduction, even an equal one; holding back repeats is left to
// StoreSlice.
TEST_F(TactivoStoreTest, EqualActionsNotifyTheStoreObserversEachTime)
{
    auto store = TactivoStore::make(recordingReducer(log), {});
    std::vector<std::string> seen;
    auto subscription =
        store->statePublisher().subscribe([&](const auto& state) { seen.push_back(state->navigationState.location); });
    seen.clear();

    store->dispatch(TactivoActions::setUseCloud(true));
    store->dispatch(TactivoActions::setUseCloud(true));
    EXPECT_EQ(seen, (std::vector<std::string>{"setUseCloud(useCloud: true)", "setUseCloud(useCloud: true)"}));
}

TEST_F(TactivoStoreTest, StateAfterNextIsTheStateOfThisAction)
{
    auto a = middleware("A");
    std::string seenAfter;
    // A middleware that calls getState after next must see the state this very action produced.
    auto store = TactivoStore::make(recordingReducer(log), {[&](DispatchFunction, GetState getState) {
                                        return [&, getState](DispatchFunction next) -> DispatchFunction {
                                            return [&, getState, next](const TactivoActions& action) {
                                                next(action);
                                                seenAfter = getState()->navigationState.location;
                                            };
                                        };
                                    }});
    store->dispatch(TactivoActions::playbackStarted());
    EXPECT_EQ(seenAfter, "playbackStarted");
}

// The observer dispatches again while being notified. The dispatched flag stops it from
// re-dispatching on its own notification, which would loop forever.
TEST_F(TactivoStoreTest, ObserverMayDispatchAgain)
{
    auto store = TactivoStore::make(recordingReducer(log), {});
    bool dispatched = false;
    auto subscription = store->statePublisher().subscribe([&](const auto& state) {
        if (!dispatched && state->navigationState.location == "reloadViews") {
            dispatched = true;
            store->dispatch(TactivoActions::sendUpdateToWatch());
        }
    });
    store->dispatch(TactivoActions::reloadViews());
    EXPECT_EQ(store->state()->navigationState.location, "sendUpdateToWatch");
}

// a holds the store's dispatch and getState beyond the store's life. Once the store is gone they
// must do nothing and return nullptr, so they cannot keep it alive.
TEST_F(TactivoStoreTest, CallbacksOfAReleasedStoreDoNothing)
{
    auto a = middleware("A");
    auto store = TactivoStore::make(recordingReducer(log), {RecordingMiddleware::make(a)});
    // Checks getState works while the store is alive, so the later nullptr comes from the release
    // alone.
    ASSERT_NE(a->getState(), nullptr);
    std::weak_ptr<TactivoStore> weak = store;
    store.reset();
    EXPECT_TRUE(weak.expired()) << "the chain must not keep its own store alive";
    log->clear();

    a->dispatch(TactivoActions::reloadViews());
    EXPECT_TRUE(log->empty());
    EXPECT_EQ(a->getState(), nullptr);
}

// A copy of dispatchFunction enters at the top of the chain, the same as dispatch.
TEST_F(TactivoStoreTest, DispatchFunctionCopyActsLikeDispatch)
{
    auto a = middleware("A");
    auto store = TactivoStore::make(recordingReducer(log), {RecordingMiddleware::make(a)});
    const DispatchFunction copy = store->dispatchFunction();
    log->clear();
    copy(TactivoActions::reloadViews());
    EXPECT_EQ(*log, (Log{"A in reloadViews", "reduce reloadViews on initAction", "A out reloadViews"}));
}

// With "actions" in the comma list, each dispatched action is printed on its own line. This
// includes the initAction from make and an action A then swallows. The newline in the key is
// printed escaped.
TEST_F(TactivoStoreTest, TraceSwitchPrintsEachDispatchedActionOnOneLineToStandardError)
{
    ::setenv("TACTIVO_TRACE", "engine,actions", 1);
    ::testing::internal::CaptureStderr();
    auto a = middleware("A");
    a->before = [](const TactivoActions& action, const DispatchFunction&) {
        return action.kind() != TactivoActions::Kind::sendUpdateToWatch;
    };
    auto store = TactivoStore::make(recordingReducer(log), {RecordingMiddleware::make(a)});
    store->dispatch(TactivoActions::keyCommandPressed("a\nb"));
    store->dispatch(TactivoActions::sendUpdateToWatch());
    const std::string traced = ::testing::internal::GetCapturedStderr();
    ::unsetenv("TACTIVO_TRACE");
    EXPECT_EQ(traced, "initAction\nkeyCommandPressed(key: \"a\\nb\")\nsendUpdateToWatch\n");

    ::testing::internal::CaptureStderr();
    // Built after the variable is unset, so this store must write nothing to standard error.
    auto quiet = TactivoStore::make(recordingReducer(log), {});
    quiet->dispatch(TactivoActions::reloadViews());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// Engine events, D-Bus and device callbacks must reach the main queue before
// they dispatch; a debug build stops at the first one that does not.
TEST_F(TactivoStoreTest, DispatchOffTheMainThreadStopsADebugBuild)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // In a debug build, the dispatch on another thread must abort with a message that contains
    // "isMainThread". Other builds only run the statement. The threadsafe style re-runs the test
    // in the child, so the new thread starts there.
    auto store = TactivoStore::make(recordingReducer(log), {});
    EXPECT_DEBUG_DEATH(
        {
            std::thread other([&store] { store->dispatch(TactivoActions::reloadViews()); });
            other.join();
        },
        "isMainThread");
}

} // namespace
} // namespace tactivo
