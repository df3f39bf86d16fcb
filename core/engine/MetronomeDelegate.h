#pragma once

#include "core/engine/MetronomeNotificationEvent.h"

namespace tactivo {

// Receiver of the click engine's events. The engine holds it weakly, so a
// receiver that goes away simply stops getting events.
class MetronomeDelegate {
public:
    virtual ~MetronomeDelegate() = default;

    // Always called on the main queue.
    virtual void notifyOfEvent(const MetronomeNotificationEvent& event) = 0;
};

} // namespace tactivo
