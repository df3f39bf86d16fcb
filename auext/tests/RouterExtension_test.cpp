/*
 * Tests the plug-in's router using fakes: a recording URL opener, a screen builder that records
 * each build and returns `next`, a manual clock for heads-up timing, a Link page supplier, and a
 * store whose reducer only records action descriptions. SetUp shows a front controller and gives
 * the tab controller a navigation tab and a plain tab. Presentations, alerts and heads-up cards
 * are all sought from the front controller. Nearly every test calls setMainStore first, because
 * the first test shows that without a store every route is ignored.
 */
#include "auext/RouterExtension.h"

#include "app/effects/SettingsMiddleware.h"
#include "app/shell/RouteScreenBuilder.h"
#include "app/store/SharedDefaults.h"
#include "app/store/TactivoActions.h"
#include "app/store/TactivoStore.h"
#include "platform/foundation/ConsoleCapture.h"
#include "platform/foundation/ManualRunner.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/UrlOpener.h"
#include "tests/app/store/SettingsSandbox.h"

#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

namespace tactivo {
namespace {

using platform::AlertController;
using platform::ViewController;
using Controller = std::shared_ptr<ViewController>;

// Records each address the router opens. Returning true reports every open as successful.
struct RecordingOpener : platform::UrlOpener {
    std::vector<std::string> opened;
    bool openUrl(const QUrl& url) override
    {
        opened.push_back(url.toString().toStdString());
        return true;
    }
};

// Each builder records what it was asked for and returns `next`, which stays null until a test
// sets it.
struct FakeScreens : RouteScreenBuilder {
    Controller next;
    std::vector<std::string> built;
    Controller audioExportForm(const AudioExportDefaults& defaults, const DispatchFunction&) override
    {
        // Records measures, time and length type so the test can check the defaults the router
        // reads from the sandboxed settings.
        built.push_back("audio export " + std::to_string(defaults.lengthInMeasures) + " " +
                        std::to_string(defaults.lengthInTime) +
                        (defaults.lengthType == AudioExportDefaults::LengthType::time ? " time" : " measures"));
        return next;
    }
    Controller midiExportForm(int lengthInMeasures, const DispatchFunction&) override
    {
        built.push_back("midi export " + std::to_string(lengthInMeasures));
        return next;
    }
    Controller walkthrough(const DispatchFunction&) override
    {
        built.push_back("walkthrough");
        return next;
    }
};

// The plug-in's view with its tab bar controller; the router walks from the
// view controller, the front controller, not from the tabs.
class RouterExtensionTest : public testing::SettingsSandbox {
protected:
    void SetUp() override
    {
        SettingsSandbox::SetUp();
        RouterExtension::Services services;
        services.urlOpener = opener;
        services.screens = screens;
        // Steps are only posted to the manual clock, so a heads-up card appears only when a test
        // advances or runs that clock.
        services.hudScheduler = [this](double delay, std::function<void()> step) {
            clock.post(std::move(step), delay);
        };
        // Reads the fixture field at the moment of the call, so setting `linkPage` to null later
        // changes what the next rebuild receives.
        services.linkPage = [this] { return linkPage; };
        router = std::make_shared<RouterExtension>(services);
        front->view()->resize(480, 700);
        // The front controller is shown, because presentations and pickers hang off it.
        front->view()->show();
        // The first tab is a navigation stack and the second is a plain controller; the push
        // checks rely on this difference.
        tabs->setViewControllers({metronomeTab, savedTab}, false);
        router->setTabController(tabs);
        router->setFrontController(front);
        // The reducer records each action and returns the previous state unchanged, or a default
        // state when there is none, so only the recorded actions can be observed.
        store = TactivoStore::make(
            [this](const TactivoActions& action, const AppState* previous) {
                actions->push_back(action.description());
                return previous ? *previous : AppState{};
            },
            {});
        // Drops anything recorded while the store was being made.
        actions->clear();
    }
    void TearDown() override
    {
        // Resets the dark flag that the theme test sets, so later tests start in light mode.
        SettingsMiddleware::setDarkAppearance(false);
        SettingsSandbox::TearDown();
    }

    platform::ManualRunner clock;
    std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
    std::shared_ptr<FakeScreens> screens = std::make_shared<FakeScreens>();
    Controller front = std::make_shared<ViewController>();
    Controller rootScreen = std::make_shared<ViewController>();
    std::shared_ptr<platform::NavigationController> metronomeTab =
        std::make_shared<platform::NavigationController>(rootScreen);
    Controller savedTab = std::make_shared<ViewController>();
    std::shared_ptr<platform::TabBarController> tabs = std::make_shared<platform::TabBarController>();
    Controller linkPage = std::make_shared<ViewController>();
    std::shared_ptr<RouterExtension> router;
    std::shared_ptr<TactivoStore> store;
    std::shared_ptr<std::vector<std::string>> actions = std::make_shared<std::vector<std::string>>();
    platform::ConsoleCapture console;
};

TEST_F(RouterExtensionTest, WithoutAStoreEveryRouteIsIgnored)
{
    // Set so that a form route, if it were not ignored, would have something to present.
    screens->next = std::make_shared<ViewController>();
    for (const RouteTypes& route :
         {RouteTypes::showAlert("A", "B"), RouteTypes::openURL("https://example.org/"),
          RouteTypes::presentViewController(std::make_shared<ViewController>()), RouteTypes::savedScreen(),
          RouteTypes::showAudioExportWindow(), RouteTypes::countoffDisplay(0, 0, 0), RouteTypes::help()}) {
        router->route(route);
    }
    // Running the clock proves that no heads-up step was even scheduled.
    clock.runPending();
    EXPECT_EQ(front->presentedViewController(), nullptr);
    EXPECT_TRUE(opener->opened.empty());
    EXPECT_TRUE(screens->built.empty());
    EXPECT_TRUE(actions->empty());
    EXPECT_EQ(tabs->selectedIndex(), 0);
    // Nothing is logged either, not even the heads-up messages that appear when a store is
    // present.
    EXPECT_TRUE(console.lines().empty());
}

TEST_F(RouterExtensionTest, OnlyWebAndMailAddressesOpen)
{
    router->setMainStore(store);
    struct Case {
        RouteTypes route;
        bool opens;
    };
    // openURL accepts http, https and mailto and rejects file and custom schemes.
    // presentSafariController accepts only the web address, and rejects mailto and text that is
    // not an address.
    const std::vector<Case> cases{
        {RouteTypes::openURL("https://example.org/a"), true},
        {RouteTypes::openURL("http://example.org/"), true},
        {RouteTypes::openURL("mailto:someone@example.org"), true},
        {RouteTypes::openURL("file:///etc/passwd"), false},
        {RouteTypes::openURL("tactivo://open"), false},
        {RouteTypes::presentSafariController("https://example.org/manual"), true},
        {RouteTypes::presentSafariController("mailto:someone@example.org"), false},
        {RouteTypes::presentSafariController("not a url at all"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.route.description());
        opener->opened.clear();
        router->route(c.route);
        EXPECT_EQ(opener->opened.size(), c.opens ? 1u : 0u);
    }
    // Even a valid address opens nothing once there is no front controller.
    router->setFrontController(nullptr);
    opener->opened.clear();
    router->route(RouteTypes::openURL("https://example.org/a"));
    EXPECT_TRUE(opener->opened.empty()) << "no front controller, nothing opened";
}

TEST_F(RouterExtensionTest, PresentationsStartAtTheFrontController)
{
    router->setMainStore(store);
    auto first = std::make_shared<ViewController>();
    router->route(RouteTypes::presentViewController(first));
    // A plain present wraps the screen in a navigation controller and shows it full screen.
    auto wrapper = std::dynamic_pointer_cast<platform::NavigationController>(front->presentedViewController());
    ASSERT_TRUE(wrapper);
    EXPECT_EQ(wrapper->topViewController(), first);
    EXPECT_EQ(wrapper->modalPresentationStyle(), platform::ModalPresentationStyle::fullScreen);

    // A modal request while a sheet is shown replaces it.
    auto second = std::make_shared<ViewController>();
    router->route(RouteTypes::presentModalViewController(second));
    EXPECT_EQ(front->presentedViewController(), second);

    router->route(RouteTypes::dismiss());
    EXPECT_EQ(front->presentedViewController(), nullptr);

    auto bare = std::make_shared<ViewController>();
    // This variant presents the screen itself, with no wrapper, and still full screen.
    router->route(RouteTypes::presentViewController__NoNavWrapper(bare));
    EXPECT_EQ(front->presentedViewController(), bare);
    EXPECT_EQ(bare->modalPresentationStyle(), platform::ModalPresentationStyle::fullScreen);
    // Dismissing directly has the same effect as the dismiss route.
    router->dismissController();
    EXPECT_EQ(front->presentedViewController(), nullptr);

    // Pushes go onto the selected tab's stack, when it is one.
    auto pushed = std::make_shared<ViewController>();
    router->route(RouteTypes::pushViewController(pushed));
    EXPECT_EQ(metronomeTab->topViewController(), pushed);
    // With the plain saved tab selected, the push goes nowhere, so the metronome stack's top stays
    // `pushed`.
    tabs->setSelectedIndex(1);
    router->route(RouteTypes::pushViewController(std::make_shared<ViewController>()));
    EXPECT_EQ(metronomeTab->topViewController(), pushed);

    // No document picker in the plug-in.
    router->route(RouteTypes::presentOpenFileViewController({"public.audio"}));
    EXPECT_EQ(front->presentedViewController(), nullptr);
    EXPECT_EQ(router->documentPickerDelegate(), nullptr);
}

TEST_F(RouterExtensionTest, AlertsAndFormsGoOnTheTopMostScreen)
{
    router->setMainStore(store);
    router->route(RouteTypes::showAlert("Warning", "Internal MIDI synth does not work"));
    // The walk ends at the plug-in's own controller: its tabs are its child,
    // not something it presents.
    auto alert = std::dynamic_pointer_cast<AlertController>(front->presentedViewController());
    ASSERT_TRUE(alert);
    ASSERT_EQ(alert->actions().size(), 1u);
    // The alert has a single action, titled "Okay".
    EXPECT_EQ(alert->actions()[0].title, "Okay");
    EXPECT_EQ(router->topMostController(), alert);
    alert->dismiss(false);

    // The form builders return this controller, so it is what ends up presented.
    screens->next = std::make_shared<ViewController>();
    router->route(RouteTypes::showAudioExportWindow());
    router->route(RouteTypes::showMIDIExportWindow());
    // With sandboxed settings, the forms receive 16 measures and 60 in time with the time length
    // type, and 16 measures for MIDI.
    EXPECT_EQ(screens->built, (std::vector<std::string>{"audio export 16 60 time", "midi export 16"}));
    EXPECT_EQ(front->presentedViewController(), screens->next);
    // Forms are presented on the front controller, not on the screen inside the metronome tab.
    EXPECT_EQ(rootScreen->presentedViewController(), nullptr);
    EXPECT_EQ(screens->next->modalPresentationStyle(), platform::ModalPresentationStyle::fullScreen);

    // Without a front controller the walk finds nothing.
    router->setFrontController(nullptr);
    EXPECT_EQ(router->topMostController(), nullptr);
    router->route(RouteTypes::showAlert("A", "B"));
    // With no front controller, the alert is not placed on the previously presented form either.
    EXPECT_EQ(std::dynamic_pointer_cast<AlertController>(screens->next->presentedViewController()), nullptr);
}

TEST_F(RouterExtensionTest, TextInputHandsOverWhatWasTypedAndSheetsKeepTheirButtonOrder)
{
    router->setMainStore(store);
    std::vector<std::string> calls;
    router->route(RouteTypes::showTextInputAlert("Rename", "New name", std::string("Groove"), KeyboardType::defaultType,
                                                 "Rename",
                                                 [&](const std::string& text) { calls.push_back("typed " + text); }));
    auto alert = std::dynamic_pointer_cast<AlertController>(front->presentedViewController());
    ASSERT_TRUE(alert);
    ASSERT_EQ(alert->textFields().size(), 1u);
    alert->textFields()[0]->setText("Swing");
    // The first button is the confirming action. The callback receives the edited text rather than
    // the initial "Groove", and the alert closes.
    alert->buttonAt(0)->click();
    EXPECT_EQ(calls, (std::vector<std::string>{"typed Swing"}));
    EXPECT_EQ(front->presentedViewController(), nullptr);

    calls.clear();
    router->route(RouteTypes::showChoicesActionSheet(
        "Item", "", {"Share", "Rename"},
        {[&](const AlertAction&) { calls.push_back("share"); }, [&](const AlertAction&) { calls.push_back("rename"); }},
        [&](const AlertAction&) { calls.push_back("cancel"); }));
    auto sheet = std::dynamic_pointer_cast<AlertController>(front->presentedViewController());
    ASSERT_TRUE(sheet);
    std::vector<std::string> titles;
    for (const auto& action : sheet->actions())
        titles.push_back(action.title.toStdString());
    // The choices keep their given order, and "Cancel" is added last.
    EXPECT_EQ(titles, (std::vector<std::string>{"Share", "Rename", "Cancel"}));
    EXPECT_EQ(sheet->popoverPresentation().sourceView, front->view());
    // The sheet is anchored on the front controller's view, with no arrows.
    EXPECT_FALSE(sheet->popoverPresentation().permitsArrows);
    // The second button runs the second handler, "rename".
    sheet->buttonAt(1)->click();
    EXPECT_EQ(calls, (std::vector<std::string>{"rename"}));
}

TEST_F(RouterExtensionTest, TabRoutesSelectAndReportTheirTab)
{
    router->setMainStore(store);
    router->route(RouteTypes::savedScreen());
    EXPECT_EQ(tabs->selectedIndex(), 1);
    router->route(RouteTypes::metronomeMainScreen());
    EXPECT_EQ(tabs->selectedIndex(), 0);
    // Help selects no tab; it reports a linkPressed action instead.
    router->route(RouteTypes::help());
    EXPECT_EQ(*actions, (std::vector<std::string>{
                            TactivoActions::tabSelected(AppNavigationState::Tab::saved).description(),
                            TactivoActions::tabSelected(AppNavigationState::Tab::metronome).description(),
                            TactivoActions::linkPressed(ControlType::help()).description(),
                        }));
}

TEST_F(RouterExtensionTest, RebuildMakesMetronomeSavedAndLinkTabsAndTheLinkTabReportsMetronome)
{
    router->setMainStore(store);
    // Rebuilding replaces the two tabs from SetUp with three.
    router->rebuildTabs(nullptr);
    const auto& list = tabs->viewControllers();
    ASSERT_EQ(list.size(), 3u);
    std::vector<std::pair<std::string, int>> items;
    for (const auto& controller : list)
        items.emplace_back(controller->tabBarItem().title.toStdString(), controller->tabBarItem().tag);
    // The tags are 1, 2 and 4 for Metronome, Saved and Link.
    EXPECT_EQ(items, (std::vector<std::pair<std::string, int>>{{"Metronome", 1}, {"Saved", 2}, {"Link", 4}}));
    EXPECT_EQ(list[2], linkPage);
    EXPECT_EQ(list[0]->tabBarItem().imageName, "tab_Metronome2");

    actions->clear();
    // Selecting the Link tab reports the metronome tab, then the other two report themselves.
    tabs->selectByUser(2);
    tabs->selectByUser(1);
    tabs->selectByUser(0);
    EXPECT_EQ(*actions, (std::vector<std::string>{
                            TactivoActions::tabSelected(AppNavigationState::Tab::metronome).description(),
                            TactivoActions::tabSelected(AppNavigationState::Tab::saved).description(),
                            TactivoActions::tabSelected(AppNavigationState::Tab::metronome).description(),
                        }));

    // Without a Link page the list has two entries.
    linkPage = nullptr;
    // The supplier now returns null, so the Link tab is left out.
    router->rebuildTabs(nullptr);
    EXPECT_EQ(tabs->viewControllers().size(), 2u);
}

TEST_F(RouterExtensionTest, EveryRebuildWritesTheThemeFlagEvenWithoutAStore)
{
    auto theme = [] { return sharedDefaults()->integerForKey("appearanceTheme"); };
    for (bool withStore : {false, true}) {
        SCOPED_TRACE(withStore);
        router->setMainStore(withStore ? store : nullptr);
        SettingsMiddleware::setDarkAppearance(true);
        // The appearanceTheme flag becomes 1 after a dark rebuild and 0 after a light one, whether
        // or not a store is set.
        router->rebuildTabs(nullptr);
        EXPECT_EQ(theme(), 1);
        SettingsMiddleware::setDarkAppearance(false);
        router->rebuildTabs(nullptr);
        EXPECT_EQ(theme(), 0);
    }
    // The store was absent at first: the tabs were not touched then.
    EXPECT_EQ(linkPage->tabBarItem().tag, 4);
}

TEST_F(RouterExtensionTest, HeadsUpCardsCountFromOneAndTheTimerCardLeavesTwoSecondsLater)
{
    router->setMainStore(store);
    // The card appears after the 0.5 s delay. The 0 and the 2 are shown counted from one, so they
    // become "1-3".
    router->route(RouteTypes::countoffDisplay(0, 2, 0.5));
    clock.advance(0.49);
    EXPECT_EQ(router->hudPresenter().hudVC(), nullptr);
    clock.advance(0.01);
    EXPECT_EQ(router->hudPresenter().message().get(), "Count-off: 1-3");
    EXPECT_NE(router->hudPresenter().hudVC(), nullptr);
    // Ending the count-off removes the card once the pending steps run.
    router->route(RouteTypes::endCountoff(0));
    clock.runPending();
    EXPECT_EQ(router->hudPresenter().hudVC(), nullptr);

    router->route(RouteTypes::timerEndedDisplay());
    clock.runPending();
    EXPECT_EQ(router->hudPresenter().message().get(), "Metronome timer ended");
    // The timer card stays for 1.99 s and is gone at exactly 2 s.
    clock.advance(1.99);
    EXPECT_NE(router->hudPresenter().hudVC(), nullptr);
    clock.advance(0.01);
    EXPECT_EQ(router->hudPresenter().hudVC(), nullptr);

    console.clear();
    router->setFrontController(nullptr);
    router->route(RouteTypes::beginCalibration());
    // With no front controller, the router logs the route and that no controller was found for the
    // card.
    EXPECT_EQ(console.lines(), (std::vector<std::string>{"Handle hud: beginCalibration", "No VC for HUD"}));
}

} // namespace
} // namespace tactivo
