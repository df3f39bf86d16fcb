/*
 * Posts the four engine notifications on the given centre, each user-information entry under its
 * header key with the argument's own type. metronomeEnding carries no user information.
 */
#include "app/store/EngineNotifications.h"

namespace tactivo {

void EngineNotifications::postBeatChanged(platform::NotificationCenter& center, const MetronomeState& metronomeState)
{
    center.post(beatChanged, {{metronomeStateKey, metronomeState}});
}

void EngineNotifications::postSubdivisionHighlight(platform::NotificationCenter& center,
                                                   const std::string& subdivisionID, double delay)
{
    // delay goes in as a double, so observers read it as double.
    center.post(subdivisionHighlight, {{subdivisionIDKey, subdivisionID}, {delayKey, delay}});
}

void EngineNotifications::postSubdivisionPassed(platform::NotificationCenter& center,
                                                const MetronomeNotificationEvent& event)
{
    center.post(subdivisionPassed, {{eventKey, event}});
}

void EngineNotifications::postMetronomeEnding(platform::NotificationCenter& center)
{
    center.post(metronomeEnding);
}

} // namespace tactivo
