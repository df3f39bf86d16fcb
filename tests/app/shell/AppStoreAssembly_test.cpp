#include "app/shell/AppStoreAssembly.h"

#include "app/shell/HUDPresenter.h"
#include "app/store/Routable.h"
#include "app/store/TactivoStore.h"
#include "core/engine/SubdivisionManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tactivo {
namespace {

// Notes, for each route, where the store's navigation location stood then.
class LocationRouter : public Routable {
public:
    std::shared_ptr<TactivoStore> mainStore() const override { return store_.lock(); }
    void setMainStore(std::shared_ptr<TactivoStore> value) override { store_ = value; }
    std::shared_ptr<platform::TabBarController> tabController() const override { return nullptr; }
    std::shared_ptr<platform::ViewController> frontController() const override { return nullptr; }
    HUDPresenter& hudPresenter() override { return hud_; }
    std::shared_ptr<DocumentPickerDelegate> documentPickerDelegate() const override { return nullptr; }
    void route(const RouteTypes&) override
    {
        auto store = mainStore();
        locations.push_back(store ? store->state()->navigationState.location : "no store");
    }
    void rebuildTabs(const std::shared_ptr<SubdivisionManager>&) override { ++rebuilds; }
    void presentFullScreen(std::shared_ptr<platform::ViewController>) override { }
    void handleHUDRoute(const RouteTypes&) override { }
    void hideHUDLater() override { }

    std::vector<std::string> locations;
    int rebuilds = 0;

private:
    std::weak_ptr<TactivoStore> store_;
    HUDPresenter hud_{[](double, std::function<void()>) {}};
};

TEST(AppStoreAssemblyTest, TheRouterComesFirstAndTheStoreIsNotKeptAliveByItsOwnCallbacks)
{
    auto router = std::make_shared<LocationRouter>();
    std::weak_ptr<TactivoStore> weak;
    {
        AppStoreAssembly parts;
        parts.subdivisionManager = std::make_shared<SubdivisionManager>(SubdivisionManager::EventDrainMode::manual);
        parts.router = router;
        auto store = makeMainStore(parts);
        weak = store;
        EXPECT_EQ(router->mainStore(), store);
        ASSERT_TRUE(parts.mediaKeys && parts.audioSessionEvents);

        store->dispatch(TactivoActions::sendMetronomeStopCommand());
        store->dispatch(TactivoActions::route(RouteTypes::walkthrough()));
        store->dispatch(TactivoActions::reloadViews());
        // The route ran before the reducer recorded the route action.
        EXPECT_EQ(router->locations, std::vector<std::string>{"sendMetronomeStopCommand"});
        EXPECT_EQ(store->state()->navigationState.location, "reloadViews");
        EXPECT_EQ(router->rebuilds, 1);
    }
    EXPECT_TRUE(weak.expired()) << "the engine middleware and the watch link hold the store weakly";
}

} // namespace
} // namespace tactivo
