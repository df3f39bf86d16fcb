/*
 * Exercises AppRouter against a hand-built tab controller, a manual clock and a store whose
 * reducer only records action descriptions. The tests cover alerts and their callbacks,
 * presenting, pushing, tab selection, URL scheme filtering, share sheets, the file picker, screens
 * from a replaceable builder, and heads-up cards timed by the clock. The router's Services hold a
 * recording URL opener, a fake screen builder and a HUD scheduler that posts steps onto the manual
 * clock, so each test moves time explicitly. Tab 0 is a navigation controller over rootScreen and
 * tab 1 a plain controller, and console output is captured for the log checks.
 */
#include "app/shell/AppRouter.h"

#include "app/documents/SaveDialogView.h"
#include "app/shell/DocumentPickerDelegate.h"
#include "app/store/TactivoActions.h"
#include "app/store/TactivoStore.h"
#include "platform/foundation/ConsoleCapture.h"
#include "platform/foundation/ManualRunner.h"
#include "platform/ui/ActivityViewController.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/DocumentPickerViewController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/UrlOpener.h"

#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

namespace tactivo {
namespace {

using platform::AlertController;
using platform::ViewController;
using Controller = std::shared_ptr<ViewController>;

// Records each URL as a string and reports success, so tests can count exactly which URLs the
// router let through.
struct RecordingOpener : platform::UrlOpener {
    std::vector<std::string> opened;
    bool openUrl(const QUrl& url) override
    {
        opened.push_back(url.toString().toStdString());
        return true;
    }
};

// Each builder method logs a short description of its arguments and returns next, which starts
// null so that a route can also be tried with no screen to show.
struct FakeScreens : RouteScreenBuilder {
    Controller next;
    std::vector<std::string> built;
    Controller midiStepEditor(const RouteTypes::ShowMIDIWindow&, const DispatchFunction&) override
    {
        built.push_back("midi");
        return next;
    }
    Controller audioExportForm(const AudioExportDefaults& defaults, const DispatchFunction&) override
    {
        // Puts the defaults into one string; for example, 16 measures, 60 in time and the time
        // length type give "audio export 16 60 time".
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
    Controller saveDialog(const RouteTypes::ShowSaveMetronomeWindow& route, const DispatchFunction&) override
    {
        // A missing subdirectory is written as "-".
        built.push_back("save " + route.defaultText + " in " + route.subdirectory.value_or("-"));
        return next;
    }
    Controller walkthrough(const DispatchFunction&) override
    {
        built.push_back("walkthrough");
        return next;
    }
};

class AppRouterTest : public ::testing::Test {
protected:
    AppRouterTest()
    {
        AppRouter::Services services;
        services.urlOpener = opener;
        services.screens = screens;
        // Heads-up steps go onto the manual clock with their delay, so they run only when a test
        // advances or drains the clock.
        services.hudScheduler = [this](double delay, std::function<void()> step) {
            clock.post(std::move(step), delay);
        };
        router = std::make_unique<AppRouter>(services);
        router->tabController()->view()->resize(800, 600);
        router->tabController()->view()->show();
        router->tabController()->setViewControllers({metronomeTab, savedTab}, false);
        // The reducer records every action's description and returns the previous state unchanged,
        // or a default one, so tests check only what was dispatched.
        store = TactivoStore::make(
            [this](const TactivoActions& action, const AppState* previous) {
                actions->push_back(action.description());
                return previous ? *previous : AppState{};
            },
            {});
        // Drops anything recorded while the store was being made, so each test sees only the
        // actions it caused.
        actions->clear();
        router->setMainStore(store);
    }

    // The controller the selected tab presents, as the type a route made.
    template <typename Type = ViewController> std::shared_ptr<Type> presentedByTab(int tab = 0)
    {
        // Looks at the given tab, not the selected one, and casts its presentation; a presentation
        // of another type comes back null.
        return std::dynamic_pointer_cast<Type>(
            router->tabController()->viewControllers()[tab]->presentedViewController());
    }
    std::shared_ptr<AlertController> alertOnTop()
    {
        // Null unless the controller the router's walk ends on is an alert.
        return std::dynamic_pointer_cast<AlertController>(router->topMostController());
    }
    static std::vector<std::string> buttonTitles(const AlertController& alert)
    {
        std::vector<std::string> titles;
        for (const auto& button : alert.actions())
            titles.push_back(button.title.toStdString());
        return titles;
    }

    platform::ManualRunner clock;
    std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
    std::shared_ptr<FakeScreens> screens = std::make_shared<FakeScreens>();
    Controller rootScreen = std::make_shared<ViewController>();
    std::shared_ptr<platform::NavigationController> metronomeTab =
        std::make_shared<platform::NavigationController>(rootScreen);
    Controller savedTab = std::make_shared<ViewController>();
    std::unique_ptr<AppRouter> router;
    std::shared_ptr<std::vector<std::string>> actions = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<TactivoStore> store;
    // Collects the router's console and system log lines, which several tests compare line by
    // line.
    platform::ConsoleCapture console;
};

// With no store, even the routes that would show a card, open a URL or switch tabs must leave
// everything untouched.
TEST_F(AppRouterTest, WithoutAStoreNoRouteDoesAnything)
{
    router->setMainStore(nullptr);
    router->route(RouteTypes::showAlert("Error", "Broken"));
    router->route(RouteTypes::savedScreen());
    router->route(RouteTypes::openURL("https://example.org"));
    router->route(RouteTypes::timerEndedDisplay());
    // Advancing the clock would run any heads-up step that had been scheduled.
    clock.advance(5);
    EXPECT_EQ(router->topMostController(), rootScreen);
    EXPECT_EQ(router->tabController()->selectedIndex(), 0);
    EXPECT_TRUE(opener->opened.empty());
    // Not even heads-up log lines are written, whereas later tests see one "Handle hud" line per
    // route once a store is set.
    EXPECT_TRUE(console.lines().empty());
}

// The walk follows a presentation first, then the top of a navigation stack, then the selected tab
// of a tab controller.
TEST_F(AppRouterTest, TheTopMostWalkFollowsPresentationsNavigationAndTabs)
{
    EXPECT_EQ(router->topMostController(), rootScreen);
    auto pushed = std::make_shared<ViewController>();
    metronomeTab->pushViewController(pushed, false);
    EXPECT_EQ(router->topMostController(), pushed);

    auto innerTabs = std::make_shared<platform::TabBarController>();
    auto innerScreen = std::make_shared<ViewController>();
    innerTabs->setViewControllers({innerScreen}, false);
    pushed->present(innerTabs, false);
    // The presented tab controller is not the end of the walk; it descends into that controller's
    // selected screen.
    EXPECT_EQ(router->topMostController(), innerScreen);

    auto sheet = std::make_shared<ViewController>();
    innerScreen->present(sheet, false);
    router->route(RouteTypes::showAlert("Saved", "Done"));
    // The alert is presented on the deepest controller, the sheet, and not on the tab or the
    // pushed screen.
    EXPECT_EQ(sheet->presentedViewController(), alertOnTop());
}

TEST_F(AppRouterTest, AFailedWalkShowsNoAlertAndRunsNoCallback)
{
    // With no tabs the walk finds no topmost controller.
    router->tabController()->setViewControllers({}, false);
    int calls = 0;
    router->route(RouteTypes::showConfirmationAlert(
        "Delete?", "", "Delete", [&](const AlertAction&) { ++calls; }, [&](const AlertAction&) { ++calls; }));
    router->route(RouteTypes::showChoicesActionSheet("Pick", "", {"A"}, {[&](const AlertAction&) { ++calls; }},
                                                     [&](const AlertAction&) { ++calls; }));
    EXPECT_EQ(router->tabController()->presentedViewController(), nullptr);
    // When the alert cannot be shown, neither its completion block nor its cancel block runs.
    EXPECT_EQ(calls, 0);
}

TEST_F(AppRouterTest, ShowAlertOffersExactlyOneOkayButtonInCancelStyle)
{
    router->route(RouteTypes::showAlert("Error", "Could not save"));
    auto alert = alertOnTop();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "Error");
    EXPECT_EQ(alert->message(), "Could not save");
    EXPECT_EQ(alert->preferredStyle(), AlertController::Style::alert);
    ASSERT_EQ(buttonTitles(*alert), std::vector<std::string>{"Okay"});
    EXPECT_EQ(alert->actions()[0].style, platform::AlertButton::Style::cancel);
    // The only button dismisses the alert, so the walk ends on rootScreen again.
    alert->buttonAt(0)->click();
    EXPECT_EQ(router->topMostController(), rootScreen);
}

TEST_F(AppRouterTest, TextInputHandsOverWhatWasTypedAlsoWhenEmptyAndCancelCallsNothing)
{
    std::vector<std::string> entered;
    const auto route = [&](std::optional<std::string> defaultText) {
        router->route(RouteTypes::showTextInputAlert("Rename", "New name", std::move(defaultText),
                                                     KeyboardType::numberPad, "Rename",
                                                     [&](const std::string& text) { entered.push_back(text); }));
        return alertOnTop();
    };
    // With no default text, the field starts empty.
    auto alert = route(std::nullopt);
    ASSERT_NE(alert, nullptr);
    ASSERT_EQ(alert->textFields().size(), 1u);
    QLineEdit* field = alert->textFields()[0];
    EXPECT_EQ(field->text(), "");
    EXPECT_TRUE(field->isClearButtonEnabled());
    // The numberPad keyboard type becomes digits-only input hints on the field.
    EXPECT_EQ(field->inputMethodHints(), Qt::ImhDigitsOnly);
    EXPECT_EQ(buttonTitles(*alert), (std::vector<std::string>{"Rename", "Cancel"}));
    // Button 0 is the action button, and it hands over the text even when the text is empty.
    alert->buttonAt(0)->click();
    EXPECT_EQ(entered, std::vector<std::string>{""});

    alert = route("Groove");
    EXPECT_EQ(alert->textFields()[0]->text(), "Groove");
    // Button 1 is Cancel: it dismisses the alert without calling the text block, so entered still
    // holds one item.
    alert->buttonAt(1)->click();
    EXPECT_EQ(entered.size(), 1u) << "Cancel calls nothing";
    EXPECT_EQ(router->topMostController(), rootScreen);
}

TEST_F(AppRouterTest, ConfirmationCallsOnlyTheBlockOfTheTappedButton)
{
    std::vector<std::string> calls;
    const auto route = [&] {
        router->route(RouteTypes::showConfirmationAlert(
            "Delete?", "It cannot be undone", "Delete",
            [&](const AlertAction& action) { calls.push_back("completion " + action.title); },
            [&](const AlertAction& action) { calls.push_back("cancel " + action.title); }));
        return alertOnTop();
    };
    // Each call routes a fresh alert. Button 1 is Cancel and button 0 is the confirm button, so
    // the cancel block runs first.
    route()->buttonAt(1)->click();
    route()->buttonAt(0)->click();
    // Each block receives the tapped action, so its title shows which button was hit, for example
    // "Cancel" for the cancel button.
    EXPECT_EQ(calls, (std::vector<std::string>{"cancel Cancel", "completion Delete"}));
}

TEST_F(AppRouterTest, ActionSheetKeepsTheOrderAndATitleWithoutABlockDoesNothing)
{
    std::vector<std::string> calls;
    // Each recorder keeps its own name by value and shares the calls vector by reference.
    const auto record = [&](std::string name) { return [&calls, name](const AlertAction&) { calls.push_back(name); }; };
    // Three titles, two blocks: the caller broke its promise.
    router->route(RouteTypes::showChoicesActionSheet("Move", "Where to?", {"Zebra", "Apple", "Mango"},
                                                     {record("Zebra"), record("Apple")}, record("cancel")));
    auto sheet = alertOnTop();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->preferredStyle(), AlertController::Style::actionSheet);
    // Buttons follow the order of the titles, with Cancel added last.
    EXPECT_EQ(buttonTitles(*sheet), (std::vector<std::string>{"Zebra", "Apple", "Mango", "Cancel"}));
    // The sheet's popover is anchored on the view of the controller the walk ends on, with no
    // arrows.
    EXPECT_EQ(sheet->popoverPresentation().sourceView, rootScreen->view());
    EXPECT_FALSE(sheet->popoverPresentation().permitsArrows);
    // Mango, at index 2, has no matching block, so clicking it only dismisses the sheet.
    sheet->buttonAt(2)->click();
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(router->topMostController(), rootScreen) << "the sheet still goes away";

    router->route(RouteTypes::showChoicesActionSheet("Move", "", {"Zebra", "Apple"}, {record("Zebra"), record("Apple")},
                                                     record("cancel")));
    // Blocks pair with titles by index, so button 1 runs the Apple block.
    alertOnTop()->buttonAt(1)->click();
    router->route(RouteTypes::showChoicesActionSheet("Empty", "", {}, {}, record("cancel")));
    // With no titles only Cancel is shown, and it runs the cancel block.
    ASSERT_EQ(buttonTitles(*alertOnTop()), std::vector<std::string>{"Cancel"});
    alertOnTop()->buttonAt(0)->click();
    EXPECT_EQ(calls, (std::vector<std::string>{"Apple", "cancel"}));
}

TEST_F(AppRouterTest, PresentationsActOnTheSelectedTab)
{
    auto form = std::make_shared<ViewController>();
    router->route(RouteTypes::presentViewController(form));
    // A plain presentation wraps the form in a navigation controller, which the selected tab
    // presents full screen.
    auto wrapper = presentedByTab<platform::NavigationController>();
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(wrapper->topViewController(), form);
    EXPECT_EQ(wrapper->modalPresentationStyle(), platform::ModalPresentationStyle::fullScreen);

    // Dismiss clears whatever the selected tab presents.
    router->route(RouteTypes::dismiss());
    EXPECT_EQ(presentedByTab(), nullptr);

    auto bare = std::make_shared<ViewController>();
    // Without the wrapper the controller itself is presented, and it is still set to full screen.
    router->route(RouteTypes::presentViewController__NoNavWrapper(bare));
    EXPECT_EQ(presentedByTab(), bare);
    EXPECT_EQ(bare->modalPresentationStyle(), platform::ModalPresentationStyle::fullScreen);

    // A modal presentation replaces what the tab presents: dismiss, then present.
    auto modal = std::make_shared<ViewController>();
    modal->setModalPresentationStyle(platform::ModalPresentationStyle::pageSheet);
    // The modal route keeps the controller's own page sheet style rather than forcing full screen.
    router->route(RouteTypes::presentModalViewController(modal));
    EXPECT_EQ(presentedByTab(), modal);
    EXPECT_EQ(modal->modalPresentationStyle(), platform::ModalPresentationStyle::pageSheet);
    // The earlier presentation is gone, so the modal replaced it instead of stacking on top.
    EXPECT_EQ(bare->presentingViewController(), nullptr);
}

TEST_F(AppRouterTest, PushGoesOnlyOntoANavigationTab)
{
    auto detail = std::make_shared<ViewController>();
    router->route(RouteTypes::pushViewController(detail));
    // Tab 0 is a navigation controller, so the pushed screen becomes the top of its stack.
    EXPECT_EQ(metronomeTab->topViewController(), detail);

    router->tabController()->setSelectedIndex(1);
    auto ignored = std::make_shared<ViewController>();
    // Tab 1 has no navigation stack, so the push is dropped without falling back to a
    // presentation.
    router->route(RouteTypes::pushViewController(ignored));
    EXPECT_EQ(ignored->parentViewController(), nullptr);
    EXPECT_EQ(savedTab->presentedViewController(), nullptr);
}

TEST_F(AppRouterTest, TabRoutesSelectAndDispatchEvenWhenAlreadySelected)
{
    // Routing to a tab that is already selected still dispatches tabSelected, which is why saved
    // appears twice below.
    router->route(RouteTypes::savedScreen());
    EXPECT_EQ(router->tabController()->selectedIndex(), 1);
    router->route(RouteTypes::savedScreen());
    router->route(RouteTypes::metronomeMainScreen());
    EXPECT_EQ(router->tabController()->selectedIndex(), 0);
    // Help selects no tab here; it only dispatches a link press for help.
    router->route(RouteTypes::help());
    EXPECT_EQ(*actions,
              (std::vector<std::string>{TactivoActions::tabSelected(AppNavigationState::Tab::saved).description(),
                                        TactivoActions::tabSelected(AppNavigationState::Tab::saved).description(),
                                        TactivoActions::tabSelected(AppNavigationState::Tab::metronome).description(),
                                        TactivoActions::linkPressed(ControlType::help()).description()}));
}

// Only http and https URLs reach the browser route, and openURL also accepts mailto; every other
// scheme and malformed text opens nothing.
TEST_F(AppRouterTest, OnlyWebAndMailAddressesAreOpened)
{
    struct Case {
        const char* url;
        bool browser; // presentSafariController
        bool open;    // openURL
    };
    const Case cases[] = {
        {"https://example.org/manual/", true, true}, {"http://example.org", true, true},
        {"mailto:help@example.org", false, true},    {"file:///home/user/.ssh/id_rsa", false, false},
        {"javascript:alert(1)", false, false},       {"x-terminal:run?cmd=rm", false, false},
        {"not a url at all %%", false, false},
    };
    for (const Case& test : cases) {
        opener->opened.clear();
        router->route(RouteTypes::presentSafariController(test.url));
        // The browser route is counted through the same opener, as one opened URL for each
        // accepted address.
        EXPECT_EQ(opener->opened.size(), test.browser ? 1u : 0u) << "browser " << test.url;
        opener->opened.clear();
        router->route(RouteTypes::openURL(test.url));
        EXPECT_EQ(opener->opened.size(), test.open ? 1u : 0u) << "open " << test.url;
    }
}

TEST_F(AppRouterTest, TheShareSheetIsAnchoredAtTheCentreOfTheSenderOrTheTab)
{
    QWidget sender;
    sender.resize(40, 20);
    router->route(RouteTypes::presentActivityViewController("/music/Groove.metronome", &sender));
    auto sheet = presentedByTab<platform::ActivityViewController>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->item(), std::filesystem::path("/music/Groove.metronome"));
    EXPECT_EQ(sheet->popoverPresentation().sourceView, &sender);
    // The anchor is an empty rectangle at the sender's centre, so a 40 by 20 sender gives (20,
    // 10).
    EXPECT_EQ(sheet->popoverPresentation().sourceRect, QRectF(20, 10, 0, 0));

    // With no sender (an empty std::any), the anchor falls back to the selected tab's view.
    router->route(RouteTypes::presentActivityViewController("/music/Other.metronome", std::any{}));
    sheet = presentedByTab<platform::ActivityViewController>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->item(), std::filesystem::path("/music/Other.metronome"));
    EXPECT_EQ(sheet->popoverPresentation().sourceView, metronomeTab->view());
}

TEST_F(AppRouterTest, TheFilePickerNeedsItsDelegateAndPickedFilesBecomeImports)
{
    router->route(RouteTypes::presentOpenFileViewController({"public.audio"}));
    // Before rebuildTabs there is no document picker delegate, so the route presents nothing.
    EXPECT_EQ(presentedByTab(), nullptr) << "no delegate before the tabs are built";

    router->rebuildTabs(nullptr);
    ASSERT_NE(router->documentPickerDelegate(), nullptr);
    router->route(RouteTypes::presentOpenFileViewController({"public.audio"}));
    auto picker = presentedByTab<platform::DocumentPickerViewController>();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->contentTypes(), std::vector<std::string>{"public.audio"});
    // Each picked path becomes one importFile action, kept in the order the files were picked
    // rather than sorted.
    picker->pick({"/in/b.wav", "/in/a.wav"});
    EXPECT_EQ(*actions, (std::vector<std::string>{TactivoActions::importFile("/in/b.wav").description(),
                                                  TactivoActions::importFile("/in/a.wav").description()}));
}

TEST_F(AppRouterTest, BuiltScreensArePresentedFullScreenAndMissingOnesShowNothing)
{
    int configured = 0;
    router->route(RouteTypes::showMIDIWindow(Subdivision{}, 3, nullptr, [&] { ++configured; }));
    EXPECT_EQ(router->topMostController(), rootScreen);
    // Next is null, so nothing is presented and one system log line reports the missing screen.
    EXPECT_EQ(console.systemLogLines().size(), 1u) << "one line says the screen is not there";

    screens->next = std::make_shared<ViewController>();
    router->route(RouteTypes::showMIDIWindow(Subdivision{}, 3, nullptr, [&] { ++configured; }));
    EXPECT_EQ(router->topMostController(), screens->next);
    EXPECT_EQ(screens->next->modalPresentationStyle(), platform::ModalPresentationStyle::fullScreen);
    // The built screen is presented full screen, and the configure callback passed with the route
    // is never called.
    EXPECT_EQ(configured, 0) << "the configure callback is never called";

    screens->next = nullptr;
    // Both export routes still reach the builder with their defaults: 16 measures, 60 in time and
    // the time length type for audio, and 16 measures for MIDI.
    router->route(RouteTypes::showAudioExportWindow());
    router->route(RouteTypes::showMIDIExportWindow());
    // The song picker route adds nothing to built and calls nothing.
    router->route(RouteTypes::showSongPickerWindow({"a"}, [&](const std::string&) { ++configured; }));
    EXPECT_EQ(configured, 0);
    EXPECT_EQ(screens->built, (std::vector<std::string>{"midi", "midi", "audio export 16 60 time", "midi export 16"}));
}

TEST_F(AppRouterTest, TheWalkthroughReplacesWhatTheTabPresentsAndTheSaveDialogCoversTheTopMost)
{
    auto sheet = std::make_shared<ViewController>();
    // The modal sheet is presented first, so the walkthrough has something to replace.
    router->route(RouteTypes::presentModalViewController(sheet));
    auto walkthrough = std::make_shared<ViewController>();
    screens->next = walkthrough;
    router->route(RouteTypes::walkthrough());
    EXPECT_EQ(presentedByTab(), walkthrough);
    // The walkthrough dismissed the sheet before presenting itself on the tab.
    EXPECT_EQ(sheet->presentingViewController(), nullptr);

    auto save = std::make_shared<ViewController>();
    screens->next = save;
    // The save dialog is presented on the walkthrough, which is now the topmost controller,
    // instead of replacing it.
    router->route(RouteTypes::showSaveMetronomeWindow("Groove", {}, std::string("Rock")));
    EXPECT_EQ(walkthrough->presentedViewController(), save);
    EXPECT_EQ(save->modalPresentationStyle(), platform::ModalPresentationStyle::fullScreen);
    // Only the default name and the subdirectory appear in the description; the empty folder list
    // leaves no trace.
    EXPECT_EQ(screens->built, (std::vector<std::string>{"walkthrough", "save Groove in Rock"}));
}

TEST_F(AppRouterTest, ACountOffShowsOneCardCountingFromOne)
{
    // Four beats are scheduled through the HUD scheduler with delays of 0, 0.25, 0.5 and 0.75
    // seconds.
    for (int beat = 0; beat < 4; ++beat)
        router->route(RouteTypes::countoffDisplay(0, beat, 0.25 * beat));
    std::vector<std::string> shown;
    std::vector<Controller> cards;
    for (int step = 0; step < 4; ++step) {
        // Advancing by 0 runs the due first beat, and each later 0.25-second step runs the next
        // beat.
        clock.advance(step == 0 ? 0.0 : 0.25);
        // Both numbers are shown from one, so bar 0 and beat 0 read "Count-off: 1-1" and beat 3
        // reads "1-4".
        shown.push_back(router->hudPresenter().message().get());
        cards.push_back(router->hudPresenter().hudVC());
    }
    EXPECT_EQ(shown,
              (std::vector<std::string>{"Count-off: 1-1", "Count-off: 1-2", "Count-off: 1-3", "Count-off: 1-4"}));
    // The card is presented once; later beats only change its message.
    EXPECT_EQ(cards[0], cards[3]) << "presented once";
    EXPECT_EQ(rootScreen->presentedViewController(), cards[0]);
    // Each route writes one log line, in the order the routes were made.
    ASSERT_EQ(console.lines().size(), 4u);
    EXPECT_EQ(console.lines()[1], "Handle hud: " + RouteTypes::countoffDisplay(0, 1, 0.25).description());

    // The end of the count-off hides the card after its 0.1-second delay.
    router->route(RouteTypes::endCountoff(0.1));
    clock.advance(0.1);
    EXPECT_EQ(router->hudPresenter().hudVC(), nullptr);
    EXPECT_EQ(rootScreen->presentedViewController(), nullptr);
}

TEST_F(AppRouterTest, TimerEndedHidesItsOwnCardTwoSecondsLaterButNotAnotherOne)
{
    router->route(RouteTypes::timerEndedDisplay());
    // Runs the scheduled display step without moving time forward.
    clock.runPending();
    EXPECT_EQ(router->hudPresenter().message().get(), "Metronome timer ended");
    // The card is still shown at 1.99 seconds and gone after another 0.01, so it hides at exactly
    // 2 seconds.
    clock.advance(1.99);
    EXPECT_NE(router->hudPresenter().hudVC(), nullptr);
    clock.advance(0.01);
    EXPECT_EQ(router->hudPresenter().hudVC(), nullptr);

    // The exporting card is showing when timer ended arrives, so that card is reused.
    router->route(RouteTypes::exportingProgressDisplay());
    clock.runPending();
    router->route(RouteTypes::timerEndedDisplay());
    clock.advance(10);
    // A reused card only gets the new message; no hide is scheduled for it.
    EXPECT_NE(router->hudPresenter().hudVC(), nullptr) << "no automatic hide for a card already shown";
    EXPECT_EQ(router->hudPresenter().message().get(), "Metronome timer ended");
    // The first log line is the first route's own, so the lines run in order from the very first
    // route.
    EXPECT_EQ(console.lines().front(), "Handle hud: timerEndedDisplay");
}

TEST_F(AppRouterTest, CalibrationCardHasNoPictureAndItsEndSaysSo)
{
    router->route(RouteTypes::beginCalibration());
    clock.runPending();
    EXPECT_EQ(router->hudPresenter().message().get(), "Calibrating...");
    // The calibration card carries a message and no image.
    EXPECT_EQ(router->hudPresenter().image().get(), std::nullopt);
    router->route(RouteTypes::endCalibration());
    clock.runPending();
    EXPECT_EQ(router->hudPresenter().hudVC(), nullptr);
    // Ending calibration writes an extra dismiss line after its heads-up line.
    EXPECT_EQ(console.lines(), (std::vector<std::string>{"Handle hud: beginCalibration", "Handle hud: endCalibration",
                                                         "End calibration dismiss"}));
}

TEST_F(AppRouterTest, HeadsUpRoutesWithoutATopMostControllerAreDropped)
{
    // With no tabs, no route can find a controller to show a card on.
    router->tabController()->setViewControllers({}, false);
    router->route(RouteTypes::exportingProgressDisplay());
    router->route(RouteTypes::dismissExportingProgress());
    clock.advance(1);
    EXPECT_EQ(router->hudPresenter().hudVC(), nullptr);
    // Each route logs its own heads-up line, then a line saying no controller was found, and
    // nothing is shown even after the clock moves.
    EXPECT_EQ(console.lines(), (std::vector<std::string>{"Handle hud: exportingProgressDisplay", "No VC for HUD",
                                                         "Handle hud: dismissExportingProgress", "No VC for HUD"}));
}

} // namespace
} // namespace tactivo

namespace tactivo {
namespace {

TEST_F(AppRouterTest, DismissClosesAFormPresentedOnTheTopOfTheTabsStack)
{
    auto form = std::make_shared<ViewController>();
    // A full-screen presentation goes on the top of the selected tab's navigation stack, which
    // here is rootScreen, not on the tab itself.
    router->presentFullScreen(form);
    ASSERT_EQ(rootScreen->presentedViewController(), form) << "the top of the stack presents it";
    // Dismiss also reaches a presentation made on the top of the stack, not only one made by the
    // tab.
    router->route(RouteTypes::dismiss());
    EXPECT_EQ(rootScreen->presentedViewController(), nullptr);
    EXPECT_EQ(router->topMostController(), rootScreen);
}

TEST_F(AppRouterTest, TheShareSheetReplacesAFormPresentedOnTheTopOfTheTabsStack)
{
    // An export form stays open until its export's share sheet comes up.
    auto form = std::make_shared<ViewController>();
    router->presentFullScreen(form);
    ASSERT_EQ(rootScreen->presentedViewController(), form);
    // The share sheet route dismisses the form first and then presents the sheet from the tab.
    router->route(RouteTypes::presentActivityViewController("/exports/Tactivo MIDI.mid", std::any{}));
    EXPECT_EQ(rootScreen->presentedViewController(), nullptr);
    EXPECT_EQ(form->presentingViewController(), nullptr);
    EXPECT_NE(presentedByTab<platform::ActivityViewController>(), nullptr);
}

// Uses the real RouteScreenBuilder instead of FakeScreens to check what the save dialog takes from
// the route.
TEST(RouteScreenBuilderTest, TheSaveDialogIsMadeFromTheRoutesValues)
{
    std::vector<FileSystemItem> folders{
        FileSystemItem(FileSystemItemType::directory("Live"), std::nullopt, std::nullopt, false, std::nullopt)};
    auto built =
        RouteScreenBuilder().saveDialog(*RouteTypes::showSaveMetronomeWindow("Groove", folders, std::string("Live"))
                                             .as<RouteTypes::ShowSaveMetronomeWindow>(),
                                        [](const TactivoActions&) {});
    auto dialog = std::dynamic_pointer_cast<SaveDialogView>(built);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->metronomeName(), "Groove");
    EXPECT_EQ(dialog->subdirectory(), std::optional<std::string>("Live"));
    // Folder names come from the directory items passed with the route.
    EXPECT_EQ(dialog->folderNames(), std::vector<std::string>{"Live"});
}

} // namespace
} // namespace tactivo
