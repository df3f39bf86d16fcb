#pragma once

#include <string>

namespace tactivo {

// Where the user is: the description of the last action and the selected tab.
struct AppNavigationState {
    enum class Tab { metronome, saved, grid, wheel, inspector, settings };

    std::string location;
    Tab activeTab = Tab::metronome;

    friend bool operator==(const AppNavigationState&, const AppNavigationState&) = default;
};

std::string describe(AppNavigationState::Tab tab);

} // namespace tactivo
