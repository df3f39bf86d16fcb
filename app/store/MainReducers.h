#pragma once

#include <memory>

#include "app/store/AppState.h"
#include "app/store/TactivoActions.h"

namespace tactivo {

class SubdivisionManager;

// The store's reducers. Not pure: the metronome slice re-reads the engine's
// current metronome after every action, the instance-type slice writes the
// engine's instance type, and the saved-items slice reads and writes the
// shared settings store. Main thread only.
//
// Each slice reducer takes its previous value (null before the first
// reduction).
class MainReducers {
public:
    explicit MainReducers(std::shared_ptr<SubdivisionManager> subdivisionManager);
    virtual ~MainReducers() = default;
    MainReducers(const MainReducers&) = delete;
    MainReducers& operator=(const MainReducers&) = delete;

    // The root reducer: the four slices in the order metronome, navigation,
    // instance type, saved items (their outside effects happen in that order).
    virtual AppState reduceAppState(const TactivoActions& action, const AppState* state);
    virtual AppInstanceTypeState reduceAppInstanceTypeState(const TactivoActions& action,
                                                            const AppInstanceTypeState* state);
    virtual SavedItemState reduceSavedItemState(const TactivoActions& action, const SavedItemState* state);
    virtual AppNavigationState reduceNavigationState(const TactivoActions& action, const AppNavigationState* state);
    virtual AppMetronomeState reduceAppMetronomeState(const TactivoActions& action, const AppMetronomeState* state);

    const std::shared_ptr<SubdivisionManager> subdivisionManager;
};

} // namespace tactivo
