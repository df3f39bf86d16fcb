/*
 * Holds the tour's page order and the view model that walks it: next() and previous() check bounds
 * against the page list and pass a neighbouring index to goTo(), which publishes the slide
 * direction before the index, and currentScreen() maps the index back to a page.
 */
#include "app/editors/walkthrough/WalkthroughViewModel.h"

namespace tactivo {

const std::vector<WalkthroughScreenType>& allWalkthroughScreens()
{
    using Type = WalkthroughScreenType;
    // Positions in this list are the values screenIndex holds, so reordering it changes which page
    // each index shows.
    static const std::vector<Type> screens{Type::welcome,   Type::features,       Type::sliders,
                                           Type::controls,  Type::addSubdivision, Type::subdivisionOptions,
                                           Type::sequencer, Type::moreFeatures};
    return screens;
}

std::string_view walkthroughScreenName(WalkthroughScreenType type)
{
    switch (type) {
    case WalkthroughScreenType::welcome:
        return "welcome";
    case WalkthroughScreenType::features:
        return "features";
    case WalkthroughScreenType::sliders:
        return "sliders";
    case WalkthroughScreenType::controls:
        return "controls";
    case WalkthroughScreenType::addSubdivision:
        return "addSubdivision";
    case WalkthroughScreenType::subdivisionOptions:
        return "subdivisionOptions";
    case WalkthroughScreenType::sequencer:
        return "sequencer";
    case WalkthroughScreenType::moreFeatures:
        return "moreFeatures";
    }
    return "";
}

void WalkthroughViewModel::goTo(std::int64_t index)
{
    const std::int64_t current = screenIndex.get();
    // Equal indices count as backward: goTo(2) while on 2 sets backward, while going from 3 to 5
    // sets forward.
    transitionType.set(current < index ? Transition::forward : Transition::backward);
    screenIndex.set(index);
}

void WalkthroughViewModel::next()
{
    const std::int64_t index = screenIndex.get();
    // With eight pages, index 7 stops here because 7 + 1 >= 8, so the last page stays put.
    if (index + 1 >= static_cast<std::int64_t>(allWalkthroughScreens().size()))
        return;
    goTo(index + 1);
}

void WalkthroughViewModel::previous()
{
    const std::int64_t index = screenIndex.get();
    if (index <= 0)
        return;
    goTo(index - 1);
}

WalkthroughScreenType WalkthroughViewModel::currentScreen() const
{
    // Only next() and previous() move the index, both within bounds.
    return allWalkthroughScreens().at(static_cast<std::size_t>(screenIndex.get()));
}

} // namespace tactivo
