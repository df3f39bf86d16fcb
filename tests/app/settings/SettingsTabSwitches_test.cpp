/*
 * Drives the settings page through the program's own tab shell router and main store. The fixture
 * sets all three show-tab defaults to true, registers a settings page builder, assembles the store
 * and then builds and shows the tabs. The test clicks each tab switch off and then on again,
 * pumping the Qt event loop after each click so that its effect reaches the tab bar before the
 * titles are read. Across all the clicks, the router must keep handing out the very same settings
 * page object.
 */
#include "app/settings/SettingsScreenView.h"

#include "app/editors/FormControls.h"
#include "app/editors/SettingsScreenCellSwitch.h"
#include "app/shell/AppStoreAssembly.h"
#include "app/shell/TabShellRouter.h"
#include "app/store/SharedDefaults.h"
#include "app/store/TactivoStore.h"
#include "core/engine/SubdivisionManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/TabBarController.h"
#include "tests/platform/ui/UserEvents.h"

#include <QApplication>
#include <QMainWindow>

#include <gtest/gtest.h>

namespace tactivo {
namespace {

// The settings page in the program's own tab shell and store: a tab switch
// takes its tab away and brings it back, and the page stays the same one.
class SettingsTabSwitches : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clears stored defaults first so that a value left behind by another test cannot hide a
        // tab before its switch is checked.
        platform::UserDefaults::resetForTesting();
        // All three tabs start shown, so the first click on each switch is the one that turns its
        // tab off.
        for (const char* key : {"showGridTab", "showWheelTab", "showInspectorTab"})
            sharedDefaults()->set(key, platform::PropertyList(true));
        router = std::make_shared<TabShellRouter>();
        // The builder is registered on the router before the store is assembled and before
        // rebuildTabs runs below.
        router->setPageBuilder(TabShellRouter::Tab::settings, [](const std::shared_ptr<TactivoStore>& store,
                                                                 const std::shared_ptr<SubdivisionManager>& manager) {
            return makeSettingsScreen(store, manager, [] { return nullptr; });
        });
        parts.subdivisionManager = std::make_shared<SubdivisionManager>(SubdivisionManager::EventDrainMode::manual);
        parts.router = router;
        store = makeMainStore(parts);
        router->rebuildTabs(parts.subdivisionManager);
        router->tabController()->view()->resize(420, 800);
        router->tabController()->view()->show();
    }
    void TearDown() override { platform::UserDefaults::resetForTesting(); }

    // Reads the tab bar titles in tab order, straight from the tab controller's current view
    // controllers.
    QStringList tabTitles() const
    {
        QStringList titles;
        for (const auto& controller : router->tabController()->viewControllers())
            titles << controller->tabBarItem().title;
        return titles;
    }

    AppStoreAssembly parts;
    std::shared_ptr<TabShellRouter> router;
    std::shared_ptr<TactivoStore> store;
};

TEST_F(SettingsTabSwitches, EachTabSwitchRemovesAndRestoresItsTab)
{
    // The page is fetched once here and compared again at the end, so a switch that made the
    // router replace the page fails the last check.
    auto page = std::dynamic_pointer_cast<SettingsScreenView>(router->page(TabShellRouter::Tab::settings));
    ASSERT_NE(page, nullptr);
    // Asks for the page's view before any row is looked up by its title.
    page->view();
    struct Case {
        const char* title;
        const char* tab;
    };
    for (const Case& test :
         {Case{"Show grid tab", "Grid"}, Case{"Show wheel tab", "Wheel"}, Case{"Show inspector tab", "Inspector"}}) {
        SCOPED_TRACE(test.title);
        // Rows are found by their visible title; a missing row or one that is not a switch cell
        // stops this case at the next line.
        auto* cell = dynamic_cast<SettingsScreenCellSwitch*>(page->row(QString::fromUtf8(test.title)));
        ASSERT_NE(cell, nullptr);
        ASSERT_TRUE(tabTitles().contains(test.tab));
        platform::user::click(cell->switchControl());
        // Pumps pending Qt events so the click's effect on the store and the tab bar is in place
        // before tabTitles() reads it.
        QApplication::processEvents();
        EXPECT_FALSE(tabTitles().contains(test.tab));
        // The switch must follow the setting: after the first click it is off and its tab is gone,
        // and the second click restores both.
        EXPECT_FALSE(cell->switchControl()->isChecked());
        platform::user::click(cell->switchControl());
        QApplication::processEvents();
        EXPECT_TRUE(tabTitles().contains(test.tab));
        EXPECT_TRUE(cell->switchControl()->isChecked());
    }
    // The same pointer as before the loop, so toggling tabs left the settings page in place.
    EXPECT_EQ(router->page(TabShellRouter::Tab::settings), page);
}

} // namespace
} // namespace tactivo
