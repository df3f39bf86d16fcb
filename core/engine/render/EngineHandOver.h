#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/engine/render/EngineProgram.h"
#include "core/engine/render/TripleBuffer.h"
#include "core/model/MetronomeState.h"

namespace tactivo {

class EngineRenderState;
class OfflineMixPool;

// The lock-free meeting point of the main side and the render thread.
//
// Main side -> render: whole programs. The newest one waits in one slot; the
// render thread takes it at the start of its next cycle and gives the one it
// read before back through a list the main side empties and frees, so the
// render thread never frees. A program replaced before the render thread took
// it is freed by the main side at once, its state edits folded into the newer.
//
// Render -> main side: the running state after each cycle, newest wins.
class EngineHandOver {
public:
    struct StateReport {
        MetronomeState state;
        std::uint64_t editSequence = 0; // of the newest edit applied to `state`
        bool valid = false;
    };

    EngineHandOver() = default;
    ~EngineHandOver();
    EngineHandOver(const EngineHandOver&) = delete;
    EngineHandOver& operator=(const EngineHandOver&) = delete;

    // Main side (one thread at a time).
    void publish(std::unique_ptr<EngineProgram> program);
    void freeRetired();
    // The newest report, or null before the render thread made one.
    const StateReport* latestState();

    // Render thread (one at a time). Adopts a waiting program, if any; true
    // when one was adopted. `pool`, when given, finishes what it was handed
    // first: its pieces read the sounds of the program given back.
    bool beginCycle(EngineRenderState& render, OfflineMixPool* pool = nullptr);
    // Reports the running state when it changed since the last report.
    void reportState(EngineRenderState& render);

private:
    std::atomic<EngineProgram*> pending_{nullptr};
    std::atomic<EngineProgram*> retired_{nullptr};
    EngineProgram* current_ = nullptr;  // render thread's
    std::uint64_t appliedSequence_ = 0; // render thread's
    TripleBuffer<StateReport> states_;
};

} // namespace tactivo
