#pragma once

#include <string>

#include "core/engine/MetronomeNotificationEvent.h"
#include "core/model/MetronomeState.h"
#include "platform/foundation/NotificationCenter.h"

namespace tactivo {

// The engine's per-click news for the animated screens, posted on the default
// notification centre without going through the store's state. The post
// helpers put each user-information value in with its one type, so observers
// can read it with Notification::value<T>: "metronomeState" a MetronomeState,
// "subdivisionID" a std::string, "delay" a double (seconds), "event" the whole
// MetronomeNotificationEvent.
struct EngineNotifications {
    static constexpr const char* beatChanged = "com.quorbel.Tactivo.beatChanged";
    static constexpr const char* subdivisionHighlight = "com.quorbel.Tactivo.subdivisionHighlight";
    static constexpr const char* subdivisionPassed = "com.quorbel.Tactivo.subdivisionPassed";
    static constexpr const char* metronomeEnding = "com.quorbel.Tactivo.metronomeEnding";

    static constexpr const char* metronomeStateKey = "metronomeState";
    static constexpr const char* subdivisionIDKey = "subdivisionID";
    static constexpr const char* delayKey = "delay";
    static constexpr const char* eventKey = "event";

    static void postBeatChanged(platform::NotificationCenter& center, const MetronomeState& metronomeState);
    static void postSubdivisionHighlight(platform::NotificationCenter& center, const std::string& subdivisionID,
                                         double delay);
    // `event` is the engine's subdivisionPassed event, carried whole.
    static void postSubdivisionPassed(platform::NotificationCenter& center, const MetronomeNotificationEvent& event);
    static void postMetronomeEnding(platform::NotificationCenter& center);
};

} // namespace tactivo
