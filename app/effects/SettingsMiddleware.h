#pragma once

#include <functional>

#include "app/store/Middleware.h"
#include "app/store/TactivoActions.h"

namespace tactivo {

// Writes what the settings screen changes (switchChanged / segmentedChanged of
// the plain settings controls) into the app-group settings store at once,
// synchronises it so the other program sees it, then starts what the change
// needs: the display settings, a stop, or a rebuild of the tabs. Every action
// then passes on unchanged. Without the settings store nothing is written, but
// the follow-ups still run.
class SettingsMiddleware {
public:
    // `dispatch` is kept for the follow-up actions; getState is not used.
    std::function<DispatchFunction(DispatchFunction next)> middleware(DispatchFunction dispatch, GetState getState);

    // Applies "keepScreenOn" to the idle timer and "appearanceTheme" to the
    // dark-appearance flag (both off without a settings store). Also run once
    // at start-up.
    static void applyDisplaySettings();

    // The program-wide dark-appearance flag, false at start; the tab shell sets
    // it from the desktop's appearance when it rebuilds the tabs.
    static bool isDarkAppearance();
    static void setDarkAppearance(bool dark);
};

} // namespace tactivo
