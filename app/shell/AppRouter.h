#pragma once

#include "app/shell/HUDPresenter.h"
#include "app/shell/RouteScreenBuilder.h"
#include "app/store/Routable.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tactivo {

class DocumentPickerDelegate;

namespace platform {
class DocumentPickerViewController;
class UrlOpener;
} // namespace platform

// The program's router: performs every route on the controller tree that
// starts at its tab controller.
class AppRouter : public Routable {
public:
    using PickerFactory =
        std::function<std::shared_ptr<platform::DocumentPickerViewController>(const std::vector<std::string>& types)>;

    struct Services {
        // The desktop's browser and mail program by default.
        std::shared_ptr<platform::UrlOpener> urlOpener;
        // Screens that routes open; none by default.
        std::shared_ptr<RouteScreenBuilder> screens;
        // Qt's own file dialog by default.
        PickerFactory documentPicker;
        // The main queue by default.
        HUDPresenter::Scheduler hudScheduler;
    };

    AppRouter();
    explicit AppRouter(Services services);
    ~AppRouter() override;

    std::shared_ptr<TactivoStore> mainStore() const override { return mainStore_; }
    void setMainStore(std::shared_ptr<TactivoStore> store) override { mainStore_ = std::move(store); }

    std::shared_ptr<platform::TabBarController> tabController() const override { return tabController_; }
    // Nothing here reads it: every walk starts at the tab controller.
    std::shared_ptr<platform::ViewController> frontController() const override { return nullptr; }
    HUDPresenter& hudPresenter() override { return hudPresenter_; }
    // The builder of the screens that routes open.
    const std::shared_ptr<RouteScreenBuilder>& screens() const { return services_.screens; }
    std::shared_ptr<DocumentPickerDelegate> documentPickerDelegate() const override { return documentPickerDelegate_; }

    void route(const RouteTypes& route) override;
    void rebuildTabs(const std::shared_ptr<SubdivisionManager>& subdivisionManager) override;
    void presentFullScreen(std::shared_ptr<platform::ViewController> controller) override;
    void handleHUDRoute(const RouteTypes& route) override;
    void hideHUDLater() override;

    // The controller alerts, sheets, full-screen forms and heads-up cards are
    // presented on; null when the walk finds none.
    std::shared_ptr<platform::ViewController> topMostController() const;

    // The picture the heads-up card shows with counting and exports.
    static std::optional<QImage> hudImage();

private:
    std::shared_ptr<platform::ViewController> selectedTab() const;
    void dispatch(const TactivoActions& action);
    void presentBuilt(std::shared_ptr<platform::ViewController> controller, const RouteTypes& route);

    void presentSafariController(const RouteTypes::PresentSafariController& route);
    void presentModal(const std::shared_ptr<platform::ViewController>& controller);
    void presentActivity(const RouteTypes::PresentActivityViewController& route);
    void presentOpenFile(const RouteTypes::PresentOpenFileViewController& route);
    void openURL(const RouteTypes::OpenURL& route);
    void showAlert(const RouteTypes::ShowAlert& route);
    void showTextInputAlert(const RouteTypes::ShowTextInputAlert& route);
    void showConfirmationAlert(const RouteTypes::ShowConfirmationAlert& route);
    void showChoicesActionSheet(const RouteTypes::ShowChoicesActionSheet& route);

    Services services_;
    std::shared_ptr<platform::TabBarController> tabController_;
    std::shared_ptr<TactivoStore> mainStore_;
    HUDPresenter hudPresenter_;
    std::shared_ptr<DocumentPickerDelegate> documentPickerDelegate_;
};

} // namespace tactivo
