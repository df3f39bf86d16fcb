/*
 * Empties the render side's event queue on the drain thread. Each record becomes a delegate
 * notification, an inspector event, or a field of the main-side update. SubdivisionKeys maps
 * subdivision IDs to small integers, so render records carry numbers and this side turns them back
 * into IDs. Delays were measured at the start of a render cycle, so each one is shortened by the
 * time that cycle's host time is behind the drain time. The update's lastDue records the latest
 * moment any delay-carrying event handed on in this pass is due.
 */
#include "core/engine/EngineEventTranslator.h"

#include <variant>

#include "core/engine/EngineEventDelivery.h"
#include "core/engine/render/EngineRenderState.h"
#include "core/engine/inspector/MetronomeEventStorage.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/HostTime.h"

#include <algorithm>
#include <cmath>

namespace tactivo {

namespace {

// Merges the lambdas below into one visitor for std::visit.
template <typename... Cases> struct Overloaded : Cases... {
    using Cases::operator()...;
};
// clang 14 does not deduce aggregate template arguments on its own.
template <typename... Cases> Overloaded(Cases...) -> Overloaded<Cases...>;

} // namespace

// Keys go out in order of first request: the first ID gets 0, the next 1, and a repeated ID gets
// its existing key. names_[key] maps each key back to its ID.
std::uint32_t SubdivisionKeys::keyFor(const std::string& subdivisionID)
{
    std::lock_guard lock(mutex_);
    auto found = keys_.find(subdivisionID);
    if (found != keys_.end())
        return found->second;
    const auto key = static_cast<std::uint32_t>(names_.size());
    keys_.emplace(subdivisionID, key);
    names_.push_back(subdivisionID);
    return key;
}

std::optional<std::uint32_t> SubdivisionKeys::existingKey(const std::string& subdivisionID) const
{
    std::lock_guard lock(mutex_);
    auto found = keys_.find(subdivisionID);
    if (found == keys_.end())
        return std::nullopt;
    return found->second;
}

std::string SubdivisionKeys::subdivisionID(std::uint32_t key) const
{
    std::lock_guard lock(mutex_);
    // An unknown key gives an empty ID.
    return key < names_.size() ? names_[key] : std::string();
}

EngineEventTranslator::EngineEventTranslator(const SubdivisionKeys& keys, const EngineEventDelivery& delivery,
                                             MetronomeEventStorage& eventStorage)
    : keys_(keys), delivery_(delivery), eventStorage_(eventStorage)
{ }

EngineEventTranslator::MainSideUpdate EngineEventTranslator::drain(EngineRenderState& render)
{
    return drain(render, platform::HostTime::now());
}

EngineEventTranslator::MainSideUpdate EngineEventTranslator::drain(EngineRenderState& render, std::uint64_t drainTime)
{
    using Notification = MetronomeNotificationEvent;
    const auto cycleAge = [&] {
        // Age is 0 when no cycle start has been seen yet or the drain time is not after it. The
        // nanosecond difference is divided by 1e9 into seconds. Ages above maximumCycleAge count
        // as 0.
        if (cycleHostTime_ == 0 || drainTime <= cycleHostTime_)
            return 0.0;
        const double age = static_cast<double>(drainTime - cycleHostTime_) / 1e9;
        return age <= maximumCycleAge ? age : 0.0;
    };
    double age = cycleAge();
    MainSideUpdate update;
    const auto due = [&](double delay) {
        // A delay of 0.3 s with age 0.1 s leaves 0.2 s; 0.05 s with the same age becomes 0. A
        // delay that is not positive passes through unchanged.
        const double wait = delay > 0.0 ? std::max(0.0, delay - age) : delay;
        // The drain looks no further than its longest quiet anyway; an
        // absurd record's delay would not fit the clock.
        constexpr double furthest = 3600.0;
        // Each delay-carrying event pushes lastDue to at least its due time. For example, a 0.2 s
        // wait pushes it to at least drainTime + 200000000, and an event due now pushes it to at
        // least drainTime.
        if (wait > 0.0 && std::isfinite(wait))
            update.lastDue =
                std::max(update.lastDue, drainTime + static_cast<std::uint64_t>(std::min(wait, furthest) * 1e9));
        else
            update.lastDue = std::max(update.lastDue, drainTime);
        return wait;
    };
    EngineEvent event;
    // Records are handled in pushed order, so a cycle start updates the age only for the records
    // after it.
    while (render.events.pop(event)) {
        std::visit(Overloaded{
                       [&](const EngineEvent::CycleStart& cycle) {
                           cycleHostTime_ = cycle.hostTime;
                           age = cycleAge();
                       },
                       [&](const EngineEvent::BeatChanged& beat) {
                           MetronomeState state;
                           // Each beat record takes the next entry from the states queue, so both
                           // queues must be pushed in the same order. With no state waiting,
                           // nothing is delivered.
                           if (render.states.pop(state))
                               delivery_.deliver(Notification::beatChanged(state), due(beat.delay));
                       },
                       [&](const EngineEvent::HighlightSubdivision& click) {
                           delivery_.deliver(
                               Notification::highlightSubdivision(keys_.subdivisionID(click.key), due(click.delay)));
                       },
                       [&](const EngineEvent::SubdivisionPassed& click) {
                           delivery_.deliver(Notification::subdivisionPassed(keys_.subdivisionID(click.key),
                                                                             due(click.delay), click.step));
                       },
                       [&](const EngineEvent::CountoffBeat& beat) {
                           delivery_.deliver(Notification::countoffBeat(beat.measure, beat.beat, due(beat.delay)));
                       },
                       [&](const EngineEvent::EndCountoff& end) {
                           delivery_.deliver(Notification::endCountoff(due(end.delay)));
                       },
                       [&](const EngineEvent::MetronomeTimerIncremented& timer) {
                           // Timer events carry no delay and do not go through due, so they never
                           // move lastDue.
                           delivery_.deliver(Notification::metronomeTimerIncremented(timer.elapsedSeconds));
                       },
                       [&](const EngineEvent::MetronomeTimerEnded&) {
                           delivery_.deliver(Notification::metronomeTimerEnded());
                       },
                       [&](const EngineEvent::InspectorBeat& beat) {
                           eventStorage_.addMetronomeEvent(
                               MetronomeEvent(MetronomeEventType::beat(beat.numberInMeasure, beat.numberInSegment,
                                                                       beat.measureNumber, beat.isCountoff),
                                              beat.position, beat.length));
                       },
                       [&](const EngineEvent::InspectorSubdivision& click) {
                           eventStorage_.addMetronomeEvent(
                               MetronomeEvent(MetronomeEventType::subdivision(keys_.subdivisionID(click.key),
                                                                              click.index, click.total, click.color),
                                              click.position, click.length));
                       },
                       [&](const EngineEvent::TempoCommitted& committed) {
                           // A later tempo record in the same drain overwrites an earlier one.
                           update.tempo = committed.bpm;
                           update.tempoGeneration = committed.bpmGeneration;
                       },
                       [&](const EngineEvent::FurthestSample& sample) { update.furthestSample = sample.position; },
                       [&](const EngineEvent::FirstOutputTimestamp& first) {
                           // This record is only printed; it changes nothing in the update.
                           platform::Console::print("First output timestamp:", first.sampleTime, first.hostTime);
                       },
                   },
                   event.payload());
    }
    return update;
}

} // namespace tactivo
