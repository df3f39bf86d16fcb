/*
 * Names each tab in lowercase, for instance for the navigation location.
 */
#include "app/store/AppNavigationState.h"

namespace tactivo {

std::string describe(AppNavigationState::Tab tab)
{
    switch (tab) {
    case AppNavigationState::Tab::metronome:
        return "metronome";
    case AppNavigationState::Tab::saved:
        return "saved";
    case AppNavigationState::Tab::grid:
        return "grid";
    case AppNavigationState::Tab::wheel:
        return "wheel";
    case AppNavigationState::Tab::inspector:
        return "inspector";
    case AppNavigationState::Tab::settings:
        return "settings";
    }
    // Reached only for a value outside the enum, which reads as metronome.
    return "metronome";
}

} // namespace tactivo
