/*
 * Tests the inspector screen against a store whose reducer always returns the fixture's state,
 * with a middleware that records the description of each dispatched action and then passes it on.
 * publish edits the playing and playback-files flags, dispatches an action so the screen sees the
 * new state, and clears the record, so a test sees only what the screen itself dispatches. The
 * tests cover which input type a start sends, the start/stop title, when the export menu is shown
 * and what it sends, the microphone warning on each appearance of the tab, and the switch between
 * the calibration and calibrated layouts. A last test runs the screen on the program's own store
 * and engine.
 */
#include "app/inspector/InspectorScreenView.h"

#include "app/editors/NavigationHeader.h"
#include "app/inspector/InspectorCalibrationView.h"
#include "app/inspector/PlaybackControls.h"
#include "app/inspector/StartStopButtonWrapper.h"
#include "app/screens/main/StartStopButton.h"
#include "app/store/RouteTypes.h"
#include "app/store/TactivoActions.h"
#include "app/store/TactivoStore.h"
#include "core/engine/inspector/MetronomeEventStorage.h"
#include "core/engine/inspector/PlaybackExportType.h"
#include "platform/foundation/ConsoleCapture.h"
#include "tests/app/inspector/FakeRecordPermission.h"
#include "tests/app/screens/ProgramStore.h"
#include "tests/support/MainQueueRunner.h"
#include "tests/support/TemporaryFolder.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QStackedWidget>
#include <QToolButton>
#include <gtest/gtest.h>

namespace tactivo {
namespace {

// The text the screen routes in a confirmation alert when the microphone is refused.
const std::string warningMessage = "This feature can not function without access to the microphone.  Please visit the "
                                   "settings app and enable microphone input.";

// A store whose state the test sets, keeping every action dispatched to it.
class InspectorScreenViewTest : public ::testing::Test {
protected:
    InspectorScreenViewTest()
    {
        // The middleware ignores the dispatch and state getter it is given and wraps the next
        // dispatch: it records the description first, then forwards, so the reducer still runs.
        Middleware recorder = [this](DispatchFunction, GetState) {
            return [this](DispatchFunction next) -> DispatchFunction {
                return [this, next](const TactivoActions& action) {
                    dispatched.push_back(action.description());
                    next(action);
                };
            };
        };
        // The reducer ignores both the action and the previous state and returns a copy of the
        // fixture's state, so a state change reaches the screen only through publish.
        store = TactivoStore::make([this](const TactivoActions&, const AppState*) { return state; }, {recorder});
        // Drops anything dispatched while the store was made.
        dispatched.clear();
    }

    ~InspectorScreenViewTest() override
    {
        // The screen is destroyed and the deletions it posted are run while the store and the
        // other fixture members are still alive.
        screen.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void makeScreen(bool granted = true)
    {
        // A new fake for each screen, so its request count covers only that screen.
        permission = std::make_shared<testing::FakeRecordPermission>(granted);
        // The source points at the fixture's sample and event storage, which are declared before
        // the screen and so outlive it.
        screen = std::make_unique<InspectorScreenView>(
            store, LiveInspectorViewModel::Source{&furthestSample, &eventStorage, {}}, store->dispatchFunction(),
            calibratedSetting(), inputTypeSetting(), settings, permission);
        screen->resize(390, 640);
    }

    void publish(bool isPlaying, bool hasPlaybackFiles)
    {
        state.appMetronomeState.metronomeState.isPlaying = isPlaying;
        state.appMetronomeState.playbackState.hasPlaybackFiles = hasPlaybackFiles;
        // Any action would do, since the reducer ignores it; dispatching makes the store publish
        // the edited state.
        store->dispatch(TactivoActions::metronomeStarted());
        dispatched.clear();
    }

    AppStorageCompat<bool> calibratedSetting() const
    {
        return AppStorageCompat<bool>(false, "hasCalibratedInspector", settings);
    }
    AppStorageCompat<std::int64_t> inputTypeSetting() const
    {
        // The default 1 is the audio input type.
        return AppStorageCompat<std::int64_t>(1, "inspectorInputType", settings);
    }

    testing::MainQueueRunner mainQueue;
    testing::TemporaryFolder folder{"inspector-screen"};
    std::shared_ptr<platform::UserDefaults> settings =
        std::make_shared<platform::UserDefaults>(folder.path() / "group.plist");
    AppState state;
    std::vector<std::string> dispatched;
    std::shared_ptr<TactivoStore> store;
    platform::Published<double> furthestSample{0.0};
    MetronomeEventStorage eventStorage;
    std::shared_ptr<testing::FakeRecordPermission> permission;
    std::unique_ptr<InspectorScreenView> screen;
};

TEST_F(InspectorScreenViewTest, TheStoredInputTypeIsWhatStartRecords)
{
    calibratedSetting().setWrappedValue(true);
    struct Case {
        std::int64_t stored;
        MetronomeInputType expected;
    };
    // 0, 1 and 2 map to none, audio and midi; the unknown 7 falls back to audio.
    for (const Case& entry : {Case{0, MetronomeInputType::none}, Case{1, MetronomeInputType::audio},
                              Case{2, MetronomeInputType::midi}, Case{7, MetronomeInputType::audio}}) {
        SCOPED_TRACE(entry.stored);
        inputTypeSetting().setWrappedValue(entry.stored);
        makeScreen();
        const std::string start = TactivoActions::sendMetronomeStartCommand(entry.expected).description();
        screen->startStopButton()->button()->press();
        QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QApplication::sendEvent(screen.get(), &space);
        // The button press and the space key each dispatch one start command, hence two equal
        // descriptions.
        EXPECT_EQ(dispatched, (std::vector<std::string>{start, start}));
        dispatched.clear();

        // A change of the setting reaches the shown layout at once.
        inputTypeSetting().setWrappedValue(2);
        // The screen was not rebuilt, yet the new stored value 2 now starts midi.
        screen->startStopButton()->button()->press();
        EXPECT_EQ(dispatched, std::vector<std::string>{
                                  TactivoActions::sendMetronomeStartCommand(MetronomeInputType::midi).description()});
        dispatched.clear();
    }
}

TEST_F(InspectorScreenViewTest, TheButtonFollowsThePlayingFlagAlone)
{
    calibratedSetting().setWrappedValue(true);
    makeScreen();
    StartStopButton* button = screen->startStopButton()->button();
    EXPECT_EQ(button->title(), "START");
    // Nothing else of the metronome changes with the flag.
    publish(true, false);
    // Only the playing flag changed, and the title follows it.
    EXPECT_EQ(button->title(), "STOP");
    button->press();
    // While playing, the same button sends stop.
    EXPECT_EQ(dispatched, std::vector<std::string>{TactivoActions::sendMetronomeStopCommand().description()});
    publish(false, false);
    EXPECT_EQ(button->title(), "START");
}

TEST_F(InspectorScreenViewTest, TheExportMenuIsOfferedWithTakesWhileStopped)
{
    calibratedSetting().setWrappedValue(true);
    makeScreen();
    PlaybackControls* controls = screen->playbackControls();
    struct Case {
        bool hasPlaybackFiles;
        bool isPlaying;
        bool offered;
    };
    // The menu is offered only with takes and while stopped; the last case drops the takes and
    // hides it again.
    for (const Case& entry : {Case{false, false, false}, Case{false, true, false}, Case{true, true, false},
                              Case{true, false, true}, Case{false, false, false}}) {
        SCOPED_TRACE(::testing::PrintToString(entry.hasPlaybackFiles) + ::testing::PrintToString(entry.isPlaying));
        publish(entry.isPlaying, entry.hasPlaybackFiles);
        EXPECT_EQ(!controls->exportButton()->isHidden(), entry.offered);
    }

    // Takes while stopped, so the menu is shown for the checks below.
    publish(false, true);
    EXPECT_EQ(controls->exportButton()->text(), "Export audio");
    // Three actions in a fixed order, each dispatching an export with its own type when triggered.
    const QList<QAction*> actions = controls->exportMenu()->actions();
    const std::vector<std::pair<QString, PlaybackExportType>> expected{
        {"Export mic audio", PlaybackExportType::micAudioOnly},
        {"Export mic audio + metronome audio (both stereo)", PlaybackExportType::micAudioAndMetronomeAudioBothStereo},
        {"Export mic audio + metronome audio (separate channels)",
         PlaybackExportType::micAudioAndMetronomeAudioSeparateChannels},
    };
    ASSERT_EQ(actions.size(), qsizetype(expected.size()));
    for (std::size_t index = 0; index < expected.size(); ++index) {
        EXPECT_EQ(actions[qsizetype(index)]->text(), expected[index].first);
        actions[qsizetype(index)]->trigger();
        EXPECT_EQ(dispatched, std::vector<std::string>{
                                  TactivoActions::sendPlaybackExportCommand(expected[index].second).description()});
        dispatched.clear();
    }
}

TEST_F(InspectorScreenViewTest, RefusedMicrophoneWarnsEachTimeTheTabAppears)
{
    const std::string warning =
        TactivoActions::route(RouteTypes::showConfirmationAlert("Warning", warningMessage, "Settings", {}, {}))
            .description();
    // Refused first, then granted, each on a screen of its own.
    for (const bool granted : {false, true}) {
        SCOPED_TRACE(granted);
        calibratedSetting().setWrappedValue(true);
        // Collects the system log lines written during this pass.
        platform::ConsoleCapture console;
        makeScreen(granted);
        // The screen sits in a stack behind another tab, so switching the current widget shows and
        // hides it.
        QStackedWidget tabs;
        QWidget otherTab;
        tabs.addWidget(&otherTab);
        tabs.addWidget(screen.get());
        tabs.setCurrentWidget(&otherTab);
        tabs.show();
        // Nothing is asked while the screen has not yet been shown.
        EXPECT_EQ(permission->requests, 0);
        for (int appearance = 1; appearance <= 2; ++appearance) {
            tabs.setCurrentWidget(screen.get());
            tabs.setCurrentWidget(&otherTab);
            // Each showing asks once more: one request after the first, two after the second.
            EXPECT_EQ(permission->requests, appearance);
            // Delivers the answer; a refusal dispatches the warning, a grant nothing.
            mainQueue->runPending();
        }
        EXPECT_EQ(dispatched, (granted ? std::vector<std::string>{} : std::vector<std::string>{warning, warning}));
        const std::string line = std::string("[default] Request record permission came back: ") + (granted ? "1" : "0");
        // Each answer is logged once with 1 for granted and 0 for refused.
        EXPECT_EQ(console.systemLogLines(), (std::vector<std::string>{line, line}));
        dispatched.clear();
        tabs.removeWidget(screen.get());
        // Taking the screen out of the stack does not reparent it; clearing the parent keeps the
        // stack, destroyed at the end of the pass, from deleting a widget the pointer also
        // deletes.
        screen->setParent(nullptr);
        screen.reset();
    }
}

TEST_F(InspectorScreenViewTest, TheLayoutFollowsTheCalibratedKeyWhoeverWritesIt)
{
    // The calibrated key is false by default, so the calibration layout is shown.
    makeScreen();
    ASSERT_NE(screen->calibrationView(), nullptr);
    EXPECT_FALSE(screen->isCalibratedLayout());
    EXPECT_EQ(screen->calibrationView()->header()->titleLabel()->text(), "Latency calibration");

    // The calibration's own write, through another binding of the key.
    calibratedSetting().setWrappedValue(true);
    // A write through a separate binding switches the layout with no call on the screen.
    EXPECT_TRUE(screen->isCalibratedLayout());
    EXPECT_EQ(screen->calibrationView(), nullptr);
    ASSERT_NE(screen->startStopButton(), nullptr);
    // The start/stop button's bottom row is the screen's last row, so it sits flush with the
    // bottom edge.
    EXPECT_EQ(screen->startStopButton()->geometry().bottom(), screen->height() - 1);

    calibratedSetting().setWrappedValue(false);
    // Clearing the key brings the calibration form back and removes the button.
    EXPECT_NE(screen->calibrationView(), nullptr);
    EXPECT_EQ(screen->startStopButton(), nullptr);
}

} // namespace
} // namespace tactivo

namespace tactivo {
namespace {

// The layout on the program's own store: the engine's reports reach the menu.
TEST(InspectorScreenViewOnTheProgramsStore, TheMenuHidesWhileATakeRecords)
{
    testing::MainQueueRunner mainQueue;
    testing::TemporaryFolder folder("inspector-program");
    auto settings = std::make_shared<platform::UserDefaults>(folder.path() / "group.plist");
    testing::ProgramStore program;
    testing::DeferredDeletions deletions;
    // Set before the screen is made, so it starts in the calibrated layout and has a start/stop
    // button.
    AppStorageCompat<bool>(false, "hasCalibratedInspector", settings).setWrappedValue(true);
    InspectorScreenView screen(program.store, LiveInspectorViewModel::Source::of(program.engine->manager),
                               program.store->dispatchFunction(),
                               AppStorageCompat<bool>(false, "hasCalibratedInspector", settings),
                               AppStorageCompat<std::int64_t>(1, "inspectorInputType", settings), settings,
                               std::make_shared<testing::FakeRecordPermission>(true));
    QToolButton* menu = screen.playbackControls()->exportButton();
    StartStopButton* button = screen.startStopButton()->button();
    // Two takes check that the second behaves like the first.
    for (int take = 0; take < 2; ++take) {
        SCOPED_TRACE(take);
        button->press();
        // Lets the engine's report of the start reach the store before the takes are announced.
        mainQueue->runPending();
        program.store->dispatch(TactivoActions::playbackFilesCreated());
        EXPECT_EQ(button->title(), "STOP");
        // Takes exist, yet the menu stays hidden while playing.
        EXPECT_TRUE(menu->isHidden());
        button->press();
        // Lets the engine's report of the stop reach the store; with takes and stopped, the menu
        // shows.
        mainQueue->runPending();
        EXPECT_EQ(button->title(), "START");
        EXPECT_FALSE(menu->isHidden());
    }
}

} // namespace
} // namespace tactivo
