/*
 * Drives the view controller classes directly and checks how they link and build their views.
 * Presentation links a presenter to one presented controller, and dismissal clears the whole chain
 * below it. The navigation stack builds screen views only when its own view is asked for. The tab
 * controller builds the selected tab at once and the rest one per event loop turn after the first
 * paint. Only a user's selection reaches the didSelect delegate, whether it comes from
 * selectByUser or from the keyboard.
 */
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/ViewController.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QTabWidget>
#include <QWidget>

#include <gtest/gtest.h>

namespace tactivo::platform {
namespace {

using Controller = std::shared_ptr<ViewController>;

// Three plain screens, each in a navigation stack as the program's tabs are.
std::vector<Controller> stackedScreens(std::vector<Controller>& roots)
{
    // The roots go back through the out-parameter, so a test can ask each screen whether its view
    // is built while the tab controller is given only the stacks. Index 0 to 2 matches tab order.
    std::vector<Controller> stacks;
    for (int index = 0; index < 3; ++index) {
        roots.push_back(std::make_shared<ViewController>());
        stacks.push_back(std::make_shared<NavigationController>(roots.back()));
    }
    return stacks;
}

// Whether the tab at `index` shows `view`, directly or inside what stands in for it.
bool tabShows(QTabWidget* tabs, int index, QWidget* view)
{
    return tabs->widget(index) == view || tabs->widget(index)->isAncestorOf(view);
}

TEST(ViewControllerTest, PresentsOneControllerAtATimeAndDismissesTheWholeChain)
{
    auto root = std::make_shared<ViewController>();
    auto first = std::make_shared<ViewController>();
    auto second = std::make_shared<ViewController>();
    auto third = std::make_shared<ViewController>();

    // present returns false while the presenter already shows a controller, so the call with third
    // leaves first in place.
    ASSERT_TRUE(root->present(first, true));
    EXPECT_FALSE(root->present(third, true)) << "a presenter shows one controller";
    EXPECT_EQ(root->presentedViewController(), first);
    EXPECT_EQ(first->presentingViewController(), root);

    ASSERT_TRUE(first->present(second, true));
    // second is already presented by first, so third cannot present it as well.
    EXPECT_FALSE(third->present(second, true)) << "already shown elsewhere";

    // One dismiss on root clears both links of each pair down the chain, root to first and first
    // to second. Afterwards second can be presented again.
    root->dismiss(true);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(first->presentedViewController(), nullptr);
    EXPECT_EQ(first->presentingViewController(), nullptr);
    EXPECT_EQ(second->presentingViewController(), nullptr);
    EXPECT_TRUE(root->present(second, true)) << "a dismissed controller can be shown again";
}

TEST(ViewControllerTest, APresentedControllerDismissesItselfThroughItsPresenter)
{
    auto root = std::make_shared<ViewController>();
    auto sheet = std::make_shared<ViewController>();
    ASSERT_TRUE(root->present(sheet, false));
    // Calling dismiss on the presented controller goes through its presenter, so root's link is
    // cleared.
    sheet->dismiss(false);
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

TEST(ViewControllerTest, CompletionRunsOnceThePresentationIsRequested)
{
    auto root = std::make_shared<ViewController>();
    int calls = 0;
    // The completion has run by the time present returns, with no turn of the event loop, so calls
    // is already 1.
    root->present(std::make_shared<ViewController>(), true, [&] { ++calls; });
    EXPECT_EQ(calls, 1);
}

TEST(ViewControllerTest, FullScreenPresentationCoversTheWindowAndDismissalTakesTheViewAway)
{
    auto root = std::make_shared<ViewController>();
    root->view()->resize(400, 300);
    root->view()->show();
    auto cover = std::make_shared<ViewController>();
    // Full-screen style makes the cover's view a child of the presenter's view, spanning all of
    // it: 400 by 300 from the origin. Dismissal hides that view and detaches it again.
    cover->setModalPresentationStyle(ModalPresentationStyle::fullScreen);
    root->present(cover, true);
    EXPECT_EQ(cover->view()->parentWidget(), root->view());
    EXPECT_EQ(cover->view()->geometry(), QRect(0, 0, 400, 300));
    EXPECT_TRUE(cover->view()->isVisible());

    root->dismiss(true);
    EXPECT_FALSE(cover->view()->isVisible());
    EXPECT_EQ(cover->view()->parentWidget(), nullptr);
}

TEST(NavigationControllerTest, PushShowsTheTopAndAPresentedControllerIsVisibleAboveIt)
{
    auto rootScreen = std::make_shared<ViewController>();
    auto navigation = std::make_shared<NavigationController>(rootScreen);
    auto detail = std::make_shared<ViewController>();
    ASSERT_TRUE(navigation->pushViewController(detail, true));
    EXPECT_EQ(navigation->topViewController(), detail);
    EXPECT_EQ(navigation->visibleViewController(), detail);
    EXPECT_EQ(detail->navigationController(), navigation.get());
    // A controller already on the stack is refused a second push, because it can hold only one
    // place in the tree.
    EXPECT_FALSE(navigation->pushViewController(detail, true)) << "one place in the tree";

    auto modal = std::make_shared<ViewController>();
    // A controller presented from the navigation controller sits above the top, so
    // visibleViewController reports modal, not detail. After the dismiss, pops return detail and
    // then nullptr, because the root cannot be popped.
    navigation->present(modal, true);
    EXPECT_EQ(navigation->visibleViewController(), modal);

    navigation->dismiss(true);
    EXPECT_EQ(navigation->popViewController(true), detail);
    EXPECT_EQ(navigation->topViewController(), rootScreen);
    EXPECT_EQ(navigation->popViewController(true), nullptr) << "the root stays";
}

TEST(NavigationControllerTest, AStackBuildsItsScreensWithItsOwnViewAndKeepsWhatWasPushedAndPoppedBefore)
{
    auto rootScreen = std::make_shared<ViewController>();
    auto navigation = std::make_shared<NavigationController>(rootScreen);
    auto detail = std::make_shared<ViewController>();
    auto popped = std::make_shared<ViewController>();
    // popped is pushed and popped before any view exists, so it must not be built when the stack's
    // view is built later.
    ASSERT_TRUE(navigation->pushViewController(popped, false));
    EXPECT_EQ(navigation->popViewController(false), popped);
    ASSERT_TRUE(navigation->pushViewController(detail, false));
    EXPECT_FALSE(rootScreen->isViewLoaded()) << "nothing is built before the stack is shown";
    EXPECT_FALSE(detail->isViewLoaded());

    // Asking for the stack's view builds the root and detail screens inside it, but not the
    // controller popped earlier.
    auto* stack = navigation->view();
    EXPECT_TRUE(stack->isAncestorOf(rootScreen->view()));
    EXPECT_TRUE(stack->isAncestorOf(detail->view()));
    EXPECT_FALSE(popped->isViewLoaded());
    navigation->view()->resize(200, 100);
    navigation->view()->show();
    // Once the stack is shown only the top screen is visible, and popping makes the root visible
    // again.
    EXPECT_TRUE(detail->view()->isVisible()) << "the top shows";
    EXPECT_FALSE(rootScreen->view()->isVisible());
    EXPECT_EQ(navigation->popViewController(false), detail);
    EXPECT_TRUE(rootScreen->view()->isVisible());
}

TEST(TabBarControllerTest, OnlyTheSelectedTabIsBuiltUntilTheWindowHasPaintedThenTheRestOneATurn)
{
    TabBarController tabs;
    std::vector<Controller> roots;
    const std::vector<Controller> stacks = stackedScreens(roots);
    // Setting the stacks builds the selected tab, index 0, at once, while tabs 1 and 2 wait.
    tabs.setViewControllers(stacks, false);
    EXPECT_TRUE(roots[0]->isViewLoaded());
    EXPECT_FALSE(roots[1]->isViewLoaded());
    EXPECT_FALSE(roots[2]->isViewLoaded());
    auto* tabView = qobject_cast<QTabWidget*>(tabs.view());
    ASSERT_NE(tabView, nullptr);
    ASSERT_EQ(tabView->count(), 3);

    QApplication::processEvents();
    EXPECT_FALSE(roots[1]->isViewLoaded()) << "nothing more before the first paint";

    tabView->resize(300, 200);
    tabView->show();
    tabView->repaint();
    // The loop is turned up to ten times until the paint has been seen and tab 1 is built. One
    // more turn then builds tab 2, which shows one tab is built per turn.
    for (int turn = 0; turn < 10 && !roots[1]->isViewLoaded(); ++turn)
        QApplication::processEvents();
    ASSERT_TRUE(roots[1]->isViewLoaded());
    EXPECT_FALSE(roots[2]->isViewLoaded()) << "one tab a turn";
    QApplication::processEvents();
    EXPECT_TRUE(roots[2]->isViewLoaded());
    for (int index = 0; index < 3; ++index)
        EXPECT_TRUE(tabShows(tabView, index, roots[std::size_t(index)]->view())) << index;
}

TEST(TabBarControllerTest, ATabIsBuiltWhenItIsSelectedAndShowsItsScreen)
{
    TabBarController tabs;
    std::vector<Controller> roots;
    tabs.setViewControllers(stackedScreens(roots), false);
    auto* tabView = qobject_cast<QTabWidget*>(tabs.view());
    // Shown without a paint yet: the user's tap builds the tab.
    tabs.selectByUser(2);
    // selectByUser builds the chosen tab at once even though nothing has painted, and tab 1 stays
    // unbuilt.
    ASSERT_TRUE(roots[2]->isViewLoaded());
    EXPECT_FALSE(roots[1]->isViewLoaded());
    EXPECT_EQ(tabView->currentIndex(), 2);
    EXPECT_TRUE(tabShows(tabView, 2, roots[2]->view()));
    tabView->resize(300, 200);
    tabView->show();
    EXPECT_TRUE(roots[2]->view()->isVisible());
    // The 10-pixel allowance leaves room for the tab's frame: in a 300-wide tab view the screen
    // must be at least 290 wide.
    EXPECT_GE(roots[2]->view()->width(), 300 - 10) << "the screen fills its tab";
}

TEST(TabBarControllerTest, ReplacingTheTabsKeepsEveryBuiltScreenAlive)
{
    TabBarController tabs;
    std::vector<Controller> roots;
    std::vector<Controller> stacks = stackedScreens(roots);
    tabs.setViewControllers(stacks, false);
    // Selecting index 1 builds that screen, and tab 2 is left unbuilt across the replacement.
    tabs.setSelectedIndex(1);
    const QPointer<QWidget> built = roots[1]->view();
    ASSERT_FALSE(roots[2]->isViewLoaded());

    // As when a tab is hidden in the settings: the same stacks, one fewer.
    tabs.setViewControllers({stacks[0], stacks[1]}, false);
    QApplication::processEvents(); // stand-ins go later
    ASSERT_FALSE(built.isNull()) << "a screen built inside its stand-in outlives it";
    auto* tabView = qobject_cast<QTabWidget*>(tabs.view());
    EXPECT_EQ(tabView->count(), 2);
    EXPECT_TRUE(tabShows(tabView, 1, built));
    // Putting the third stack back and selecting it builds that screen into the tab at index 2.
    tabs.setViewControllers(stacks, false);
    tabs.setSelectedIndex(2);
    EXPECT_TRUE(tabShows(tabView, 2, roots[2]->view()));
}

TEST(TabBarControllerTest, OnlyTheUsersSelectionReachesTheDelegate)
{
    TabBarController tabs;
    std::vector<Controller> screens{std::make_shared<ViewController>(), std::make_shared<ViewController>(),
                                    std::make_shared<ViewController>()};
    tabs.setViewControllers(screens, false);
    std::vector<Controller> reported;
    tabs.setDidSelect([&](TabBarController&, const Controller& selected) { reported.push_back(selected); });

    EXPECT_EQ(tabs.selectedIndex(), 0);
    // A selection made from code changes selectedViewController but reports nothing to the
    // delegate.
    tabs.setSelectedIndex(2);
    EXPECT_EQ(tabs.selectedViewController(), screens[2]);
    EXPECT_TRUE(reported.empty());

    tabs.selectByUser(1);
    EXPECT_EQ(tabs.selectedIndex(), 1);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], screens[1]);

    // Index 7 lies past the three tabs, so the selection stays at 1.
    tabs.setSelectedIndex(7);
    EXPECT_EQ(tabs.selectedIndex(), 1) << "an index beyond the tabs is ignored";
}

TEST(TabBarControllerTest, APageChangedFromTheKeyboardReachesTheDelegateOnce)
{
    TabBarController tabs;
    std::vector<Controller> screens{std::make_shared<ViewController>(), std::make_shared<ViewController>(),
                                    std::make_shared<ViewController>()};
    tabs.setViewControllers(screens, false);
    std::vector<Controller> reported;
    tabs.setDidSelect([&](TabBarController&, const Controller& selected) { reported.push_back(selected); });
    tabs.view()->show();

    // Ctrl+Tab is QTabWidget's own next-page key. Sent to the tab view, it changes the page
    // through Qt's handling, as a user's key press would.
    QKeyEvent next(QEvent::KeyPress, Qt::Key_Tab, Qt::ControlModifier);
    QApplication::sendEvent(tabs.view(), &next);
    EXPECT_EQ(tabs.selectedIndex(), 1);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], screens[1]);

    tabs.setSelectedIndex(2);
    EXPECT_EQ(reported.size(), 1u) << "a change of our own reports nothing";
}

TEST(TabBarControllerTest, ReplacingTheTabsKeepsTheSelectedIndexWhenItStillExists)
{
    TabBarController tabs;
    tabs.setViewControllers({std::make_shared<ViewController>(), std::make_shared<ViewController>()}, false);
    tabs.setSelectedIndex(1);
    auto kept = std::make_shared<ViewController>();
    // The new list still has an index 1, so the selection stays there and now names kept. An empty
    // list leaves index -1 and no selected controller.
    tabs.setViewControllers({std::make_shared<ViewController>(), kept, std::make_shared<ViewController>()}, false);
    EXPECT_EQ(tabs.selectedViewController(), kept);
    tabs.setViewControllers({}, false);
    EXPECT_EQ(tabs.selectedIndex(), -1);
    EXPECT_EQ(tabs.selectedViewController(), nullptr);
}

} // namespace
} // namespace tactivo::platform
