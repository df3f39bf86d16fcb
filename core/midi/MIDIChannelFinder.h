#pragma once

namespace tactivo {

class Subdivision;
class SubdivisionManager;

// Gives a new layer the lowest MIDI channel no layer of the manager's current
// metronome uses (the layer itself counts when it is already part of it);
// prints "No unused" and leaves the channel when all sixteen are taken.
void attemptToFindUnusedMIDIChannel(Subdivision& subdivision, SubdivisionManager& subdivisionManager);

} // namespace tactivo
