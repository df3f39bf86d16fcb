#pragma once

#include "app/effects/WatchSession.h"

namespace tactivo {

class Metronome;
class WatchSessionManager;

// The seven entries the watch shows: "startStop", "tempo", "timeSignature",
// "downbeatEvery", "repeatBars", "audibleBars", "inaudibleBars".
WatchMessageDictionary watchMessage(const Metronome& metronome, bool isPlaying);

// One action per known key whose value is a number that is exactly an
// integer, in the message's own order, through the manager's dispatch.
// Unknown keys and other values are skipped one by one.
void handleWatchMessage(const WatchMessageDictionary& message, const WatchSessionManager& manager);

} // namespace tactivo
