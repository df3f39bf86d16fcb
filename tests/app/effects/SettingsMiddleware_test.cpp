/*
 * Tests for the settings middleware, each run against a sandboxed settings store with a fake idle
 * timer installed. The fixture builds one handler whose dispatch callback records follow-up
 * actions and whose next callback records what passes on; `run` sends one action and checks that
 * it passed on once, after its follow-ups. Each test then reads the shared file, the store, the
 * idle timer's requests or the appearance flag to see what changed. One test starts this same
 * program again as a second process whose static initializer writes a setting and exits, to check
 * that a bound value here sees it.
 */
#include "app/effects/SettingsMiddleware.h"

#include "app/store/AppStorageCompat.h"
#include "app/store/SettingsProvider.h"
#include "app/store/SharedDefaults.h"
#include "platform/foundation/PropertyListReader.h"
#include "tests/app/effects/FakeIdleTimer.h"
#include "tests/app/store/SettingsSandbox.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Copied into the spawned child's environment, with the marker appended.
extern char** environ;

namespace tactivo {
namespace {

namespace fs = std::filesystem;
using platform::PropertyList;
using Kind = TactivoActions::Kind;

// Started again as "the other program": turns "showDownbeat" on through the
// settings middleware and leaves before any test runs.
const bool ranAsOtherProgram = [] {
    // Only `startOtherProgram` sets this marker; in an ordinary test run the lambda returns false
    // and does nothing else.
    if (std::getenv("TACTIVO_SETTINGS_OTHER_PROGRAM") == nullptr)
        return false;
    SettingsMiddleware settings;
    // Both the dispatch and next callbacks do nothing here, so the only effect is the write
    // through to the store.
    DispatchFunction handler =
        settings.middleware([](const TactivoActions&) {}, [] { return nullptr; })([](const TactivoActions&) {});
    handler(TactivoActions::switchChanged(ControlType::showDownbeat(), true));
    // `_Exit` leaves before the test framework starts; the status is 0 only when the store exists
    // and reads the key back as true, which the parent checks.
    std::_Exit(sharedDefaults() && sharedDefaults()->boolForKey("showDownbeat") ? 0 : 1);
}();

// Returns the child's process id, or -1 when it cannot be started.
pid_t startOtherProgram()
{
    std::vector<char*> environment;
    for (char** entry = environ; *entry != nullptr; ++entry)
        environment.push_back(*entry);
    // Held in a named string because `environment` points into its buffer, which must stay alive
    // until `posix_spawn` returns.
    std::string marker = "TACTIVO_SETTINGS_OTHER_PROGRAM=1";
    environment.push_back(marker.data());
    environment.push_back(nullptr);
    // The same binary runs again; the marker makes its static initializer exit before any test
    // runs.
    std::string program = fs::read_symlink("/proc/self/exe").string();
    char* arguments[] = {program.data(), nullptr};
    pid_t child = -1;
    // `posix_spawn` reports failure as a nonzero error number, not through `errno`.
    if (posix_spawn(&child, program.c_str(), nullptr, nullptr, arguments, environment.data()) != 0)
        return -1;
    return child;
}

class SettingsMiddlewareTest : public testing::SettingsSandbox {
protected:
    void SetUp() override
    {
        // The sandbox comes first so the store points at its files; the appearance flag is static
        // and would otherwise carry over from an earlier test.
        SettingsSandbox::SetUp();
        idleTimer = testing::FakeIdleTimer::install();
        SettingsMiddleware::setDarkAppearance(false);
        // The second callable returns nullptr, so the middleware gets no state from it.
        handler = settings.middleware([this](const TactivoActions& action) { dispatched.push_back(action.kind()); },
                                      [] { return nullptr; })([this](const TactivoActions& action) {
            passedOn.push_back(action.kind());
            // Snapshot of the follow-up count at the moment the action passes on: for
            // mixWithOthers the stop command is already recorded, so the snapshot is 1 and equals
            // the final size; a follow-up sent after passing on would leave 0 against 1.
            followUpsBeforePassingOn = dispatched.size();
        });
    }
    void TearDown() override
    {
        // Clears the shared timer installed in SetUp so the next test starts without it.
        IdleTimer::setShared(nullptr);
        SettingsSandbox::TearDown();
    }

    // The user's values as the other program reads them from the file.
    PropertyList::Dictionary written() const
    {
        // No file means nothing was written; the empty dictionary makes `get` and `contains`
        // report the key as absent.
        if (!fs::exists(sharedFile()))
            return {};
        return platform::PropertyListReader::readFile(sharedFile()).asDictionary();
    }

    void run(const TactivoActions& action)
    {
        // Cleared so each check sees only this action's effects.
        dispatched.clear();
        passedOn.clear();
        handler(action);
        // A fatal assertion here leaves only `run`; the calling test goes on with its next checks.
        ASSERT_EQ(passedOn, std::vector<Kind>{action.kind()}) << "passed on once, unchanged";
        EXPECT_EQ(followUpsBeforePassingOn, dispatched.size()) << "follow-ups run before the action passes on";
    }

    // The store watches its file from a thread of its own; a write made before
    // that thread is watching would go unseen. Probe until one is seen.
    bool watchingTheFile()
    {
        // The observer sets `seen` to the probe number read back; probes start at 1, so 0 means
        // nothing has arrived yet.
        auto store = sharedDefaults();
        int seen = 0;
        auto token = store->addObserver("probe", [&](const std::optional<PropertyList>& value) {
            if (value)
                seen = static_cast<int>(value->asInteger());
        });
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (int probe = 1; seen == 0 && std::chrono::steady_clock::now() < limit; ++probe) {
            {
                // A separate handle on the same file stands in for another program; the scope
                // closes it after `synchronize`.
                platform::UserDefaults otherProgram(store->file());
                otherProgram.set("probe", probe);
                otherProgram.synchronize();
            }
            // Each probe waits up to ten 5 ms rounds (50 ms), running the main queue so a queued
            // observer call can update `seen`; the whole search gives up after 10 seconds.
            for (int wait = 0; wait < 10 && seen == 0; ++wait) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                mainQueue->runPending();
            }
        }
        // Removed before returning because the callback captures the local `seen` by reference.
        store->removeObserver(token);
        return seen != 0;
    }

    SettingsMiddleware settings;
    DispatchFunction handler;
    std::vector<Kind> dispatched;
    std::vector<Kind> passedOn;
    std::size_t followUpsBeforePassingOn = 0;
    std::shared_ptr<testing::FakeIdleTimer> idleTimer;
};

// One switch: the factory for its control, the key it is stored under, and the follow-ups expected
// for either value.
struct SwitchCase {
    ControlType (*control)();
    const char* key;
    std::vector<Kind> followUps;
};

const SwitchCase switchCases[] = {
    {&ControlType::disableAutolock, "keepScreenOn", {}},
    {&ControlType::playInBackground, "playInBackground", {}},
    {&ControlType::mixWithOthers, "mixWithOthers", {Kind::sendMetronomeStopCommand}},
    {&ControlType::hapticFeedback, "useHapticFeedback", {}},
    {&ControlType::insertEveryBeat, "insertEveryBeatOnTimeSignatureChange", {}},
    {&ControlType::showDownbeat, "showDownbeat", {}},
    {&ControlType::showVisualMetronome, "showVisualMetronome", {}},
    {&ControlType::animateSubdivisions, "animateSubdivisions", {}},
    {&ControlType::inspectorShowTab, "showInspectorTab", {Kind::reloadViews}},
    {&ControlType::inspectorShowPeakLines, "inspectorShowPeakLines", {}},
    {&ControlType::wheelShowTab, "showWheelTab", {Kind::reloadViews}},
    {&ControlType::gridShowTab, "showGridTab", {Kind::reloadViews}},
};

// Each switch goes on and then off; both directions must write the value and send the same
// follow-ups.
TEST_F(SettingsMiddlewareTest, SwitchesAreWrittenThroughThenFollowedUp)
{
    for (const SwitchCase& row : switchCases) {
        SCOPED_TRACE(row.key);
        for (bool value : {true, false}) {
            run(TactivoActions::switchChanged(row.control(), value));
            EXPECT_EQ(written().get(row.key), PropertyList(value));
            EXPECT_EQ(dispatched, row.followUps);
        }
    }
}

TEST_F(SettingsMiddlewareTest, TheAutolockSwitchDrivesTheIdleTimer)
{
    run(TactivoActions::switchChanged(ControlType::disableAutolock(), true));
    EXPECT_TRUE(idleTimer->isIdleTimerDisabled());
    run(TactivoActions::switchChanged(ControlType::disableAutolock(), false));
    // `requests` records each call to the timer in order.
    EXPECT_EQ(idleTimer->requests, (std::vector<bool>{true, false}));
    // The other switches leave the display alone.
    run(TactivoActions::switchChanged(ControlType::showDownbeat(), true));
    // Still two: only the autolock switch reaches the timer.
    EXPECT_EQ(idleTimer->requests.size(), 2u);
}

TEST_F(SettingsMiddlewareTest, SegmentsStoreTheirSettings)
{
    // sliderMode is stored as a bool, true only for 1, so both 0 and 2 store false; the other
    // segments store their index as it is, -1 included.
    const struct {
        ControlType (*control)();
        std::int64_t value;
        const char* key;
        PropertyList stored;
    } cases[] = {
        {&ControlType::sliderMode, 1, "slidersDoVolume", PropertyList(true)},
        {&ControlType::sliderMode, 0, "slidersDoVolume", PropertyList(false)},
        {&ControlType::sliderMode, 2, "slidersDoVolume", PropertyList(false)},
        {&ControlType::inspectorInputType, 0, "inspectorInputType", PropertyList(0)},
        {&ControlType::inspectorInputType, 2, "inspectorInputType", PropertyList(2)},
        {&ControlType::inspectorMidiChannel, -1, "inspectorMidiChannel", PropertyList(-1)},
        {&ControlType::inspectorMidiChannel, 9, "inspectorMidiChannel", PropertyList(9)},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(std::string(row.key) + " " + std::to_string(row.value));
        run(TactivoActions::segmentedChanged(row.control(), row.value));
        EXPECT_EQ(written().get(row.key), row.stored);
        EXPECT_TRUE(dispatched.empty());
    }
}

TEST_F(SettingsMiddlewareTest, ChoosingTheStoredThemeAgainChangesNothing)
{
    // After the defaults are registered the stored theme reads 0, so choosing 0 counts as no
    // change: no write, no reload, and no display settings applied.
    SettingsProvider::registerDefaults();
    ASSERT_EQ(sharedDefaults()->integerForKey("appearanceTheme"), 0);
    run(TactivoActions::segmentedChanged(ControlType::theme(), 0));
    EXPECT_TRUE(dispatched.empty());
    EXPECT_FALSE(written().contains("appearanceTheme"));
    EXPECT_TRUE(idleTimer->requests.empty()) << "display settings not applied";

    // Theme 1 is written, turns the appearance dark and reloads; choosing it again does nothing;
    // going back to 0 reloads and turns it light.
    run(TactivoActions::segmentedChanged(ControlType::theme(), 1));
    EXPECT_EQ(written().get("appearanceTheme"), PropertyList(1));
    EXPECT_TRUE(SettingsMiddleware::isDarkAppearance());
    EXPECT_EQ(dispatched, std::vector<Kind>{Kind::reloadViews});

    run(TactivoActions::segmentedChanged(ControlType::theme(), 1));
    EXPECT_TRUE(dispatched.empty());

    run(TactivoActions::segmentedChanged(ControlType::theme(), 0));
    EXPECT_FALSE(SettingsMiddleware::isDarkAppearance());
    EXPECT_EQ(dispatched, std::vector<Kind>{Kind::reloadViews});
}

TEST_F(SettingsMiddlewareTest, OtherControlsAndActionsPassWithoutTouchingTheStore)
{
    // Controls with ids, a segment event for a switch control and a switch event for the segmented
    // theme, plus actions of other kinds: none may write or send follow-ups.
    const TactivoActions actions[] = {
        TactivoActions::switchChanged(ControlType::muted("sub-1"), true),
        TactivoActions::switchChanged(ControlType::sequencer("sub-1"), false),
        TactivoActions::segmentedChanged(ControlType::sequenceRepeatType("sub-1"), 1),
        TactivoActions::segmentedChanged(ControlType::showDownbeat(), 1),
        TactivoActions::switchChanged(ControlType::theme(), true),
        TactivoActions::sliderChanged(ControlType::volume("sub-1"), 0.5f),
        TactivoActions::setUseCloud(true),
        TactivoActions::reloadViews(),
    };
    for (const TactivoActions& action : actions) {
        SCOPED_TRACE(action.description());
        run(action);
        EXPECT_TRUE(dispatched.empty());
    }
    EXPECT_TRUE(sharedDefaults()->dictionaryRepresentation().empty());
    EXPECT_FALSE(fs::exists(sharedFile()));
}

TEST_F(SettingsMiddlewareTest, WithoutTheSettingsStoreTheFollowUpsStillRun)
{
    // With the suite unavailable, follow-ups are still expected, and the timer is expected to get
    // one request, false, although autolock was turned on.
    platform::UserDefaults::setSuiteAvailableForTesting(false);
    for (const SwitchCase& row : switchCases) {
        SCOPED_TRACE(row.key);
        run(TactivoActions::switchChanged(row.control(), true));
        EXPECT_EQ(dispatched, row.followUps);
    }
    EXPECT_EQ(idleTimer->requests, std::vector<bool>{false});

    // The unreadable theme counts as -1: any other choice re-applies and reloads.
    SettingsMiddleware::setDarkAppearance(true);
    run(TactivoActions::segmentedChanged(ControlType::theme(), 1));
    EXPECT_EQ(dispatched, std::vector<Kind>{Kind::reloadViews});
    EXPECT_FALSE(SettingsMiddleware::isDarkAppearance());
    run(TactivoActions::segmentedChanged(ControlType::theme(), -1));
    EXPECT_TRUE(dispatched.empty());

    // A segment change with the store unavailable still leaves no file.
    run(TactivoActions::segmentedChanged(ControlType::sliderMode(), 1));
    EXPECT_FALSE(fs::exists(sharedFile()));
}

TEST_F(SettingsMiddlewareTest, DisplaySettingsFollowTheStore)
{
    const struct {
        std::optional<PropertyList> keepScreenOn;
        std::optional<PropertyList> theme;
        bool idleTimerDisabled;
        bool dark;
    } cases[] = {
        {std::nullopt, std::nullopt, false, false},
        {PropertyList(true), PropertyList(1), true, true},
        {PropertyList(false), PropertyList(2), false, false},
        {PropertyList(true), PropertyList(0), true, false},
    };
    auto store = sharedDefaults();
    for (const auto& row : cases) {
        for (auto [key, value] :
             {std::pair{"keepScreenOn", row.keepScreenOn}, std::pair{"appearanceTheme", row.theme}}) {
            // Each row sets or removes both keys before `applyDisplaySettings` reads them back.
            if (value)
                store->set(key, *value);
            else
                store->removeObject(key);
        }
        SettingsMiddleware::applyDisplaySettings();
        EXPECT_EQ(idleTimer->isIdleTimerDisabled(), row.idleTimerDisabled);
        EXPECT_EQ(SettingsMiddleware::isDarkAppearance(), row.dark);
    }
}

// The plug-in and the program share the store: a switch turned in one shows
// in a bound value of the other within a second.
TEST_F(SettingsMiddlewareTest, AWriteInAnotherProgramReachesABoundValueWithinASecond)
{
    // The bound value starts false; waiting for the watcher first ensures the child's write cannot
    // land before the file is watched.
    AppStorageCompat<bool> showDownbeat(false, "showDownbeat", sharedDefaults());
    ASSERT_TRUE(watchingTheFile());
    pid_t child = startOtherProgram();
    ASSERT_GT(child, 0);
    int status = 0;
    // The child's write must be complete before the one-second clock starts.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other program's write failed";

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    // The main queue is run between sleeps so the change notice can reach the bound value.
    while (!showDownbeat.wrappedValue() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        mainQueue->runPending();
    }
    EXPECT_TRUE(showDownbeat.wrappedValue());
}

} // namespace
} // namespace tactivo
