#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/ViewController.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <gtest/gtest.h>

namespace tactivo::platform {
namespace {

using Controller = std::shared_ptr<ViewController>;

TEST(ViewControllerTest, PresentsOneControllerAtATimeAndDismissesTheWholeChain)
{
    auto root = std::make_shared<ViewController>();
    auto first = std::make_shared<ViewController>();
    auto second = std::make_shared<ViewController>();
    auto third = std::make_shared<ViewController>();

    ASSERT_TRUE(root->present(first, true));
    EXPECT_FALSE(root->present(third, true)) << "a presenter shows one controller";
    EXPECT_EQ(root->presentedViewController(), first);
    EXPECT_EQ(first->presentingViewController(), root);

    ASSERT_TRUE(first->present(second, true));
    EXPECT_FALSE(third->present(second, true)) << "already shown elsewhere";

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
    sheet->dismiss(false);
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

TEST(ViewControllerTest, CompletionRunsOnceThePresentationIsRequested)
{
    auto root = std::make_shared<ViewController>();
    int calls = 0;
    root->present(std::make_shared<ViewController>(), true, [&] { ++calls; });
    EXPECT_EQ(calls, 1);
}

TEST(ViewControllerTest, FullScreenPresentationCoversTheWindowAndDismissalTakesTheViewAway)
{
    auto root = std::make_shared<ViewController>();
    root->view()->resize(400, 300);
    root->view()->show();
    auto cover = std::make_shared<ViewController>();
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
    EXPECT_FALSE(navigation->pushViewController(detail, true)) << "one place in the tree";

    auto modal = std::make_shared<ViewController>();
    navigation->present(modal, true);
    EXPECT_EQ(navigation->visibleViewController(), modal);

    navigation->dismiss(true);
    EXPECT_EQ(navigation->popViewController(true), detail);
    EXPECT_EQ(navigation->topViewController(), rootScreen);
    EXPECT_EQ(navigation->popViewController(true), nullptr) << "the root stays";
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
    tabs.setSelectedIndex(2);
    EXPECT_EQ(tabs.selectedViewController(), screens[2]);
    EXPECT_TRUE(reported.empty());

    tabs.selectByUser(1);
    EXPECT_EQ(tabs.selectedIndex(), 1);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], screens[1]);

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
    tabs.setViewControllers({std::make_shared<ViewController>(), kept, std::make_shared<ViewController>()}, false);
    EXPECT_EQ(tabs.selectedViewController(), kept);
    tabs.setViewControllers({}, false);
    EXPECT_EQ(tabs.selectedIndex(), -1);
    EXPECT_EQ(tabs.selectedViewController(), nullptr);
}

} // namespace
} // namespace tactivo::platform
