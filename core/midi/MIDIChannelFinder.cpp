/*
 * Marks each channel the current metronome's subdivisions use in a 16-bit set, then assigns the
 * first unmarked channel from 0 upward.
 */
#include "core/midi/MIDIChannelFinder.h"

#include <bitset>

#include "core/engine/SubdivisionManager.h"
#include "platform/foundation/Console.h"

namespace tactivo {

void attemptToFindUnusedMIDIChannel(Subdivision& subdivision, SubdivisionManager& subdivisionManager)
{
    std::bitset<16> used;
    for (const Subdivision& other : subdivisionManager.currentMetronome.get().subdivisions)
        if (other.midiProperties.midiChannel < 16)
            used.set(other.midiProperties.midiChannel);
    for (std::uint8_t channel = 0; channel < 16; ++channel) {
        if (!used.test(channel)) {
            platform::Console::print("Setting channel", channel);
            subdivision.midiProperties.midiChannel = channel;
            // Stops at the first free channel; the scan only reaches the message when all are
            // taken.
            return;
        }
    }
    platform::Console::printLine("No unused");
}

} // namespace tactivo
