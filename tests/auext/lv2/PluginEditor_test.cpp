// The plug-in's interface opened, closed and opened again around one
// instance's controller: widgets come and go, the controller and the
// metronome stay.
#include "auext/lv2/PluginEditor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/HUDPresenter.h"
#include "app/store/TactivoStore.h"
#include "auext/AudioUnitViewController.h"
#include "auext/tests/FakeExtensionBridge.h"
#include "core/engine/MetronomeNotificationEvent.h"
#include "core/host/TactivoAudioUnit.h"
#include "platform/foundation/ConsoleCapture.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/TabBarController.h"
#include "tests/app/store/SettingsSandbox.h"

namespace tactivo::lv2 {
namespace {

using Event = MetronomeNotificationEvent;

// The settings sandbox supplies mainQueue; each test shares one fake bridge, one audio unit at
// 44100 Hz and one slot that holds the editor between openings.
class PluginEditorTest : public testing::SettingsSandbox {
protected:
    void TearDown() override
    {
        // The slot goes first so the editor and controller are destroyed, then the global queue
        // drains, so nothing they queued runs after the sandbox is torn down.
        slot.reset();
        platform::DispatchQueue::global().waitUntilIdle();
        SettingsSandbox::TearDown();
    }

    PluginEditor& editor()
    {
        // For a given slot this returns the same editor on every call (the first test checks it);
        // the callback drains the main queue's pending work.
        return PluginEditor::of(slot, bridge, unit, [this] { mainQueue->runPending(); });
    }

    // Shows the editor's widget as a host's window would.
    QWidget* openShown()
    {
        // Null when an editor is already open on the controller.
        QWidget* view = editor().open();
        if (view) {
            view->resize(480, 800);
            view->show();
            // Lets Qt handle the resize and show before the test inspects the widgets.
            QApplication::processEvents();
        }
        return view;
    }

    // All live widgets in the application; comparing the count before and after shows whether
    // closing left any behind.
    static std::size_t widgetCount() { return QApplication::allWidgets().size(); }

    std::size_t calls(const std::string& prefix) const
    {
        // rfind(prefix, 0) == 0 is a starts-with test, so "start" counts every call whose name
        // begins with it.
        return std::size_t(std::count_if(bridge->calls.begin(), bridge->calls.end(),
                                         [&](const std::string& call) { return call.rfind(prefix, 0) == 0; }));
    }

    std::shared_ptr<testing::FakeExtensionBridge> bridge = std::make_shared<testing::FakeExtensionBridge>();
    std::shared_ptr<TactivoAudioUnit> unit = std::make_shared<TactivoAudioUnit>(44100.0);
    std::shared_ptr<void> slot;
};

TEST_F(PluginEditorTest, ReopeningRebuildsTheTabsAroundTheSameControllerAndLeavesTheMetronomePlaying)
{
    const std::size_t before = widgetCount();
    PluginEditor& first = editor();
    AudioUnitViewController& controller = first.controller();
    const auto store = controller.mainStore();
    EXPECT_EQ(controller.audioUnit(), unit);

    ASSERT_TRUE(openShown());
    auto tabs = controller.router().tabController();
    ASSERT_TRUE(tabs);
    ASSERT_EQ(tabs->viewControllers().size(), 3u);
    // A weak pointer only, so that after close the test can check the first tab's controller was
    // destroyed.
    std::weak_ptr<platform::ViewController> oldScreen = tabs->viewControllers()[0];
    EXPECT_EQ(editor().open(), nullptr) << "a second editor on one controller";

    store->dispatch(TactivoActions::sendMetronomeStartCommand(MetronomeInputType::none));
    // The store's start command reaches the bridge exactly once.
    ASSERT_EQ(calls("start"), 1u);
    const std::vector<std::string> playing = bridge->calls;

    first.close();
    // Closing must remove every widget the opening made.
    EXPECT_EQ(widgetCount(), before);
    EXPECT_FALSE(controller.isViewLoaded());
    EXPECT_FALSE(controller.router().tabController());
    EXPECT_FALSE(controller.router().frontController());
    EXPECT_TRUE(oldScreen.expired());

    // The slot keeps the editor and its controller for the next opening.
    EXPECT_EQ(&editor(), &first);
    EXPECT_EQ(&editor().controller(), &controller);
    // Reopening builds new tabs around the same controller and store.
    ASSERT_TRUE(openShown());
    tabs = controller.router().tabController();
    ASSERT_TRUE(tabs);
    ASSERT_EQ(tabs->viewControllers().size(), 3u);
    EXPECT_EQ(controller.mainStore(), store);
    // Neither a stop nor a reload nor another start.
    EXPECT_EQ(bridge->calls, playing);
    first.close();
    EXPECT_EQ(widgetCount(), before);
}

TEST_F(PluginEditorTest, WhileClosedTheEnginesEventsReachTheStoreAndNoWidget)
{
    // Opening and closing leaves the controller made but with no view loaded.
    editor().open();
    editor().close();
    const std::size_t before = widgetCount();
    platform::ConsoleCapture capture;
    AudioUnitViewController& controller = editor().controller();

    MetronomeState state;
    state.curBeatInMeasure = 3;
    controller.notifyOfEvent(Event::beatChanged(state));
    controller.notifyOfEvent(Event::countoffBeat(0, 2, 0.0));
    // Five seconds of fake time let any scheduled main-queue work run.
    mainQueue->advance(5.0);

    EXPECT_EQ(controller.mainStore()->state()->appMetronomeState.metronomeState.curBeatInMeasure, 3);
    const auto lines = capture.lines();
    // With no view, the count-off card finds no controller to show on and logs this instead.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "No VC for HUD"), lines.end());
    EXPECT_EQ(widgetCount(), before);
}

TEST_F(PluginEditorTest, WhatIsUpOrDueOnScreenGoesWithTheEditor)
{
    const std::size_t before = widgetCount();
    AudioUnitViewController& controller = editor().controller();
    HUDPresenter& hud = controller.router().hudPresenter();

    // Each case leaves something on screen, or due, when the editor closes.
    struct Case {
        const char* name;
        // Runs with the editor open, before it closes.
        void (*beforeClose)(AudioUnitViewController&, testing::MainQueueRunner&);
    };
    const Case cases[] = {
        {"count-off card up",
         [](AudioUnitViewController& c, testing::MainQueueRunner& queue) {
             c.notifyOfEvent(Event::countoffBeat(0, 1, 0.0));
             queue->runPending();
             ASSERT_TRUE(c.router().hudPresenter().hudVC());
         }},
        {"count-off card due after the close",
         [](AudioUnitViewController& c, testing::MainQueueRunner&) {
             // A card due 0.5 s later fires only during the advance after the close.
             c.notifyOfEvent(Event::countoffBeat(0, 1, 0.5));
         }},
        {"alert up",
         [](AudioUnitViewController& c, testing::MainQueueRunner&) {
             c.mainStore()->dispatch(TactivoActions::route(RouteTypes::showAlert("Title", "Message")));
             // The alert may be presented by the controller itself or by the top-most controller.
             ASSERT_TRUE(c.presentedViewController() || c.router().topMostController()->presentedViewController());
         }},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        ASSERT_TRUE(openShown());
        item.beforeClose(controller, mainQueue);
        editor().close();
        // Runs anything still due, such as the delayed card, after the close.
        mainQueue->advance(5.0);
        EXPECT_EQ(widgetCount(), before);
        EXPECT_FALSE(hud.hudVC());

        // The next editor shows a card again.
        ASSERT_TRUE(openShown());
        // A card must show again on the next editor, so the close did not leave the HUD stuck.
        controller.notifyOfEvent(Event::countoffBeat(0, 1, 0.0));
        mainQueue->runPending();
        EXPECT_TRUE(hud.hudVC());
        editor().close();
        mainQueue->advance(5.0);
        EXPECT_EQ(widgetCount(), before);
    }
}

} // namespace
} // namespace tactivo::lv2
