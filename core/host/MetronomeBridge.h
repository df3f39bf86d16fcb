#pragma once

#include <cstdint>

#include "core/host/MetronomeInputType.h"

namespace tactivo {

class SubdivisionManager;
class MIDIBridge;

// The one door through which a host (the program, the plug-in) drives the click
// engine; each host's bridge owns the engine objects it plays through. Main thread.
class MetronomeBridge {
public:
    virtual ~MetronomeBridge() = default;

    virtual SubdivisionManager& subdivisionManager() = 0;
    virtual MIDIBridge& midiBridge() = 0;
    virtual void start(MetronomeInputType inputType, bool mixWithOthers, std::int64_t audioInputLatency,
                       std::int64_t midiInputLatency) = 0;
    virtual void stop() = 0;
    // Frames per second the engine runs at.
    virtual double getSampleRate() = 0;
};

} // namespace tactivo
