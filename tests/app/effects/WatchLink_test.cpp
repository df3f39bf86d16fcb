/*
 * Checks the link between the app and a paired watch. It covers what WatchMiddleware sends as
 * application context after each action, and which actions WatchSessionManager dispatches for each
 * key of a message from the watch. A loopback session stands in for the platform's session: it
 * keeps the contexts sent and delivers incoming messages from a thread of its own, and receive
 * then drains the main queue to collect what was dispatched. A fake engine bridge supplies a
 * metronome with distinct settings. A small reducer keeps an AppState whose playing flag follows
 * the engine's run reports, so each context can be checked against the state after the action.
 */
#include "app/effects/WatchMessage.h"
#include "app/effects/WatchMiddleware.h"
#include "app/effects/WatchSessionManager.h"
#include "core/host/MetronomeBridge.h"
#include "core/engine/SubdivisionManager.h"
#include "platform/foundation/ConsoleCapture.h"
#include "tests/support/MainQueueRunner.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tactivo {
namespace {

using platform::PropertyList;

// A session that loops back: what the program sends is kept, and the test
// delivers messages as the watch would, from a thread of the session's own.
class LoopbackWatchSession : public WatchSession {
public:
    // The delegate is held weakly, so delivery stops once the delegate is gone.
    void setDelegate(std::weak_ptr<WatchSessionDelegate> newDelegate) override { delegate = std::move(newDelegate); }
    void activate() override
    {
        ++activations;
        // Activation completes at once, calling the delegate on the caller's thread.
        if (auto target = delegate.lock())
            target->activationDidComplete(2);
    }
    bool isPaired() const override { return paired; }
    bool isWatchAppInstalled() const override { return installed; }
    void updateApplicationContext(const WatchMessageDictionary& applicationContext) override
    {
        // A set failure throws before the context is stored, so a failed send leaves contexts
        // unchanged.
        if (failWith)
            throw WatchSessionError(*failWith);
        contexts.push_back(applicationContext);
    }

    void receiveFromWatch(const WatchMessageDictionary& message)
    {
        // The thread is joined before returning, so the delegate has run by then, though any work
        // it posted still waits for the main queue.
        std::thread([this, message] {
            if (auto target = delegate.lock())
                target->didReceiveMessage(message);
        }).join();
    }

    std::weak_ptr<WatchSessionDelegate> delegate;
    bool paired = true;
    bool installed = true;
    std::optional<std::string> failWith;
    int activations = 0;
    std::vector<WatchMessageDictionary> contexts;
};

class FakeBridge : public MetronomeBridge {
public:
    SubdivisionManager& subdivisionManager() override { return manager; }
    // Any use of MIDI throws and fails the test.
    MIDIBridge& midiBridge() override { throw std::logic_error("no MIDI in this test"); }
    void start(MetronomeInputType, bool, std::int64_t, std::int64_t) override { }
    void stop() override { }
    double getSampleRate() override { return 48000.0; }

    SubdivisionManager manager{SubdivisionManager::EventDrainMode::manual};
};

class WatchLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The manager is installed as the shared one and activated before its dispatch is set.
        // Dispatched actions are recorded by their descriptions.
        WatchSessionManager::setShared(manager);
        manager->activate();
        manager->dispatch = [this](const TactivoActions& action) { dispatched.push_back(action.description()); };
        // Each setting has its own value, so every context entry shows which field it came from.
        Metronome metronome;
        metronome.setTempo(92.5f);
        metronome.setTimeSignatureNumerators({3, 2});
        metronome.setTimeSignatureDenominators({8, 8});
        metronome.downbeatEvery = 2;
        metronome.repeatForBars = 4;
        metronome.setTotalAudibleBars(3);
        metronome.setTotalInaudibleBars(1);
        bridge->manager.currentMetronome.set(metronome);
        middleware->audioBridge = bridge;
        // The state getter returns the reducer's latest state, so the middleware can read the
        // state that the action produced.
        handler = middleware->middleware([](const TactivoActions&) {},
                                         [this] { return state; })([this](const TactivoActions& action) {
            // The reducer: the state follows the engine's run reports.
            auto next = std::make_shared<AppState>(state ? *state : AppState());
            if (action.kind() == TactivoActions::Kind::metronomeStarted)
                next->appMetronomeState.metronomeState.isPlaying = true;
            if (action.kind() == TactivoActions::Kind::metronomeStopped)
                next->appMetronomeState.metronomeState.isPlaying = false;
            state = next;
        });
    }
    void TearDown() override { WatchSessionManager::setShared(nullptr); }

    // Clears earlier actions, delivers the message from the session's thread, then runs what the
    // main queue holds, so only this message's actions are returned.
    std::vector<std::string> receive(const WatchMessageDictionary& message)
    {
        dispatched.clear();
        session->receiveFromWatch(message);
        mainQueue->runPending();
        return dispatched;
    }

    testing::MainQueueRunner mainQueue;
    platform::ConsoleCapture console;
    std::shared_ptr<LoopbackWatchSession> session = std::make_shared<LoopbackWatchSession>();
    std::shared_ptr<WatchSessionManager> manager = std::make_shared<WatchSessionManager>(session);
    std::shared_ptr<FakeBridge> bridge = std::make_shared<FakeBridge>();
    std::shared_ptr<WatchMiddleware> middleware = std::make_shared<WatchMiddleware>();
    std::shared_ptr<const AppState> state;
    DispatchFunction handler;
    std::vector<std::string> dispatched;
};

TEST_F(WatchLinkTest, ContextAfterAnActionCarriesTheSevenEntriesOfTheMetronome)
{
    handler(TactivoActions::metronomeStarted());
    ASSERT_EQ(session->contexts.size(), 1u);
    const WatchMessageDictionary& context = session->contexts[0];
    // Exactly seven keys, in this order.
    EXPECT_EQ(context.keys(), (std::vector<std::string>{"startStop", "tempo", "timeSignature", "downbeatEvery",
                                                        "repeatBars", "audibleBars", "inaudibleBars"}));
    // true because the reducer marked the state playing before the context was built.
    EXPECT_EQ(context.get("startStop"), PropertyList(true));
    EXPECT_EQ(context.get("tempo"), PropertyList(92.5f));
    // The time signature is sent as the metronome's own string form of its numerators and
    // denominators.
    EXPECT_EQ(context.get("timeSignature"), PropertyList(bridge->manager.currentMetronome.get().timeSignatureString()));
    EXPECT_EQ(context.get("downbeatEvery"), PropertyList(2));
    EXPECT_EQ(context.get("repeatBars"), PropertyList(4));
    EXPECT_EQ(context.get("audibleBars"), PropertyList(3));
    EXPECT_EQ(context.get("inaudibleBars"), PropertyList(1));
}

TEST_F(WatchLinkTest, EveryActionButThePerBeatOneSendsTheStateAfterItsReduction)
{
    handler(TactivoActions::metronomeStarted());
    handler(TactivoActions::changeBeatInMeasure(MetronomeState()));
    handler(TactivoActions::timerIncremented(1));
    handler(TactivoActions::sendMetronomeStopCommand());
    handler(TactivoActions::metronomeStopped());
    // Five actions give four contexts, because the per-beat changeBeatInMeasure sends none.
    std::vector<bool> playing;
    for (const auto& context : session->contexts)
        playing.push_back(context.get("startStop")->asBool());
    // The stop command alone leaves "startStop" true until the engine reports the stop.
    EXPECT_EQ(playing, (std::vector<bool>{true, true, true, false}));
}

TEST_F(WatchLinkTest, NothingIsSentWithoutAWatchWithItsProgramOrWithoutTheBridge)
{
    struct Case {
        const char* label;
        bool paired, installed, bridge;
    };
    for (const Case& entry : {Case{"not paired", false, true, true}, Case{"not installed", true, false, true},
                              Case{"no bridge", true, true, false}}) {
        // Each case removes one condition. Contexts are cleared first, so only this case's sends
        // count; the state and earlier settings carry over.
        SCOPED_TRACE(entry.label);
        session->contexts.clear();
        session->paired = entry.paired;
        session->installed = entry.installed;
        middleware->audioBridge = entry.bridge ? bridge : nullptr;
        handler(TactivoActions::sendUpdateToWatch());
        EXPECT_TRUE(session->contexts.empty());
    }
}

TEST_F(WatchLinkTest, SessionErrorIsPrintedAndTheNextActionTriesAgain)
{
    // The session throws on the first send, so the error is printed with the session's message and
    // no context is stored.
    session->failWith = "not reachable";
    handler(TactivoActions::sendUpdateToWatch());
    EXPECT_EQ(console.lines().back(), "Error sending watch info: not reachable");
    session->failWith.reset();
    // No failure is remembered, so the next action sends normally.
    handler(TactivoActions::sendUpdateToWatch());
    EXPECT_EQ(session->contexts.size(), 1u);
}

TEST_F(WatchLinkTest, EachIncomingKeyDispatchesItsAction)
{
    struct Case {
        const char* key;
        PropertyList value;
        std::vector<std::string> actions;
    };
    // startStop toggles whatever its value is. tempo accepts an integral real such as -5.0 as a
    // step, and tempoAbsolute sets the tempo. timestamp dispatches nothing, yet the message is
    // still printed.
    const std::vector<Case> cases{
        {"startStop", PropertyList(0), {"sendMetronomeToggleCommand"}},
        {"tempo", PropertyList(1), {"upDownPressed(type: upDown, upDownType: tempo, value: 1)"}},
        {"tempo", PropertyList(-5.0), {"upDownPressed(type: upDown, upDownType: tempo, value: -5)"}},
        {"tempoAbsolute", PropertyList(96), {"upDownValueEntered(type: upDown, upDownType: changeTempo(tempo: 96.0))"}},
        {"timeSignature", PropertyList(1), {"upDownPressed(type: upDown, upDownType: timeSignature, value: 1)"}},
        {"downbeatEvery", PropertyList(-1), {"upDownPressed(type: upDown, upDownType: downbeatEvery, value: -1)"}},
        {"repeatBars", PropertyList(1), {"upDownPressed(type: upDown, upDownType: repeatBar, value: 1)"}},
        {"audibleBars", PropertyList(1), {"upDownPressed(type: upDown, upDownType: audibleBars, value: 1)"}},
        {"inaudibleBars", PropertyList(1), {"upDownPressed(type: upDown, upDownType: inaudibleBars, value: 1)"}},
        {"awakeMessage", PropertyList(1), {"sendUpdateToWatch"}},
        {"timestamp", PropertyList(12345), {}},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.key);
        WatchMessageDictionary message;
        message.set(entry.key, entry.value);
        // Each message holds one key, so the returned list is exactly that key's actions.
        EXPECT_EQ(receive(message), entry.actions);
    }
    const auto lines = console.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Got message: " +
                            PropertyList(WatchMessageDictionary{{"timestamp", PropertyList(12345)}}).description()),
              lines.end());
}

TEST_F(WatchLinkTest, InvalidEntriesAreSkippedOneByOneAndTheRestHandled)
{
    // Non-integral, text, boolean, out-of-range, NaN and array values are all rejected for a step
    // key.
    const std::vector<std::pair<const char*, PropertyList>> invalid{
        {"half", PropertyList(2.5)},
        {"text", PropertyList("3")},
        {"bool", PropertyList(true)},
        {"huge real", PropertyList(1e300)},
        {"not a number", PropertyList(std::numeric_limits<double>::quiet_NaN())},
        {"array", PropertyList(PropertyList::Array{PropertyList(1)})},
    };
    for (const auto& [label, value] : invalid) {
        SCOPED_TRACE(label);
        WatchMessageDictionary message;
        message.set("tempo", value);
        message.set("unknownKey", PropertyList(1));
        message.set("audibleBars", PropertyList(2));
        // With a bad tempo and an unknown key beside it, audibleBars still dispatches, so one bad
        // entry does not drop the rest of the message.
        EXPECT_EQ(receive(message),
                  std::vector<std::string>{"upDownPressed(type: upDown, upDownType: audibleBars, value: 2)"});
    }
}

TEST_F(WatchLinkTest, HugeAbsoluteTempoBecomesASinglePrecisionEntryForTheTempoRules)
{
    WatchMessageDictionary message;
    // The largest 64-bit integer is not rejected. It is passed on as a single-precision tempo of
    // about 9.223372e+18 and left to the tempo rules.
    message.set("tempoAbsolute", PropertyList(std::numeric_limits<std::int64_t>::max()));
    const std::vector<std::string> actions = receive(message);
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_TRUE(actions[0].starts_with("upDownValueEntered(type: upDown, upDownType: changeTempo(tempo: 9.223372e+18"))
        << actions[0];
}

TEST_F(WatchLinkTest, MessagesBeforeTheStoreExistsAreDropped)
{
    // With no dispatch installed, the message is still delivered and the queue run, but nothing is
    // dispatched and nothing fails.
    manager->dispatch = nullptr;
    WatchMessageDictionary message;
    message.set("tempo", PropertyList(1));
    session->receiveFromWatch(message);
    mainQueue->runPending();
    EXPECT_TRUE(dispatched.empty());
}

TEST(WatchSessionManagerTest, ThisPlatformHasNoSessionSoUpdatesAreSkipped)
{
    // Clearing the shared manager makes shared() build a new one, which here has no session.
    // activate and sendUpdate then do not throw, and later calls return the same instance.
    WatchSessionManager::setShared(nullptr);
    std::shared_ptr<WatchSessionManager> shared = WatchSessionManager::shared();
    EXPECT_EQ(shared->session, nullptr);
    shared->activate();
    EXPECT_NO_THROW(shared->sendUpdate(watchMessage(Metronome(), true)));
    EXPECT_EQ(WatchSessionManager::shared(), shared);
    // Cleared again so that no later test sees this instance.
    WatchSessionManager::setShared(nullptr);
}

} // namespace
} // namespace tactivo
