#pragma once

#include "platform/foundation/Published.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace tactivo {

// The tour's pages, in the order they are shown.
enum class WalkthroughScreenType {
    welcome,
    features,
    sliders,
    controls,
    addSubdivision,
    subdivisionOptions,
    sequencer,
    moreFeatures,
};

// Every page once, in tour order; made once for the life of the process.
const std::vector<WalkthroughScreenType>& allWalkthroughScreens();
std::string_view walkthroughScreenName(WalkthroughScreenType type);

// The page being shown and the direction the next page change slides in.
// Only next() and previous() move the index, one page at a time and never
// past either end.
class WalkthroughViewModel {
public:
    // forward: the new page comes in from the trailing edge and the old one
    // leaves to the leading edge; backward is the reverse.
    enum class Transition { forward, backward };

    platform::Published<Transition> transitionType{Transition::forward};
    platform::Published<std::int64_t> screenIndex{0};

    // The direction is stored before the index changes, so whoever follows
    // the index slides the right way. The index is not checked.
    void goTo(std::int64_t index);
    void next();
    void previous();

    WalkthroughScreenType currentScreen() const;
};

} // namespace tactivo
