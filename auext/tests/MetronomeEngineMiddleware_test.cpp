/*
 * Tests the plug-in's engine middleware by wiring its handler chain to a fake bridge, a state
 * getter and a final step, all of which write to one shared journal. Each test sends actions
 * through `handler` and then checks four things: the journal's order, the bridge's calls, the
 * context's sample rate, and the captured console and system log lines. The dispatch function
 * re-enters the chain, so any action the middleware dispatches shows up as a "dispatch" entry
 * followed by its own "next" entry. The context starts at 48000 and the unit at 44100, so a start
 * that takes the bridge's rate shows up as the context moving to 44100.
 */
#include "auext/MetronomeEngineMiddleware.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/store/AppState.h"
#include "app/store/SharedDefaults.h"
#include "auext/tests/FakeExtensionBridge.h"
#include "core/model/Metronome.h"
#include "core/storage/MetronomeUserDefaultsInterface.h"
#include "platform/foundation/ConsoleCapture.h"
#include "tests/app/store/SettingsSandbox.h"

namespace tactivo {
namespace {

using extension::MetronomeEngineMiddleware;

// One journal for what the chain passes on, what the middleware dispatches
// (which re-enters the chain at once) and what the bridge is asked.
class ExtensionEngineMiddlewareTest : public testing::SettingsSandbox {
protected:
    void SetUp() override
    {
        SettingsSandbox::SetUp();
        // The two rates differ on purpose. The fake bridge's getSampleRate returns the unit's
        // 44100 whenever a unit is set, so adopting the bridge's rate changes the context from
        // 48000 to 44100 and the test can see it.
        bridge->sampleRateContext().setSampleRate(48000.0);
        bridge->setUnit(std::make_shared<TactivoAudioUnit>(44100.0));
        // The no-bridge test resets the fixture's pointer and then expects no bridge calls, so
        // that test depends on the middleware not keeping this bridge alive.
        engine->audioBridge = bridge;
        // `middleware(dispatch, getState)` returns a function that takes the next step and yields
        // the handler. The dispatch lambda calls `handler` through `this`, so the assignment has
        // to finish before any action is sent.
        handler = engine->middleware(
            [this](const TactivoActions& action) {
                // Logged before re-entry, so every dispatched action appears ahead of the entries
                // it causes.
                journal->push_back("dispatch " + action.description());
                handler(action);
            },
            [this] { return state; })([this](const TactivoActions& action) {
            // The last link records only the action's kind name, which keeps the expected lists
            // short.
            journal->push_back("next " + std::string(TactivoActions::name(action.kind())));
        });
        // Clears anything logged while the fixture was being built, so each test counts only its
        // own output.
        capture.clear();
        journal->clear();
    }

    // Swaps in a fresh state each time. While `state` is null, the getter hands the middleware no
    // state at all, which the toggle test uses as its "no state" case.
    void playing(bool isPlaying)
    {
        auto playingState = std::make_shared<AppState>();
        playingState->appMetronomeState.metronomeState.isPlaying = isPlaying;
        state = playingState;
    }

    std::shared_ptr<std::vector<std::string>> journal = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<testing::FakeExtensionBridge> bridge = std::make_shared<testing::FakeExtensionBridge>(journal);
    std::shared_ptr<MetronomeEngineMiddleware> engine = std::make_shared<MetronomeEngineMiddleware>();
    std::shared_ptr<const AppState> state;
    DispatchFunction handler;
    platform::ConsoleCapture capture;
};

// The tempo 133 differs from the default and from the other case's 90, so reloading the instance's
// own metronome can be told apart from loading what the store holds.
Metronome storedMetronome()
{
    Metronome metronome = Metronome::defaultMetronome();
    metronome.setTempo(133.0f);
    return metronome;
}

// The instance's metronome as the user left it is reloaded at the new rate,
// whatever the settings store holds (another instance's, or nothing).
TEST_F(ExtensionEngineMiddlewareTest, FirstStartAtTheHostRateReloadsTheInstancesOwnMetronomeWhichStopsBeforeTheStart)
{
    struct Case {
        const char* name;
        // nullopt means the store has no current metronome at all.
        std::optional<float> storedTempo;
    };
    for (const Case& c : {Case{"another metronome stored", 90.0f}, Case{"nothing stored", std::nullopt}}) {
        SCOPED_TRACE(c.name);
        // Removed on each pass so the first case's saved metronome does not leak into the "nothing
        // stored" case.
        sharedDefaults()->removeObject("current_metronome");
        if (c.storedTempo) {
            Metronome other = Metronome::defaultMetronome();
            other.setTempo(*c.storedTempo);
            MetronomeUserDefaultsInterface::saveMetronomeAsCurrent(other);
        }
        bridge->sampleRateContext().setSampleRate(48000.0);
        // The instance's own metronome, which the expected setMetronome must carry whatever the
        // store holds.
        bridge->subdivisionManager().currentMetronome.set(storedMetronome());
        journal->clear();
        capture.clear();
        // The expected "start 2 solo -1 -1" reads as follows: the midi input type is passed as 2,
        // there is no mixing, and both latencies are -1. The stop and the reload come before it.
        handler(TactivoActions::sendMetronomeStartCommand(MetronomeInputType::midi));

        const std::vector<std::string> expected{
            "next sendMetronomeStartCommand",
            "dispatch " + TactivoActions::setMetronome(storedMetronome()).description(),
            "next setMetronome",
            "bridge stop",
            "bridge start 2 solo -1 -1",
        };
        EXPECT_EQ(*journal, expected);
        EXPECT_EQ(bridge->sampleRateContext().sampleRate(), 44100.0);
        EXPECT_EQ(capture.lines(), (std::vector<std::string>{"START........."}));
        EXPECT_EQ(capture.systemLogLines(),
                  (std::vector<std::string>{"[default] Set sample rate to: 44100.000000",
                                            "[default] Loading metronome again....", "[default] Extension start"}));

        // The same rate again: the same log lines, no reload.
        journal->clear();
        capture.clear();
        // The rate is already 44100, so no setMetronome is dispatched, yet the same three log
        // lines still appear; the input type none is passed as 0.
        handler(TactivoActions::sendMetronomeStartCommand(MetronomeInputType::none));
        EXPECT_EQ(*journal, (std::vector<std::string>{"next sendMetronomeStartCommand", "bridge start 0 solo -1 -1"}));
        EXPECT_EQ(capture.systemLogLines(),
                  (std::vector<std::string>{"[default] Set sample rate to: 44100.000000",
                                            "[default] Loading metronome again....", "[default] Extension start"}));
    }
}

// A toggle that starts takes the start's path: the instance's rate first
// (the space bar before any START at another rate than the sounds').
TEST_F(ExtensionEngineMiddlewareTest, ToggleStartsAsStartDoesWhenStoppedOrStatelessAndStopsWhenPlaying)
{
    struct Case {
        const char* name;
        // nullopt leaves `state` null, so the middleware sees no state.
        std::optional<bool> isPlaying;
        std::vector<std::string> calls;
        std::vector<std::string> logLines;
    };
    const std::vector<std::string> started{"[default] Extension toggle", "[default] Set sample rate to: 44100.000000",
                                           "[default] Loading metronome again....", "[default] Extension start"};
    for (const Case& c : {Case{"no state", std::nullopt, {"stop", "start 0 solo -1 -1"}, started},
                          Case{"stopped", false, {"stop", "start 0 solo -1 -1"}, started},
                          Case{"playing", true, {"stop"}, {"[default] Extension toggle"}}}) {
        SCOPED_TRACE(c.name);
        // Reset on each pass, because `playing` only ever replaces the state and never clears it.
        state = nullptr;
        if (c.isPlaying)
            playing(*c.isPlaying);
        // Put back to 48000 on each pass so the final check can show whether this toggle adopted
        // the unit's rate.
        bridge->sampleRateContext().setSampleRate(48000.0);
        bridge->calls.clear();
        capture.clear();
        handler(TactivoActions::sendMetronomeToggleCommand());
        EXPECT_EQ(bridge->calls, c.calls);
        EXPECT_EQ(capture.systemLogLines(), c.logLines);
        // Only a toggle that starts moves the rate to 44100; a toggle while playing leaves it at
        // 48000.
        EXPECT_EQ(bridge->sampleRateContext().sampleRate(), c.isPlaying.value_or(false) ? 48000.0 : 44100.0);
    }
}

TEST_F(ExtensionEngineMiddlewareTest, OnlyStartStopToggleAndSetMetronomeReachTheBridge)
{
    struct Case {
        TactivoActions action;
        std::vector<std::string> calls;
    };
    // Every case below runs against a playing state.
    playing(true);
    const std::vector<Case> cases{
        {TactivoActions::setMetronome(storedMetronome()), {"stop"}},
        {TactivoActions::sendMetronomeStopCommand(), {"stop"}},
        {TactivoActions::sendMetronomeExportCommand(60, 16), {}},
        {TactivoActions::sendMIDIExportCommand(16, 0, 60, 1), {}},
        {TactivoActions::runCalibrationSequence(), {}},
        {TactivoActions::setMasterVolume(0.5f), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action.description());
        bridge->calls.clear();
        journal->clear();
        handler(c.action);
        EXPECT_EQ(bridge->calls, c.calls);
        // Every action reached the rest of the chain first.
        ASSERT_FALSE(journal->empty());
        // The first journal entry is always the action's own "next", so the chain sees each action
        // before the bridge is asked anything.
        EXPECT_EQ(journal->front(), "next " + std::string(TactivoActions::name(c.action.kind())));
    }
}

TEST_F(ExtensionEngineMiddlewareTest, WithoutABridgeAStartOnlyLogsAndLeavesTheRateAlone)
{
    // The context is kept so its rate can still be checked after the bridge is gone.
    auto context = bridge->sharedContext();
    bridge.reset();
    handler(TactivoActions::sendMetronomeStartCommand(MetronomeInputType::none));
    handler(TactivoActions::sendMetronomeToggleCommand());
    EXPECT_EQ(*journal,
              (std::vector<std::string>{"next sendMetronomeStartCommand", "next sendMetronomeToggleCommand"}));
    // No bridge means no rate is adopted: the context keeps the 48000 set in SetUp, and no "Set
    // sample rate" line is logged.
    EXPECT_EQ(context->sampleRate(), 48000.0);
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{"START........."}));
    EXPECT_EQ(capture.systemLogLines(),
              (std::vector<std::string>{"[default] Extension start", "[default] Extension toggle"}));
}

} // namespace
} // namespace tactivo
