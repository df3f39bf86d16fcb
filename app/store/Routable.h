#pragma once

#include <memory>

#include "app/store/RouteTypes.h"

namespace tactivo {

class TactivoStore;
class SubdivisionManager;
class HUDPresenter;
class DocumentPickerDelegate;

namespace platform {
class ViewController;
class TabBarController;
} // namespace platform

// A router performs routes for the store: the program's router and the
// plug-in's. Code shared by both holds a router only through this interface
// and calls only mainStore, route and rebuildTabs on it. The controller types
// are the UI layer's; this header stays free of it.
class Routable {
public:
    virtual ~Routable() = default;

    // The store whose dispatch the router uses; while it is null, route() does
    // nothing.
    virtual std::shared_ptr<TactivoStore> mainStore() const = 0;
    virtual void setMainStore(std::shared_ptr<TactivoStore> store) = 0;

    virtual std::shared_ptr<platform::TabBarController> tabController() const = 0;
    // Where the plug-in's router starts its walks to the top-most screen.
    virtual std::shared_ptr<platform::ViewController> frontController() const = 0;
    virtual HUDPresenter& hudPresenter() = 0;
    virtual std::shared_ptr<DocumentPickerDelegate> documentPickerDelegate() const = 0;

    virtual void route(const RouteTypes& route) = 0;
    virtual void rebuildTabs(const std::shared_ptr<SubdivisionManager>& subdivisionManager) = 0;
    virtual void presentFullScreen(std::shared_ptr<platform::ViewController> controller) = 0;
    virtual void handleHUDRoute(const RouteTypes& route) = 0;
    virtual void hideHUDLater() = 0;
};

} // namespace tactivo
