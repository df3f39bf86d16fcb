/*
 * Builds the tab interface from a fixed table of six tabs and keeps it current across rebuilds.
 * rebuildTabs walks the table in order, skips tabs whose setting is off, and for each shown tab
 * either reuses the page and navigation stack cached in that tab's slot or makes them once from
 * the tab's builder, falling back to a placeholder. Builders are registered per slot and only take
 * effect for a tab whose page is not yet built. A user's tab choice is mapped back to its tab
 * through the item's tag and dispatched to the main store.
 */
#include "app/shell/TabShellRouter.h"

#include "app/documents/SavedScreenView.h"
#include "app/editors/grid/GridSequencerScreenView.h"
#include "app/effects/SettingsMiddleware.h"
#include "app/screens/common/Look.h"
#include "app/screens/common/TabBarLook.h"
#include "app/shell/MetronomeInfoView.h"
#include "app/shell/PlaceholderPage.h"
#include "app/store/SharedDefaults.h"
#include "app/store/TactivoStore.h"
#include "platform/foundation/Folders.h"
#include "platform/ui/AppearanceService.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"

#include <QImage>
#include <QMainWindow>
#include <QTabWidget>

#include <algorithm>

namespace tactivo {

namespace {

// Tab's six cases run from 0 to 5 and serve as slots in builders_, pages_ and stacks_, so grid
// uses slot 2.
std::size_t indexOf(TabShellRouter::Tab tab)
{
    return static_cast<std::size_t>(tab);
}

QString placeholderText(TabShellRouter::Tab tab)
{
    using Tab = TabShellRouter::Tab;
    switch (tab) {
    case Tab::metronome:
        return QStringLiteral("The metronome screen comes here: tempo, time signature, subdivisions and start.");
    case Tab::saved:
        return QStringLiteral("Saved metronomes, playlists and presets come here.");
    case Tab::grid:
        return QStringLiteral("The grid sequencer comes here.");
    case Tab::wheel:
        return QStringLiteral("The wheel screen comes here.");
    case Tab::inspector:
        return QStringLiteral("The inspector's timeline and calibration come here.");
    case Tab::settings:
        return QStringLiteral("The settings come here.");
    }
    // Reached only for a value outside the enum, which gives an empty placeholder.
    return {};
}

} // namespace

const std::array<TabShellRouter::TabInfo, 6>& TabShellRouter::tabs()
{
    // Tags run from 1 to 6 and none may be 0, since rebuildTabs reads a remembered tag of 0 as no
    // earlier selection; with two equal tags, tabOf would return the first match.
    static const std::array<TabInfo, 6> table{{
        {Tab::metronome, 1, "Metronome", "tab_Metronome2", nullptr},
        {Tab::saved, 2, "Saved", "tab_Document", nullptr},
        {Tab::grid, 3, "Grid", "square.grid.4x3.fill", "showGridTab"},
        {Tab::wheel, 4, "Wheel", "circle", "showWheelTab"},
        {Tab::inspector, 5, "Inspector", "search", "showInspectorTab"},
        {Tab::settings, 6, "Settings", "tab_Gear", nullptr},
    }};
    return table;
}

TabShellRouter::TabShellRouter() : TabShellRouter(Services{})
{ }

TabShellRouter::TabShellRouter(Services services) : AppRouter(std::move(services))
{
    // The Saved page shows each metronome in a MetronomeInfoView made from the metronome, its
    // optional file location and the store's dispatch.
    setPageBuilder(Tab::saved,
                   [](const std::shared_ptr<TactivoStore>& store, const std::shared_ptr<SubdivisionManager>&) {
                       return makeSavedScreen(store, [](const Metronome& metronome,
                                                        const std::optional<std::filesystem::path>& location,
                                                        const DispatchFunction& dispatch) {
                           return std::make_shared<MetronomeInfoView>(metronome, dispatch, location);
                       });
                   });
    setPageBuilder(Tab::grid, [](const std::shared_ptr<TactivoStore>& store,
                                 const std::shared_ptr<SubdivisionManager>& subdivisionManager) {
        return makeGridScreen(store, subdivisionManager);
    });
}

void TabShellRouter::setPageBuilder(Tab tab, PageBuilder builder)
{
    // A builder only runs in rebuildTabs while its tab has no page, so setting one after the tab
    // was first shown changes nothing.
    builders_[indexOf(tab)] = std::move(builder);
}

void TabShellRouter::setWindow(QMainWindow* window)
{
    window_ = window;
}

std::shared_ptr<platform::ViewController> TabShellRouter::page(Tab tab) const
{
    // Stays null until a rebuild has shown the tab at least once, and stays set while the tab is
    // later hidden.
    return pages_[indexOf(tab)];
}

TabShellRouter::Tab TabShellRouter::tabOf(const platform::ViewController& controller)
{
    for (const TabInfo& info : tabs()) {
        // The page and its stack carry the same item, so either one resolves to the same tab.
        if (info.tag == controller.tabBarItem().tag)
            return info.tab;
    }
    // Anything else, such as an overflow page, counts as the metronome.
    return Tab::metronome;
}

void TabShellRouter::rebuildTabs(const std::shared_ptr<SubdivisionManager>& subdivisionManager)
{
    auto tabController = this->tabController();
    // Taken before the list is replaced; 0 when nothing is selected, which matches no table tag.
    int rememberedTag = 0;
    if (auto selected = tabController->selectedViewController())
        rememberedTag = selected->tabBarItem().tag;

    // The appearance is applied before the store check, so looks and the stored theme follow it
    // even when the rebuild stops for lack of a store.
    const bool dark = platform::AppearanceService::shared().isDark();
    tabController->setTintColor(dark ? QColor(Qt::white) : Look::accentBlueColor());
    SettingsMiddleware::setDarkAppearance(dark);
    Look::setDarkAppearance(dark);
    const auto defaults = sharedDefaults();
    if (defaults) {
        // Stored as 1 for dark and 0 for light.
        defaults->set("appearanceTheme", platform::PropertyList(std::int64_t(dark ? 1 : 0)));
        defaults->synchronize();
    }

    const auto store = mainStore();
    if (!store)
        return;
    // The document picker's delegate is made anew with every rebuild.
    AppRouter::rebuildTabs(subdivisionManager);

    std::vector<std::shared_ptr<platform::ViewController>> list;
    for (const TabInfo& info : tabs()) {
        // A tab with a setting key shows only when shared defaults exist and the key reads true,
        // so without defaults Grid, Wheel and Inspector stay hidden.
        if (info.settingKey && !(defaults && defaults->boolForKey(info.settingKey)))
            continue;
        auto& page = pages_[indexOf(info.tab)];
        auto& stack = stacks_[indexOf(info.tab)];
        // Made once per tab: hiding and showing a tab again reuses the same page and stack, along
        // with whatever was pushed onto it.
        if (!page) {
            const auto& builder = builders_[indexOf(info.tab)];
            if (builder)
                page = builder(store, subdivisionManager);
            if (!page)
                page = std::make_shared<PlaceholderPage>(placeholderText(info.tab));
            stack = std::make_shared<platform::NavigationController>(page);
            const platform::TabBarItem item{QString::fromUtf8(info.title), QString::fromUtf8(info.image), info.tag};
            // The item goes on both the page and its stack, so tabOf finds the tag whichever of
            // the two it is handed.
            page->tabBarItem() = item;
            stack->tabBarItem() = item;
        }
        list.push_back(stack);
    }
    tabController->setViewControllers(std::move(list), false);
    applyTabBarLook(*tabController);
    tabController->setDidSelect(
        [this](platform::TabBarController&, const std::shared_ptr<platform::ViewController>& controller) {
            userSelected(controller);
        });

    bool restored = false;
    for (const auto& controller : tabController->viewControllers()) {
        // The earlier tab is found again by its tag; if its setting has since hidden it, no stack
        // matches and the fallback below runs.
        if (rememberedTag != 0 && controller->tabBarItem().tag == rememberedTag) {
            tabController->setSelectedViewController(controller);
            restored = true;
            break;
        }
    }
    if (!restored)
        tabController->setSelectedIndex(tabController->selectedIndex());

    if (window_) {
        // QMainWindow deletes a central widget it replaces, so the view is set only when it is not
        // already the central widget.
        if (window_->centralWidget() != tabController->view())
            window_->setCentralWidget(tabController->view());
        window_->show();
        window_->activateWindow();
    }
}

void TabShellRouter::userSelected(const std::shared_ptr<platform::ViewController>& controller)
{
    const auto store = mainStore();
    // Without a store or a controller, the selection is not recorded.
    if (!store || !controller)
        return;
    // tabOf counts any controller it cannot match as the metronome tab.
    store->dispatch(TactivoActions::tabSelected(tabOf(*controller)));
}

} // namespace tactivo
