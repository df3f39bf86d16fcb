/*
 * Tests the wheel screen built by makeWheelScreen, driving it with real Qt mouse events and
 * checking the host's reaction. The first test gives the host a store whose reducer always returns
 * one fixed state, with a middleware that records every action. With that setup, tapping a
 * non-sequenced ring should only present the "Turn on sequencer" alert, and confirming it should
 * dispatch one switchChanged. The second test runs on ProgramStore's real store and engine
 * manager, toggling the start/stop button and reading its title after each tap.
 */
#include "app/screens/wheel/CircleScreenHost.h"
#include "app/screens/wheel/CircleScreenView.h"

#include "app/screens/main/StartStopButton.h"
#include "app/store/TactivoActions.h"
#include "app/store/TactivoStore.h"
#include "platform/ui/AlertController.h"
#include "tests/app/screens/ProgramStore.h"
#include "tests/support/MainQueueRunner.h"
#include "tests/support/TemporaryFolder.h"

#include <QApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

namespace tactivo {
namespace {

TEST(CircleScreenHostTest, TapOnAPlainRingOffersToTurnTheSequencerOn)
{
    testing::MainQueueRunner runner;
    testing::TemporaryFolder folder("wheel-host");
    platform::NotificationCenter center;
    std::vector<std::string> dispatched;
    AppState state;
    state.navigationState.activeTab = AppNavigationState::Tab::wheel;
    Subdivision plain;
    plain.subdivisionID = "PLAIN";
    plain.sequenceLengthInSubdivisions = 4;
    state.appMetronomeState.metronome.subdivisions = {plain};
    // The middleware records each action's description and then calls next, so the action still
    // reaches the reducer; dispatched is captured by reference and must outlive the store.
    Middleware recorder = [&dispatched](DispatchFunction, GetState) {
        return [&dispatched](DispatchFunction next) -> DispatchFunction {
            return [&dispatched, next](const TactivoActions& action) {
                dispatched.push_back(action.description());
                next(action);
            };
        };
    };
    // The reducer ignores every action and returns the captured state, so dispatches never change
    // what the screen shows and can only be observed through dispatched.
    auto store = TactivoStore::make([state](const TactivoActions&, const AppState*) { return state; }, {recorder});
    // Anything recorded while the store was made is dropped, so the expectations below see only
    // what the tap sends.
    dispatched.clear();

    auto host = makeWheelScreen(store, nullptr, center,
                                std::make_shared<platform::UserDefaults>(folder.path() / "group.plist"));
    host->view()->resize(400, 500);
    CircleScreenView* screen = host->wrapper().screen();
    ASSERT_NE(screen, nullptr);
    // Node 1 of the single ring "PLAIN", which is not sequenced, so the tap should prompt rather
    // than toggle a step.
    const QPointF at = screen->nodes().at(1).centre;
    QMouseEvent press(QEvent::MouseButtonPress, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(screen, &press);
    QApplication::sendEvent(screen, &release);
    // The tap alone dispatches nothing; it presents an alert and waits for the user's choice.
    EXPECT_TRUE(dispatched.empty());

    auto alert = std::dynamic_pointer_cast<platform::AlertController>(host->presentedViewController());
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "Turn on sequencer");
    EXPECT_EQ(alert->message(), "Would you like to turn on the sequencer for this subdivision?");
    ASSERT_EQ(alert->actions().size(), 2u);
    EXPECT_EQ(alert->actions()[1].title, "Cancel");
    // Action 0 is the confirming choice (index 1 is Cancel); it dispatches the sequencer switch
    // for "PLAIN" and dismisses the alert.
    alert->tapAction(0);
    EXPECT_EQ(dispatched, (std::vector<std::string>{
                              TactivoActions::switchChanged(ControlType::sequencer("PLAIN"), true).description()}));
    EXPECT_EQ(host->presentedViewController(), nullptr);
}

// The wheel on the program's own store: its button's dispatch re-applies the
// state into the same screen before it returns.
TEST(CircleScreenHostTest, StartAndStopOnTheProgramsStore)
{
    testing::MainQueueRunner runner;
    testing::TemporaryFolder folder("wheel-host");
    platform::NotificationCenter center;
    testing::ProgramStore program;
    testing::DeferredDeletions deletions;
    auto host = makeWheelScreen(program.store, program.engine->manager, center,
                                std::make_shared<platform::UserDefaults>(folder.path() / "group.plist"));
    host->view()->resize(400, 500);
    // The tab is selected after the host exists, so the wrapper builds the screen from the store's
    // published state.
    program.store->dispatch(TactivoActions::tabSelected(AppNavigationState::Tab::wheel));
    CircleScreenView* screen = host->wrapper().screen();
    ASSERT_NE(screen, nullptr);
    StartStopButton& button = screen->startStopButton();
    const QPointF at = QRectF(button.rect()).center();
    // The first tap starts playback, so the button then reads STOP; the second stops it and the
    // title returns to START.
    for (const char* title : {"STOP", "START"}) {
        QMouseEvent press(QEvent::MouseButtonPress, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&button, &press);
        QApplication::sendEvent(&button, &release);
        // Work queued on the main-queue runner is flushed before the title is read.
        runner->runPending();
        EXPECT_EQ(button.title().toStdString(), title);
    }
}

} // namespace
} // namespace tactivo
