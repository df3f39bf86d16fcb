/*
 * Drives the walkthrough screen the way a user would, by sending key events to its presenter and
 * clicking its tool buttons, then reads the outcome from the view model's screenIndex and
 * transitionType and from the current page widget's objectName. Each test opens hosts through
 * makeWalkthroughHost with the fixture's RecordingDispatch, so the only effect leaving the screen
 * is a recorded action description. The tests check that paging records nothing while Close and
 * Done each record one dismiss route. Hosts opened within one test share that recorder, which is
 * why a test that opens several clears its descriptions first.
 */
#include "app/editors/walkthrough/WalkthroughScreenHost.h"

#include "app/editors/NavigationHeader.h"
#include "app/store/RouteTypes.h"
#include "app/store/TactivoActions.h"
#include "tests/app/editors/RecordingDispatch.h"
#include "tests/support/MainQueueRunner.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tactivo {
namespace {

using Transition = WalkthroughViewModel::Transition;

class WalkthroughScreenHostTest : public ::testing::Test {
protected:
    // The static_pointer_cast relies on makeWalkthroughHost returning a WalkthroughScreenHost
    // behind a more general pointer. The presenter is resized and shown as an opened screen would
    // be before any key reaches it.
    std::shared_ptr<WalkthroughScreenHost> open()
    {
        auto host = std::static_pointer_cast<WalkthroughScreenHost>(makeWalkthroughHost(recorder_.function()));
        host->presenter()->resize(600, 800);
        host->presenter()->show();
        return host;
    }

    // Sent straight to the presenter, not to a child widget, so the presenter's own key handling
    // decides. The modifier test varies the default of no modifier.
    static void press(WalkthroughScreenHost& host, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(host.presenter(), &event);
    }

    static std::int64_t index(const WalkthroughScreenHost& host) { return host.viewModel()->screenIndex.get(); }
    static QString page(const WalkthroughScreenHost& host)
    {
        // A page is identified by its widget's objectName, for example "welcome" at index 0 and
        // "features" at index 1.
        return host.presenter()->pageArea()->page()->objectName();
    }

    // What the button row offers, in order, as a user sees it.
    static std::vector<std::string> buttons(const WalkthroughScreenHost& host)
    {
        const WalkthroughPresenter& presenter = *host.presenter();
        std::vector<std::string> shown;
        // Prev, Next and Done are checked in this fixed order, so the texts come back in that
        // order whatever the layout, and hidden buttons are left out.
        for (QToolButton* button : {presenter.previousButton(), presenter.nextButton(), presenter.doneButton()}) {
            if (button->isVisibleTo(host.presenter()))
                shown.push_back(button->text().toStdString());
        }
        return shown;
    }

    // The one action description that Close and Done are expected to record.
    static std::string dismiss() { return TactivoActions::route(RouteTypes::dismiss()).description(); }

    testing::MainQueueRunner runner_;
    testing::RecordingDispatch recorder_;
};

TEST_F(WalkthroughScreenHostTest, AFreshTourShowsTheWelcomePageWithOnlyNext)
{
    auto host = open();
    EXPECT_EQ(index(*host), 0);
    EXPECT_EQ(page(*host), "welcome");
    EXPECT_EQ(buttons(*host), (std::vector<std::string>{"Next"}));
    EXPECT_EQ(host->presenter()->header()->titleLabel()->text(), "Walkthrough");
    EXPECT_EQ(host->presenter()->closeButton()->text(), "Close");
    EXPECT_EQ(host->presenter()->focusWidget(), host->presenter()) << "the arrows work before any click";
    // Opening the tour dispatches nothing.
    EXPECT_TRUE(recorder_.descriptions.empty());
}

TEST_F(WalkthroughScreenHostTest, SevenRightArrowsReachTheLastPageAndAnEighthChangesNothing)
{
    auto host = open();
    // These are the seven pages after welcome, so the tour has eight pages with indices 0 to 7.
    const std::vector<std::string> pages{"features",           "sliders",   "controls",    "addSubdivision",
                                         "subdivisionOptions", "sequencer", "moreFeatures"};
    for (const std::string& expected : pages) {
        press(*host, Qt::Key_Right);
        EXPECT_EQ(page(*host).toStdString(), expected);
    }
    EXPECT_EQ(index(*host), 7);
    EXPECT_EQ(buttons(*host), (std::vector<std::string>{"Prev", "Done"}));

    QWidget* last = host->presenter()->pageArea()->page();
    int transitions = 0;
    auto counting = host->viewModel()->transitionType.subscribe([&](const Transition&) { ++transitions; });
    // Reset after subscribing so that a call made by subscribe itself is not counted; only what
    // the eighth press does is measured.
    transitions = 0;
    press(*host, Qt::Key_Right);
    EXPECT_EQ(index(*host), 7);
    EXPECT_EQ(host->presenter()->pageArea()->page(), last) << "the last page stays as it is";
    EXPECT_EQ(transitions, 0) << "nothing moves past the end, not even the direction";
    EXPECT_TRUE(recorder_.descriptions.empty()) << "changing pages dispatches nothing";
}

TEST_F(WalkthroughScreenHostTest, TheLeftArrowOnTheFirstPageChangesNothingAndSlidesNothing)
{
    auto host = open();
    QWidget* first = host->presenter()->pageArea()->page();
    press(*host, Qt::Key_Left);
    EXPECT_EQ(index(*host), 0);
    EXPECT_EQ(host->presenter()->pageArea()->page(), first);
    EXPECT_FALSE(host->presenter()->pageArea()->isSliding());
    // The direction keeps its starting value of forward, because a refused move sets nothing.
    EXPECT_EQ(host->viewModel()->transitionType.get(), Transition::forward);
}

TEST_F(WalkthroughScreenHostTest, ThePageSlidesTheWayTheIndexMovesAndTheDirectionIsKnownBeforeTheIndex)
{
    auto host = open();
    std::vector<std::pair<std::int64_t, Transition>> seen;
    auto subscription = host->viewModel()->screenIndex.subscribe(
        [&](const std::int64_t& value) { seen.emplace_back(value, host->viewModel()->transitionType.get()); });
    seen.clear();

    press(*host, Qt::Key_Right);
    EXPECT_TRUE(host->presenter()->pageArea()->isSliding()) << "the change itself is not held up by the slide";
    press(*host, Qt::Key_Left);
    press(*host, Qt::Key_Right);
    // Right gives (1, forward), Left gives (0, backward) and Right again gives (1, forward): the
    // direction always matches the move that caused the index change.
    EXPECT_EQ(seen, (std::vector<std::pair<std::int64_t, Transition>>{
                        {1, Transition::forward}, {0, Transition::backward}, {1, Transition::forward}}));
    EXPECT_EQ(page(*host), "features");
}

TEST_F(WalkthroughScreenHostTest, CloseOnEveryPageAndDoneOnTheLastDispatchOneDismissEach)
{
    // Targets 0 to 7 cover every page. Next is clicked target times before Close, and each pass
    // opens a fresh host and clears the recorder.
    for (int target = 0; target < 8; ++target) {
        recorder_.descriptions.clear();
        auto host = open();
        for (int i = 0; i < target; ++i)
            host->presenter()->nextButton()->click();
        ASSERT_EQ(index(*host), target);
        host->presenter()->closeButton()->click();
        EXPECT_EQ(recorder_.descriptions, (std::vector<std::string>{dismiss()})) << "Close on page " << target;
        EXPECT_EQ(index(*host), target) << "Close changes no page";
    }
    recorder_.descriptions.clear();
    auto host = open();
    // Seven presses reach index 7, the only page where Done is shown.
    for (int i = 0; i < 7; ++i)
        press(*host, Qt::Key_Right);
    host->presenter()->doneButton()->click();
    EXPECT_EQ(recorder_.descriptions, (std::vector<std::string>{dismiss()}));
}

TEST_F(WalkthroughScreenHostTest, EveryOpeningStartsOnTheWelcomePage)
{
    auto first = open();
    press(*first, Qt::Key_Right);
    press(*first, Qt::Key_Right);
    ASSERT_EQ(page(*first), "sliders");
    auto again = open();
    EXPECT_EQ(index(*again), 0);
    EXPECT_EQ(page(*again), "welcome");
    EXPECT_EQ(again->viewModel()->transitionType.get(), Transition::forward);
    // A second opening builds its own view model instead of reusing the first one's state.
    EXPECT_NE(again->viewModel(), first->viewModel());
}

TEST_F(WalkthroughScreenHostTest, ButtonsAndKeysAgree)
{
    // R: right arrow or Next (Done on the last page is not a move); L: left arrow or Prev.
    const std::string moves = "RRLLLRRRRRRRRRRLRLL";
    auto byKeys = open();
    auto byButtons = open();
    for (std::size_t i = 0; i < moves.size(); ++i) {
        const bool right = moves[i] == 'R';
        press(*byKeys, right ? Qt::Key_Right : Qt::Key_Left);
        QToolButton* button = right ? byButtons->presenter()->nextButton() : byButtons->presenter()->previousButton();
        // A hidden button cannot be clicked: that is the end the key stops at.
        if (button->isVisibleTo(byButtons->presenter()))
            button->click();
        // Both hosts must agree after every single move, not just at the end.
        EXPECT_EQ(index(*byKeys), index(*byButtons)) << "after move " << i;
        EXPECT_EQ(buttons(*byKeys), buttons(*byButtons)) << "after move " << i;
    }
    EXPECT_TRUE(recorder_.descriptions.empty());
}

TEST_F(WalkthroughScreenHostTest, OnlyTheBareArrowsMoveAndTheKeypadFlagIsNoModifier)
{
    const std::vector<WalkthroughKeyCommand> commands = open()->keyCommands();
    // Exactly two key commands are registered, Right first and Left second.
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].key, Qt::Key_Right);
    EXPECT_EQ(commands[1].key, Qt::Key_Left);

    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        std::int64_t index;
    };
    // Right with the keypad flag still moves to 1. Right with Shift or Control, Up and Space all
    // leave the index at 0.
    const std::vector<Case> cases{{Qt::Key_Right, Qt::KeypadModifier, 1},
                                  {Qt::Key_Right, Qt::ShiftModifier, 0},
                                  {Qt::Key_Right, Qt::ControlModifier, 0},
                                  {Qt::Key_Up, Qt::NoModifier, 0},
                                  {Qt::Key_Space, Qt::NoModifier, 0}};
    for (const Case& c : cases) {
        // A fresh host for each case so each starts at index 0.
        auto host = open();
        press(*host, c.key, c.modifiers);
        EXPECT_EQ(index(*host), c.index) << "key " << c.key << " modifiers " << c.modifiers.toInt();
    }
}

TEST_F(WalkthroughScreenHostTest, APageViewIsMadeWhenItsPageComesAndDroppedWhenItGoes)
{
    auto host = open();
    // A QPointer becomes null when its widget is destroyed, so this shows the old page is deleted
    // and not merely hidden.
    QPointer<QWidget> welcome = host->presenter()->pageArea()->page();
    press(*host, Qt::Key_Right);
    EXPECT_TRUE(welcome.isNull()) << "the welcome page is gone once the features page shows";
    QPointer<QWidget> features = host->presenter()->pageArea()->page();
    press(*host, Qt::Key_Left);
    press(*host, Qt::Key_Right);
    EXPECT_TRUE(features.isNull());
    // The pointer from the first visit is null, so the features page shown now was built anew on
    // coming back.
    EXPECT_EQ(page(*host), "features") << "a new features page";
}

TEST_F(WalkthroughScreenHostTest, TheHostsNamedKeyActionsMoveLikeTheKeys)
{
    auto host = open();
    // Next, next, previous: the index goes 0, then 1, then 2, then back to 1.
    host->nextKeyPressed();
    host->nextKeyPressed();
    host->previousKeyPressed();
    EXPECT_EQ(index(*host), 1);
    EXPECT_EQ(page(*host), "features");
}

} // namespace
} // namespace tactivo
