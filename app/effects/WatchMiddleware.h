#pragma once

#include <functional>
#include <memory>

#include "app/store/Middleware.h"

namespace tactivo {

class MetronomeBridge;

// Sends the current metronome and whether it plays to the watch after every
// action but the per-beat one.
class WatchMiddleware : public std::enable_shared_from_this<WatchMiddleware> {
public:
    // Keeps getState, not dispatch.
    std::function<DispatchFunction(DispatchFunction next)> middleware(DispatchFunction dispatch, GetState getState);

    std::weak_ptr<MetronomeBridge> audioBridge;
};

} // namespace tactivo
