/*
 * Builds the plug-in's store. One reducer object and four middleware objects share the subdivision
 * manager, and entry wraps each middleware into the chain's function form. The finished store is
 * then handed to the router. The settings middleware is not in the chain, so its dark-appearance
 * flag is set once here from the shared defaults.
 */
#include "auext/ExtensionStore.h"

#include "app/effects/FileSystemMiddleware.h"
#include "app/effects/MetronomeMiddleware.h"
#include "app/effects/SettingsMiddleware.h"
#include "app/shell/RouteScreenBuilder.h"
#include "app/shell/RouterMiddleware.h"
#include "app/store/MainReducers.h"
#include "app/store/Routable.h"
#include "app/store/SharedDefaults.h"
#include "app/store/TactivoStore.h"
#include "auext/ExtensionBridge.h"
#include "auext/MetronomeEngineMiddleware.h"
#include "core/engine/SubdivisionManager.h"

#include <vector>

namespace tactivo {

namespace {

// The lambda holds a copy of the shared pointer, so each middleware object lives as long as the
// store keeps its chain entry.
template <class Object> Middleware entry(const std::shared_ptr<Object>& object)
{
    return [object](DispatchFunction dispatch, GetState getState) {
        return object->middleware(std::move(dispatch), std::move(getState));
    };
}

} // namespace

std::shared_ptr<TactivoStore> makeExtensionStore(const std::shared_ptr<SubdivisionManager>& subdivisionManager,
                                                 const std::shared_ptr<Routable>& router,
                                                 const std::shared_ptr<ExtensionBridge>& bridge)
{
    auto reducers = std::make_shared<MainReducers>(subdivisionManager);
    auto fileSystem = std::make_shared<FileSystemMiddleware>(subdivisionManager);
    // A layer's program goes where its MIDI plays, through the bridge.
    auto metronome = std::make_shared<MetronomeMiddleware>(
        subdivisionManager, [weakBridge = std::weak_ptr<ExtensionBridge>(bridge)](const Subdivision& subdivision) {
            // The bridge is captured weakly, so this middleware never keeps it alive; once the
            // bridge is gone, a layer's MIDI program is dropped without a call.
            if (auto strong = weakBridge.lock())
                strong->loadMIDISubdivision(subdivision);
        });
    auto engine = std::make_shared<extension::MetronomeEngineMiddleware>();
    // The editors a link opens, as in the program.
    auto routerMiddleware = std::make_shared<RouterMiddleware>(
        nullptr, subdivisionManager, RouteScreenBuilder::editorScreens(subdivisionManager, router));

    const auto defaults = sharedDefaults();
    // Only a stored appearanceTheme of 1 turns dark appearance on; no shared defaults object, or
    // any other value, leaves it off.
    SettingsMiddleware::setDarkAppearance(defaults && defaults->integerForKey("appearanceTheme") == 1);

    // Both links are set before the store exists, so the very first dispatch already finds the
    // router and the bridge.
    routerMiddleware->router = router;
    engine->audioBridge = bridge;

    std::vector<Middleware> middleware{entry(routerMiddleware), entry(engine), entry(fileSystem), entry(metronome)};
    auto store =
        TactivoStore::make([reducers](const TactivoActions& action,
                                      const AppState* previous) { return reducers->reduceAppState(action, previous); },
                           std::move(middleware));
    // Screens built later dispatch through the router's store. AudioUnitViewController's
    // destructor sets it back to null.
    if (router)
        router->setMainStore(store);
    return store;
}

} // namespace tactivo
