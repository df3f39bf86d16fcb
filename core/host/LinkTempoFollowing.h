#pragma once

#include <memory>
#include <vector>

namespace tactivo {

class ABLLinkManager;
class SubdivisionManager;
struct ABLLinkManagerListener;

// Keeps a manager's metronome at the tempo of a Link session shared with
// other peers, playing or stopped: on Link's news of the session's tempo or
// of a peer, the manager takes the tempo the session has then (a late notice
// never brings back an older one). Link delivers its news on the main queue.
// Main thread; the listeners go with the object.
class LinkTempoFollowing {
public:
    LinkTempoFollowing(ABLLinkManager& link, std::weak_ptr<SubdivisionManager> manager);
    ~LinkTempoFollowing();
    LinkTempoFollowing(const LinkTempoFollowing&) = delete;
    LinkTempoFollowing& operator=(const LinkTempoFollowing&) = delete;

private:
    ABLLinkManager& link_;
    std::vector<ABLLinkManagerListener> listeners_;
};

} // namespace tactivo
