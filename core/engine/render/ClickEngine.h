#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "core/engine/render/EngineRenderState.h"

namespace tactivo {

class EngineHandOver;
class OfflineMixPool;

// The render side of one metronome instance: the running state and tables,
// the reading end of the hand-over from the main side, and the sample rate
// the instance renders at, fixed when it is made (a device graph, an export
// and each plug-in instance may run at their own rate in one process).
//
// A host (device callback, export thread, plug-in run()) calls render() from
// one thread at a time; it takes no lock, allocates nothing and does no I/O.
class ClickEngine {
public:
    static constexpr std::uint32_t defaultMaximumFrames = 2048;

    // `handOver` must outlive the engine. Main side.
    ClickEngine(EngineHandOver& handOver, double sampleRate);
    ~ClickEngine();
    ClickEngine(const ClickEngine&) = delete;
    ClickEngine& operator=(const ClickEngine&) = delete;

    double sampleRate() const { return render_->sampleRate; }
    // Main side, while nothing renders and nothing drains: renders at
    // `sampleRate` from now on. Positions counted at the old rate mean nothing
    // at the new one, so the running state starts afresh; the tempo and the
    // random source carry over. The fresh state plays nothing until it adopts
    // the next program published.
    void setSampleRate(double sampleRate);

    // Frames rendered in one piece; longer calls are rendered in pieces of
    // this size. At most EngineRenderState::scratchFrames. Any thread.
    std::uint32_t maximumFrames() const { return maximumFrames_.load(std::memory_order_relaxed); }
    void setMaximumFrames(std::uint32_t frames);

    // Render thread. `buffers` holds `bufferCount` channel buffers of at least
    // `frames` floats (null entries are skipped); every channel gets the same
    // mono click mix. `sampleTime` and `hostTime` are those of the first frame.
    void render(double sampleTime, std::uint64_t hostTime, std::uint32_t frames, float* const* buffers,
                std::uint32_t bufferCount);

    // Around an offline render, on its thread, and never while a device or
    // plug-in renders the engine: from begin to end each piece's layers are
    // planned on the render thread and their samples written by a pool of
    // `threads` threads in all (0: what suits this machine; 1: no pool), a
    // call's pieces side by side; render() returns once they are written.
    // The samples are the same either way. Makes and ends threads, so never
    // in a render call. `alongside`, if any, is carried out by the pool
    // beside the pieces, once in each call that hands some to it (twice in
    // one whose plans overflow the pool's tables), on whichever of its
    // threads is free first: an export writes the block before meanwhile.
    // The call returns after it as well. It must not throw, nor touch the
    // call's buffers; without a pool it is never called.
    void beginOfflineMixing(unsigned threads = 0, std::function<void()> alongside = {});
    void endOfflineMixing();

    // One scheduler cycle and no audio, for offline use (an export's note
    // tables); never while a render thread plays.
    void scheduleClicks(std::uint32_t frames, double sampleTime);

    // The render-owned state. Render thread, or any thread while nothing renders.
    EngineRenderState& renderState() { return *render_; }

private:
    // `pool`: the offline pool the piece's sample work goes to, or none.
    void renderPiece(double sampleTime, std::uint64_t hostTime, std::uint32_t frames, float* const* buffers,
                     std::uint32_t bufferCount, std::uint32_t offset, OfflineMixPool* pool);

    EngineHandOver& handOver_;
    std::unique_ptr<EngineRenderState> render_;
    std::atomic<std::uint32_t> maximumFrames_{defaultMaximumFrames};
    std::unique_ptr<OfflineMixPool> offlinePool_;
};

} // namespace tactivo
