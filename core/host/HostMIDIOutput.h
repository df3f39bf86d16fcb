#pragma once

#include "core/engine/render/MIDISynthInterface.h"

namespace tactivo {

// Where a plug-in's MIDI layers play inside a host: the host's own MIDI
// output (the plug-in opens no MIDI port of its own). The note operations
// are the render thread's, as for every synthesizer; program changes come
// from the main side.
class HostMIDIOutput : public MIDISynthInterface {
public:
    // Main side: every sounding note ends at the host's next cycle.
    virtual void allNotesOff() = 0;
};

} // namespace tactivo
