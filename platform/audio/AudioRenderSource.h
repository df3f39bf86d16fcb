#pragma once

#include "platform/audio/AudioFormat.h"

#include <cstdint>

namespace tactivo::platform {

// What an audio-unit node plays: the engine side implements it (the click
// engine's render). The graph calls render() on the render thread with the
// engine's sample time and host time of the first frame; it must not lock,
// allocate or do I/O there. The node hands it zeroed, non-interleaved
// buffers of at most maximumFramesToRender() frames.
class AudioRenderSource {
public:
    virtual ~AudioRenderSource() = default;

    virtual AudioFormat outputFormat() const = 0;
    virtual std::uint32_t maximumFramesToRender() const = 0;
    virtual void setMaximumFramesToRender(std::uint32_t frames) = 0;
    virtual void render(double sampleTime, std::uint64_t hostTime, std::uint32_t frames, float* const* buffers,
                        std::uint32_t bufferCount) = 0;
    // Whether render() writes every frame of every buffer itself; the node
    // then hands it the buffers as they are instead of zeroing them.
    virtual bool overwritesBuffers() const { return false; }
    // Drops render state (the unit's reset); main thread, never while rendering.
    virtual void reset() { }
};

} // namespace tactivo::platform
