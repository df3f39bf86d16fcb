#pragma once

#include <cstddef>
#include <memory>

#include "core/link/ABLLink.h"

namespace tactivo {

// What the Link settings page shows and changes: the user's two switches and
// the session's peers. The program's Qt page and the plug-in's "Link" tab
// draw it; this side holds no widgets. Main thread.
class ABLLinkSettingsViewController {
public:
    static std::shared_ptr<ABLLinkSettingsViewController> instance(ABLLinkRef link);

    explicit ABLLinkSettingsViewController(ABLLinkRef link) : link_(link) { }

    bool isEnabled() const { return ABLLinkIsEnabled(link_); }
    void setEnabled(bool enabled) { ABLLinkSetEnabled(link_, enabled); }
    bool isStartStopSyncEnabled() const { return ABLLinkIsStartStopSyncEnabled(link_); }
    void setStartStopSyncEnabled(bool enabled) { ABLLinkSetStartStopSyncEnabled(link_, enabled); }
    bool isConnected() const { return ABLLinkIsConnected(link_); }
    std::size_t peerCount() const { return ABLLinkGetPeerCount(link_); }

private:
    ABLLinkRef link_;
};

} // namespace tactivo
