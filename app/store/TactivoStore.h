#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "app/store/AppState.h"
#include "app/store/Middleware.h"
#include "app/store/TactivoActions.h"
#include "platform/foundation/Published.h"

// Made once, in TactivoStore.cpp, not in every screen that follows the state.
extern template class tactivo::platform::Published<std::shared_ptr<const tactivo::AppState>>;

namespace tactivo {

// The single store of a program instance: every action runs through the
// middleware chain, then the root reducer, and the new state is published.
//
// Main thread only. Dispatch is synchronous and re-entrant: an action
// dispatched while another is handled runs through the whole chain before
// that dispatch call returns. There is no queue and no lock.
class TactivoStore : public std::enable_shared_from_this<TactivoStore> {
public:
    // previous is null for the first reduction.
    using Reducer = std::function<AppState(const TactivoActions& action, const AppState* previous)>;

    // Composes the chain (first middleware outermost) and dispatches
    // initAction through it, so the state is present once this returns. The
    // chain's dispatch and getState callbacks hold the store weakly: after the
    // store is gone they do nothing and give null.
    static std::shared_ptr<TactivoStore> make(Reducer reducer, std::vector<Middleware> middleware);

    TactivoStore(const TactivoStore&) = delete;
    TactivoStore& operator=(const TactivoStore&) = delete;

    // Runs the action through the chain; returns when it and every action
    // dispatched meanwhile have been handled.
    void dispatch(const TactivoActions& action);

    // The chain head; screens call a copy of it like dispatch(). Valid while
    // the store lives.
    const DispatchFunction& dispatchFunction() const { return dispatchFunction_; }

    // The current state; present from the end of make() on.
    std::shared_ptr<const AppState> state() const { return state_.get(); }
    // Observers of the whole store hear of every reduction, also when the new
    // state equals the old one. Subscribers get the current state at once.
    platform::Published<std::shared_ptr<const AppState>>& statePublisher() { return state_; }

private:
    explicit TactivoStore(Reducer reducer);

    void composeMiddleware(std::vector<Middleware> middleware);
    void defaultDispatch(const TactivoActions& action);

    platform::Published<std::shared_ptr<const AppState>> state_;
    DispatchFunction dispatchFunction_;
    Reducer reducer_;
    bool traceActions_ = false;
};

} // namespace tactivo
