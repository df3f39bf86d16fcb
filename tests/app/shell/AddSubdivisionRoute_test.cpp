/*
 * Starts a full scene with audio initialisation stubbed out and closes any first-launch
 * walkthrough. It then dispatches the add-subdivision link twice through the main store, with a
 * dismiss route in between. Each press must present a full-screen add-subdivision screen with at
 * least one sound selected, and the second press must yield a new controller with a new view. The
 * fixture points the XDG config and data folders at a temporary home, resets stored defaults and
 * waits for scene background work both before and after each test.
 */
#include "app/editors/AddSubdivisionView.h"
#include "app/shell/SceneDelegate.h"
#include "app/shell/TabShellRouter.h"
#include "app/store/ControlType.h"
#include "app/store/TactivoActions.h"
#include "app/store/TactivoStore.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/ViewController.h"
#include "tests/app/shell/SceneTestSupport.h"
#include "tests/support/TemporaryFolder.h"

#include <QMainWindow>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace tactivo {
namespace {

class AddSubdivisionRouteTest : public ::testing::Test {
protected:
    // Background work is settled before the environment changes, so a leftover listing from the
    // last test cannot run against the new temporary home; config and data then go under that
    // home, so the scene reads and writes nothing outside it.
    void SetUp() override
    {
        // The last test's folders went after its tear-down, and their watches
        // may have asked for a listing since.
        testing::settleSceneBackgroundWork();
        ::setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
        platform::UserDefaults::resetForTesting();
    }
    void TearDown() override
    {
        testing::settleSceneBackgroundWork();
        platform::UserDefaults::resetForTesting();
    }

    testing::TemporaryFolder home{"tactivo-add-route"};
};

TEST_F(AddSubdivisionRouteTest, TheAddLinkPresentsANewAddSubdivisionScreenEachTime)
{
    SceneDelegate::Options options;
    // Audio initialisation is replaced by a no-op, so the scene starts without touching audio.
    options.initializeAudio = [](bool) {};
    options.windowScene = true;
    SceneDelegate scene(options);
    scene.configureScene();
    auto tab = scene.router()->tabController()->selectedViewController();
    ASSERT_TRUE(tab);
    // The first launch's walkthrough, if any, goes first.
    if (tab->presentedViewController())
        tab->dismiss(false);

    // Each call dispatches the link and returns whatever the selected tab now presents, or null
    // after a failed expectation, so the caller can still compare both results.
    const auto open = [&] {
        scene.mainStore()->dispatch(TactivoActions::linkPressed(ControlType::addSubdivision()));
        auto presented = tab->presentedViewController();
        EXPECT_TRUE(presented);
        if (!presented)
            return std::shared_ptr<platform::ViewController>();
        EXPECT_EQ(presented->modalPresentationStyle(), platform::ModalPresentationStyle::fullScreen);
        auto* screen = dynamic_cast<AddSubdivisionView*>(presented->view());
        EXPECT_TRUE(screen);
        // The sound is one of the built-in choices.
        if (screen) {
            EXPECT_FALSE(screen->selectedSoundTypes().empty());
        }
        return presented;
    };
    const auto first = open();
    // Dismissing through the store means the second press starts with nothing presented, which the
    // next line checks.
    scene.mainStore()->dispatch(TactivoActions::route(RouteTypes::dismiss()));
    EXPECT_FALSE(tab->presentedViewController());
    const auto second = open();
    ASSERT_TRUE(first && second);
    // Both the controller and its view differ, so the screen is built anew for each press rather
    // than reused.
    EXPECT_NE(first, second);
    EXPECT_NE(first->view(), second->view());
}

} // namespace
} // namespace tactivo
