#pragma once

#include "app/shell/HUDPresenter.h"
#include "app/store/AppNavigationState.h"
#include "app/store/Routable.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QImage;

namespace tactivo {

class RouteScreenBuilder;
class TactivoActions;

namespace platform {
class NotificationCenter;
class UrlOpener;
} // namespace platform

// The plug-in's router: tabs Metronome, Saved and (when there is a page for
// it) Link, and every route performed on the controller tree that starts at
// the plug-in's view controller (its front controller), not at a window. URLs
// open through the project's opener; there is no document picker, so an
// open-file request shows nothing. Main thread.
class RouterExtension : public Routable, public std::enable_shared_from_this<RouterExtension> {
public:
    using PageFactory = std::function<std::shared_ptr<platform::ViewController>()>;

    static constexpr int metronomeTag = 1;
    static constexpr int savedTag = 2;
    static constexpr int linkTag = 4;

    struct Services {
        // The desktop's browser and mail program by default.
        std::shared_ptr<platform::UrlOpener> urlOpener;
        // The screens routes open; the program's builder by default.
        std::shared_ptr<RouteScreenBuilder> screens;
        // The main queue by default.
        HUDPresenter::Scheduler hudScheduler;
        // The Link tab's page, asked at every rebuild; empty, or giving
        // null: no Link tab.
        PageFactory linkPage;
        // Where the main screen hears the engine's beats and clicks; the
        // default centre when null. Each instance in a host has its own, so
        // one instance's beats never flash on another's screen.
        platform::NotificationCenter* center = nullptr;
    };

    RouterExtension();
    explicit RouterExtension(Services services);
    ~RouterExtension() override;

    std::shared_ptr<TactivoStore> mainStore() const override { return mainStore_; }
    void setMainStore(std::shared_ptr<TactivoStore> store) override { mainStore_ = std::move(store); }

    std::shared_ptr<platform::TabBarController> tabController() const override { return tabController_; }
    void setTabController(std::shared_ptr<platform::TabBarController> controller);
    // Held weakly: the front controller owns this router.
    std::shared_ptr<platform::ViewController> frontController() const override { return frontController_.lock(); }
    void setFrontController(const std::shared_ptr<platform::ViewController>& controller);
    HUDPresenter& hudPresenter() override { return hudPresenter_; }
    std::shared_ptr<DocumentPickerDelegate> documentPickerDelegate() const override { return nullptr; }
    const std::shared_ptr<RouteScreenBuilder>& screens() const { return services_.screens; }

    void route(const RouteTypes& route) override;
    void rebuildTabs(const std::shared_ptr<SubdivisionManager>& subdivisionManager) override;
    void presentFullScreen(std::shared_ptr<platform::ViewController> controller) override;
    void handleHUDRoute(const RouteTypes& route) override;
    void hideHUDLater() override;

    // Opens a web or mail address; anything else is dropped.
    void openURL(const std::string& url);
    // `route(to:)` with dismiss.
    void dismissController();

    // The controller alerts, sheets, forms and heads-up cards go on; null when
    // there is no front controller or the walk ends on an empty tab.
    std::shared_ptr<platform::ViewController> topMostController() const;

    // What selecting a tab reports: saved for the Saved tab, metronome for
    // every other (the Link page included).
    static AppNavigationState::Tab tabOf(const platform::ViewController& controller);

private:
    void dispatch(const TactivoActions& action);
    void presentFromFront(const std::shared_ptr<platform::ViewController>& controller);
    void presentModal(const std::shared_ptr<platform::ViewController>& controller);
    void tabSelected(const std::shared_ptr<platform::ViewController>& controller);

    Services services_;
    std::shared_ptr<platform::TabBarController> tabController_;
    std::weak_ptr<platform::ViewController> frontController_;
    std::shared_ptr<TactivoStore> mainStore_;
    HUDPresenter hudPresenter_;
};

} // namespace tactivo
