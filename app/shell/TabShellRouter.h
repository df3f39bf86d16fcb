#pragma once

#include "app/shell/AppRouter.h"
#include "app/store/AppNavigationState.h"

#include <QPointer>

#include <array>
#include <functional>
#include <memory>

class QMainWindow;

namespace tactivo {

// The program's router with its tab interface: Metronome, Saved, Grid, Wheel,
// Inspector and Settings in that order, the middle three only when their
// setting is on. Each page is built once, the first time a rebuild needs it,
// and kept while its tab is hidden; the selected tab survives rebuilds.
class TabShellRouter : public AppRouter {
public:
    using Tab = AppNavigationState::Tab;
    using PageBuilder = std::function<std::shared_ptr<platform::ViewController>(
        const std::shared_ptr<TactivoStore>& store, const std::shared_ptr<SubdivisionManager>& subdivisionManager)>;

    struct TabInfo {
        Tab tab;
        int tag;
        const char* title;
        const char* image;
        // The setting that shows the tab; null: always shown.
        const char* settingKey;
    };
    static const std::array<TabInfo, 6>& tabs();

    TabShellRouter();
    explicit TabShellRouter(Services services);

    // Builds the page of a tab; without one the tab shows what comes later.
    void setPageBuilder(Tab tab, PageBuilder builder);

    // The window the tab interface fills; null until the scene has one.
    void setWindow(QMainWindow* window);
    QMainWindow* window() const { return window_; }

    void rebuildTabs(const std::shared_ptr<SubdivisionManager>& subdivisionManager) override;

    // The page of a tab once built; null before. Each page is the root of its
    // tab's navigation stack, so routes can push onto it.
    std::shared_ptr<platform::ViewController> page(Tab tab) const;

    // What the tab a controller shows stands for.
    static Tab tabOf(const platform::ViewController& controller);

private:
    void userSelected(const std::shared_ptr<platform::ViewController>& controller);

    std::array<PageBuilder, 6> builders_;
    std::array<std::shared_ptr<platform::ViewController>, 6> pages_;
    std::array<std::shared_ptr<platform::ViewController>, 6> stacks_;
    QPointer<QMainWindow> window_;
};

} // namespace tactivo
