#pragma once

#include <functional>
#include <memory>

#include "app/store/AppState.h"
#include "app/store/TactivoActions.h"

namespace tactivo {

// Hands one action on: to the store's chain head (dispatch), or to the rest of
// the chain (next).
using DispatchFunction = std::function<void(const TactivoActions& action)>;
// The store's current state; null when the store is gone.
using GetState = std::function<std::shared_ptr<const AppState>()>;

// The shape of every middleware: called once with the store's dispatch and
// getState, it returns a callback that is called once with `next` and
// returns the handler for each action. A handler may act before or after
// calling next, or swallow the action by not calling it.
using Middleware =
    std::function<std::function<DispatchFunction(DispatchFunction next)>(DispatchFunction dispatch, GetState getState)>;

} // namespace tactivo
