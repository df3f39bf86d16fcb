#pragma once

#include <vector>

#include "core/midi/QVMidiTrack.h"

namespace tactivo {

// The tracks of a Standard MIDI File, in file order.
class QVMidiSequence {
public:
    std::vector<QVMidiTrack> tracks;
};

} // namespace tactivo
