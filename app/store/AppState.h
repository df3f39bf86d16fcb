#pragma once

#include "app/store/AppInstanceTypeState.h"
#include "app/store/AppMetronomeState.h"
#include "app/store/AppNavigationState.h"
#include "app/store/SavedItemState.h"
#include "app/store/StateType.h"

namespace tactivo {

// The one state value of a store, rebuilt slice by slice for every action.
struct AppState : StateType {
    AppMetronomeState appMetronomeState;
    AppNavigationState navigationState;
    AppInstanceTypeState appInstanceTypeState;
    SavedItemState savedItemsState;
};

} // namespace tactivo
