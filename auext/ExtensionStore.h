#pragma once

#include <memory>

namespace tactivo {

class ExtensionBridge;
class Routable;
class SubdivisionManager;
class TactivoStore;

// The plug-in's store: the router, engine, file-system and metronome
// middlewares in that order (no settings, usage, watch or shortcut step), the
// engine step being the plug-in's own. The router gets the store before this
// returns; the engine middleware holds the bridge weakly.
std::shared_ptr<TactivoStore> makeExtensionStore(const std::shared_ptr<SubdivisionManager>& subdivisionManager,
                                                 const std::shared_ptr<Routable>& router,
                                                 const std::shared_ptr<ExtensionBridge>& bridge);

} // namespace tactivo
