#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "core/engine/render/EngineRenderState.h"
#include "core/engine/render/MixPlan.h"
#include "core/engine/render/ZeroedArray.h"

namespace tactivo {

// A few threads that carry out the sample work of an offline render's
// pieces while the render thread goes on deciding the next ones. The render
// thread plans each piece's layers in order (every decision is made there,
// in the order the engine always makes them) and hands the piece over; a
// worker then fills the piece's output from the plans, folds the layers in
// order and copies the mix to the other channels. finish() returns once
// every piece handed over is written. A thousand-frame piece holds only a
// few microseconds of mixing, so a render call hands over several pieces
// before it waits, and a piece with little to mix is mixed by the render
// thread at once.
//
// Made when an offline render begins and freed when it ends (it makes
// threads and allocates); a device or plug-in cycle never uses one.
class OfflineMixPool {
public:
    // Threads beyond four gain nothing here.
    static constexpr unsigned mostThreads = 4;
    // Plans, layers and pieces held at once; past any of them the render
    // thread waits for what it handed over (finish()) and goes on. An
    // export's call of 32 cycles of eight layers fits.
    static constexpr std::size_t planCapacity = 8 * EngineRenderState::maxTracks;
    static constexpr std::size_t layerCapacity = 1024;
    static constexpr std::size_t pieceCapacity = 64;
    // Click frames a piece mixes per frame of output before another thread
    // takes it: a light metronome's piece is mixed sooner than its output
    // crosses to another core and back (the default metronome mixes under
    // one, the heavy one about thirty).
    static constexpr std::uint32_t handOverWork = 4;

    // `threads` in all, the render thread included; at least two.
    // `alongside`, if any, is carried out beside the pieces: once with the
    // first piece handed over after each finish(), by whichever thread is
    // free first, and finish() waits for it as for a piece. It must not
    // throw.
    explicit OfflineMixPool(unsigned threads, std::function<void()> alongside = {});
    ~OfflineMixPool();
    OfflineMixPool(const OfflineMixPool&) = delete;
    OfflineMixPool& operator=(const OfflineMixPool&) = delete;

    // The threads a pool should have here: as many as the cores this process
    // may run on, up to mostThreads; 1 (no pool) on one core.
    static unsigned threadsForThisMachine();

    // Render thread, for one piece: begin, then every layer in mix order
    // (a plan from plan() with its frame count, or none for a layer that
    // adds no sound; the fold applies the volume either way), then end.
    // `buffers` as ClickEngine::render takes them, buffers[0] not null;
    // the piece is frames offset ... offset + frames - 1 of each.
    void beginPiece(float* const* buffers, std::uint32_t bufferCount, std::uint32_t offset, std::uint32_t frames,
                    float volume);
    // A plan for the next layer; finish() first when all are taken.
    MixPlan& plan();
    void addLayer(const MixPlan* plan, std::uint32_t layerFrames);
    void endPiece();

    // Render thread: returns once every piece handed over is written,
    // taking pieces itself meanwhile. No lock, no allocation; the workers
    // follow the render thread's floating-point modes.
    void finish();

private:
    struct Layer {
        const MixPlan* plan = nullptr;
        std::uint32_t frames = 0;
    };
    // A piece, or the part of one handed over before a finish() it could
    // not wait for.
    struct Piece {
        float* const* buffers = nullptr;
        std::uint32_t bufferCount = 0;
        std::uint32_t offset = 0;
        std::uint32_t frames = 0;
        float volume = 1.0f;
        std::size_t firstLayer = 0;
        std::size_t layerCount = 0;
        bool first = true;      // fills the output with silence first
        bool last = true;       // copies the mix to the other channels
        bool alongside = false; // no piece: the work carried out beside them
    };
    struct alignas(64) Scratch {
        std::array<float, EngineRenderState::scratchFrames> frames;
    };

    void handOver(bool last);
    void mixPiece(const Piece& piece, float* scratch) const;
    // Takes and mixes one piece handed over; false when none is left, with
    // the count of pieces handed over it saw in `handedOver`.
    bool mixOne(float* scratch, std::uint32_t& handedOver);
    void work(std::size_t thread);

    ZeroedArray<MixPlan> plans_;
    std::unique_ptr<Layer[]> layers_;
    std::array<Piece, pieceCapacity> pieces_{};
    std::unique_ptr<Scratch[]> scratch_; // one a thread
    std::function<void()> alongside_;
    // The render thread's: what is in use since the last finish(), and the piece being planned.
    std::size_t plansUsed_ = 0;
    std::size_t layersUsed_ = 0;
    std::size_t piecesUsed_ = 0;
    Piece open_;
    std::uint64_t openWork_ = 0; // click frames the open piece's plans write

    // Pieces handed over, taken and written, counted from the start (they
    // wrap after four billion pieces; only differences are compared). Each
    // on a cache line of its own.
    alignas(64) std::atomic<std::uint32_t> handedOver_{0};
    std::atomic<std::uint32_t> floatingPointModes_{0};
    std::atomic<bool> stopping_{false};
    // Moves on with every hand-over and at the end: a worker with nothing to
    // do sleeps on it.
    std::atomic<std::uint32_t> signal_{0};
    alignas(64) std::atomic<std::uint32_t> taken_{0};
    alignas(64) std::atomic<std::uint32_t> written_{0};
    alignas(64) unsigned threads_;
    std::vector<std::thread> workers_;
};

} // namespace tactivo
