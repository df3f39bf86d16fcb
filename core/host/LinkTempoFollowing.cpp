/*
 * Keeps a subdivision manager on Link's session tempo; tempo and connection news run one shared
 * action, and the destructor removes exactly these listeners.
 */
#include "core/host/LinkTempoFollowing.h"

#include <utility>

#include "core/engine/SubdivisionManager.h"
#include "core/link/ABLLinkManager.h"

namespace tactivo {

LinkTempoFollowing::LinkTempoFollowing(ABLLinkManager& link, std::weak_ptr<SubdivisionManager> manager) : link_(link)
{
    // Held weakly, so news arriving after the manager is gone does nothing.
    auto take = [manager = std::move(manager)] {
        if (auto strong = manager.lock())
            strong->takeLinkSessionTempo();
    };
    listeners_.push_back(link_.add(ABLLinkManagerListenerType::tempo([take](double, double) { take(); })));
    listeners_.push_back(link_.add(ABLLinkManagerListenerType::connection([take](bool) { take(); })));
}

LinkTempoFollowing::~LinkTempoFollowing()
{
    for (const ABLLinkManagerListener& listener : listeners_)
        link_.remove(listener);
}

} // namespace tactivo
