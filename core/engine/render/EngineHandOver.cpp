/*
 * Moves engine programs from the main side to the render thread through one atomic slot, gives
 * spent ones back through an intrusive atomic list, and returns the render thread's running state
 * through a triple buffer. The render thread only exchanges pointers and never deletes; the main
 * side frees both replaced and given-back programs. A program still waiting when a newer one is
 * published is merged into it, its edits first.
 */
#include "core/engine/render/EngineHandOver.h"

#include "core/engine/render/EngineRenderState.h"
#include "core/engine/render/OfflineMixPool.h"

namespace tactivo {

namespace {

void freeList(EngineProgram* program)
{
    while (program) {
        EngineProgram* next = program->retiredNext;
        delete program;
        program = next;
    }
}

} // namespace

EngineHandOver::~EngineHandOver()
{
    // Frees every place a program can be: waiting, given back, and the one the render thread was
    // reading.
    delete pending_.exchange(nullptr, std::memory_order_acquire);
    freeList(retired_.exchange(nullptr, std::memory_order_acquire));
    delete current_;
}

void EngineHandOver::publish(std::unique_ptr<EngineProgram> program)
{
    // Folding keeps the unread edits in order: an unread isPlaying=true followed by a new
    // resetState leaves only the reset. The newer tempo wins; the older survives only when the
    // newer has none.
    if (EngineProgram* unread = pending_.exchange(nullptr, std::memory_order_acq_rel)) {
        EngineStateEdit folded = std::move(unread->edit);
        folded.then(program->edit);
        program->edit = std::move(folded);
        if (!program->tempoEdit)
            program->tempoEdit = unread->tempoEdit;
        delete unread;
    }
    // Release pairs with the render thread's acquiring exchange, so the program's contents are
    // visible once the pointer is.
    pending_.store(program.release(), std::memory_order_release);
    freeRetired();
}

void EngineHandOver::freeRetired()
{
    freeList(retired_.exchange(nullptr, std::memory_order_acquire));
}

const EngineHandOver::StateReport* EngineHandOver::latestState()
{
    states_.update();
    const StateReport& report = states_.read();
    return report.valid ? &report : nullptr;
}

bool EngineHandOver::beginCycle(EngineRenderState& render, OfflineMixPool* pool)
{
    EngineProgram* next = pending_.exchange(nullptr, std::memory_order_acq_rel);
    if (!next)
        return false;
    if (pool)
        pool->finish();
    render.adopt(next);
    appliedSequence_ = next->editSequence;
    if (EngineProgram* old = current_) {
        EngineProgram* head = retired_.load(std::memory_order_relaxed);
        // Pushes onto the retired list with a compare-exchange loop; the link lives in the
        // program, so nothing allocates.
        do {
            old->retiredNext = head;
        } while (!retired_.compare_exchange_weak(head, old, std::memory_order_release, std::memory_order_relaxed));
    }
    current_ = next;
    return true;
}

void EngineHandOver::reportState(EngineRenderState& render)
{
    // The edit sequence sent with the state tells the main side which of its edits that state
    // already includes.
    if (!render.stateChanged)
        return;
    render.stateChanged = false;
    StateReport& report = states_.writeSlot();
    report.state = render.state;
    report.editSequence = appliedSequence_;
    report.valid = true;
    states_.publish();
}

} // namespace tactivo
