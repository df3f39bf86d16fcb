#pragma once

#include <functional>
#include <memory>

#include "app/store/Middleware.h"
#include "app/store/TactivoActions.h"

namespace tactivo {

class ExtensionBridge;

namespace extension {

// The plug-in's engine middleware (the program has its own of the same
// name): start, stop and toggle only, through the plug-in's bridge. Every
// start (a toggle's too) makes the instance's rate follow the unit's output
// and reloads the instance's metronome when that rate changed. Each action
// passes on first. The bridge
// is held weakly; once it is gone, bridge calls are skipped. Made with
// make_shared: the chain holds it through shared_from_this. Main thread.
class MetronomeEngineMiddleware : public std::enable_shared_from_this<MetronomeEngineMiddleware> {
public:
    std::weak_ptr<ExtensionBridge> audioBridge;

    std::function<DispatchFunction(DispatchFunction next)> middleware(DispatchFunction dispatch, GetState getState);

private:
    void handle(const TactivoActions& action, const DispatchFunction& dispatch, const GetState& getState);
    void start(MetronomeInputType inputType, const DispatchFunction& dispatch);
    void toggle(const DispatchFunction& dispatch, const GetState& getState);
};

} // namespace extension
} // namespace tactivo
