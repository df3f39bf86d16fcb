#pragma once

#include "app/store/Middleware.h"
#include "app/store/TactivoActions.h"

#include <functional>
#include <string>
#include <vector>

namespace tactivo::testing {

// Keeps every dispatched action, described, and then runs `rebuild` the way
// the store re-applies every screen before a dispatch returns.
struct RecordingDispatch {
    std::vector<std::string> descriptions;
    std::function<void()> rebuild;

    DispatchFunction function()
    {
        return [this](const TactivoActions& action) {
            descriptions.push_back(action.description());
            if (rebuild)
                rebuild();
        };
    }
};

} // namespace tactivo::testing
