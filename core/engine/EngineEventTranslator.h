#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tactivo {

class EngineEventDelivery;
class EngineRenderState;
class MetronomeEventStorage;

// Small numbers for subdivision identifiers, so the render side can name a
// layer in plain data. The main side hands keys out; the drain side reads
// the names back. A key is never reused.
class SubdivisionKeys {
public:
    // Main side: the key of `subdivisionID`, made when it has none.
    std::uint32_t keyFor(const std::string& subdivisionID);
    // Any thread: the key, absent when none was made.
    std::optional<std::uint32_t> existingKey(const std::string& subdivisionID) const;
    // Any thread: the identifier of `key`, empty when no such key exists.
    std::string subdivisionID(std::uint32_t key) const;

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::string, std::uint32_t> keys_;
    std::vector<std::string> names_;
};

// The drain side of one engine: empties the render side's event and state
// queues and turns what they hold into delegate notifications, inspector
// events and console lines. What only the main side may apply (the tempo the
// render side committed, the furthest sample) comes back as one summary.
//
// Runs on one drain thread at a time (the drain thread, or a test calling by
// hand); never on the render thread.
class EngineEventTranslator {
public:
    struct MainSideUpdate {
        std::optional<float> tempo;
        std::uint64_t tempoGeneration = 0; // of the program the tempo came from
        std::optional<double> furthestSample;
        // Host time at which the last click or beat handed on is due; 0 for none. Stays on the drain side.
        std::uint64_t lastDue = 0;

        bool empty() const { return !tempo && !furthestSample; }
    };

    // All three must outlive the translator.
    EngineEventTranslator(const SubdivisionKeys& keys, const EngineEventDelivery& delivery,
                          MetronomeEventStorage& eventStorage);

    // Delays of clicks and beats count from their cycle's start; the time
    // since that start (by its host time, against `drainTime`) is taken off,
    // so how long events waited to be drained does not make them late.
    MainSideUpdate drain(EngineRenderState& render);
    MainSideUpdate drain(EngineRenderState& render, std::uint64_t drainTime);

    // A cycle start further back than this is from another clock: its
    // events keep their delays.
    static constexpr double maximumCycleAge = 0.25;

private:
    const SubdivisionKeys& keys_;
    const EngineEventDelivery& delivery_;
    MetronomeEventStorage& eventStorage_;
    std::uint64_t cycleHostTime_ = 0; // of the cycle whose events come next
};

} // namespace tactivo
