#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/audio/AudioFormat.h"

namespace tactivo {

class ClickEngine;
class SubdivisionManager;

// The metronome as an instrument: no input, one stereo output. Rendering is
// the click engine's; the unit hands its host's render calls to the engine of
// the subdivision manager it is given. Hosting it in a device graph or a
// plug-in is the host's business; the host calls render().
class TactivoAudioUnit {
public:
    static constexpr std::uint32_t defaultMaximumFramesToRender = 2048;

    // The output format is fixed at the global sample rate of this moment.
    TactivoAudioUnit();
    // Fixed at a given rate (a plug-in instance's own).
    explicit TactivoAudioUnit(double sampleRate);

    const platform::AudioFormat& outputFormat() const { return outputFormat_; }

    std::uint32_t maximumFramesToRender() const { return maximumFrames_.load(std::memory_order_relaxed); }
    // At most the engine's scratch length.
    void setMaximumFramesToRender(std::uint32_t frames);

    // Set by the creator before the host renders.
    void setSubdivisionManager(std::shared_ptr<SubdivisionManager> manager);
    std::shared_ptr<SubdivisionManager> subdivisionManager() const { return manager_; }

    // Render thread. `buffers` holds `bufferCount` channel buffers of at least
    // frameCount floats (null entries are skipped). Calls longer than the
    // maximum are rendered in chunks. Takes no lock, allocates nothing.
    void render(double sampleTime, std::uint64_t hostTime, std::uint32_t frameCount, float* const* buffers,
                std::uint32_t bufferCount);

private:
    platform::AudioFormat outputFormat_;
    std::atomic<std::uint32_t> maximumFrames_{defaultMaximumFramesToRender};
    std::shared_ptr<SubdivisionManager> manager_;
    std::atomic<ClickEngine*> engine_{nullptr};
};

} // namespace tactivo
