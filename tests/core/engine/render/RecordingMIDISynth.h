/*
 * Records each call made through MIDISynthInterface as a MIDISynthCall value in a fixed array of
 * slots allocated once in the constructor. Each send method builds its call with a MIDISynthCall
 * factory and hands it to record. record takes the next slot index from an atomic counter, writes
 * the call, and then marks the slot ready. calls() reads the counter and copies slots in index
 * order, stopping at the first slot not yet ready, so a thread reading while another records gets
 * a prefix with no gaps. Calls past capacity only increase a drop counter. The defaulted equality
 * and stream operator let tests compare and print whole call lists.
 */
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

#include "core/engine/render/MIDISynthInterface.h"

namespace tactivo::testing {

// One call made on a MIDISynthInterface. Fields a call does not carry stay 0.
struct MIDISynthCall {
    // The enumerator order must match the names array in operator<<, which is indexed by the
    // enum's value.
    enum class Kind : std::uint8_t { programChange, volume, noteOn, noteOff };

    Kind kind = Kind::noteOn;
    std::uint8_t program = 0;
    std::uint8_t note = 0;
    std::uint8_t channel = 0;
    std::uint8_t velocity = 0;
    std::uint8_t volume = 0;
    // operator== compares this double exactly, so an expected call must compute its delay with the
    // same arithmetic the sender uses.
    double delay = 0.0;

    static MIDISynthCall programChange(std::uint8_t program, std::uint8_t channel)
    {
        // Brace order follows the field declarations: kind, program, note, channel, velocity,
        // volume, delay. Reordering the fields would silently swap values in every factory.
        return {Kind::programChange, program, 0, channel, 0, 0, 0.0};
    }
    static MIDISynthCall volumeChange(std::uint8_t channel, std::uint8_t volume, double delay)
    {
        return {Kind::volume, 0, 0, channel, 0, volume, delay};
    }
    static MIDISynthCall noteOn(std::uint8_t note, std::uint8_t channel, std::uint8_t velocity, double delay)
    {
        return {Kind::noteOn, 0, note, channel, velocity, 0, delay};
    }
    static MIDISynthCall noteOff(std::uint8_t note, std::uint8_t channel, std::uint8_t velocity, double delay)
    {
        return {Kind::noteOff, 0, note, channel, velocity, 0, delay};
    }

    // Compares every field, including ones a kind does not use. Those fields stay 0 in both calls,
    // so they always match.
    friend bool operator==(const MIDISynthCall&, const MIDISynthCall&) = default;

    friend std::ostream& operator<<(std::ostream& out, const MIDISynthCall& call)
    {
        static constexpr const char* names[] = {"programChange", "volume", "noteOn", "noteOff"};
        return out << names[static_cast<int>(call.kind)] << "{program " << int(call.program) << ", note "
                   << int(call.note) << ", channel " << int(call.channel) << ", velocity " << int(call.velocity)
                   << ", volume " << int(call.volume) << ", delay " << call.delay << "}";
    }
};

// A synthesizer that only records what it is asked to play, for tests of the
// scheduled MIDI output. Recording is lock-free and allocation-free (slots are
// made up front), so the render thread may call it while a test thread reads
// `calls()`. Calls beyond the capacity are counted in `droppedCalls()`.
class RecordingMIDISynth final : public MIDISynthInterface {
public:
    explicit RecordingMIDISynth(std::size_t capacity = 4096)
        : capacity_(capacity), slots_(std::make_unique<Slot[]>(capacity))
    { }

    void sendProgramChange(std::uint8_t program, std::uint8_t channel) override
    {
        record(MIDISynthCall::programChange(program, channel));
    }
    void sendVolume(std::uint8_t channel, std::uint8_t volume, double delay) override
    {
        record(MIDISynthCall::volumeChange(channel, volume, delay));
    }
    void sendNoteOn(std::uint8_t note, std::uint8_t channel, std::uint8_t velocity, double delay) override
    {
        record(MIDISynthCall::noteOn(note, channel, velocity, delay));
    }
    void sendNoteOff(std::uint8_t note, std::uint8_t channel, std::uint8_t velocity, double delay) override
    {
        record(MIDISynthCall::noteOff(note, channel, velocity, delay));
    }

    // The calls recorded so far, in call order (the completed prefix when a
    // call is being recorded at this moment).
    std::vector<MIDISynthCall> calls() const
    {
        std::vector<MIDISynthCall> result;
        // This is the number of indices handed out so far. It includes calls that went past
        // capacity and calls whose slot is still being written.
        std::size_t reserved = next_.load(std::memory_order_acquire);
        // next_ keeps growing after the slots run out. For example, with capacity 2 and three
        // calls, next_ is 3 and only 2 slots may be read.
        if (reserved > capacity_) {
            reserved = capacity_;
        }
        result.reserve(reserved);
        for (std::size_t i = 0; i < reserved; ++i) {
            // A later slot can be published before an earlier one finishes. Stopping at the first
            // unready slot keeps the result in reservation order, with nothing skipped.
            if (!slots_[i].ready.load(std::memory_order_acquire)) {
                break;
            }
            result.push_back(slots_[i].call);
        }
        return result;
    }

    // Filters one snapshot from calls(), keeping the call order.
    std::vector<MIDISynthCall> calls(MIDISynthCall::Kind kind) const
    {
        std::vector<MIDISynthCall> result;
        for (const MIDISynthCall& call : calls()) {
            if (call.kind == kind) {
                result.push_back(call);
            }
        }
        return result;
    }

    std::size_t droppedCalls() const { return dropped_.load(std::memory_order_acquire); }

private:
    struct Slot {
        MIDISynthCall call;
        // Only ever goes from false to true. Slots are never reused, so a recorder holds at most
        // capacity calls over its whole life.
        std::atomic<bool> ready{false};
    };

    void record(const MIDISynthCall& call)
    {
        // fetch_add gives each concurrent caller its own index. The order of the indices is the
        // order reported by calls().
        const std::size_t index = next_.fetch_add(1, std::memory_order_acq_rel);
        if (index >= capacity_) {
            // The rejected call has still advanced next_, which is why calls() clamps it.
            dropped_.fetch_add(1, std::memory_order_acq_rel);
            return;
        }
        slots_[index].call = call;
        // The release store comes after the call is written. A reader that sees ready as true
        // through its acquire load also sees the whole call.
        slots_[index].ready.store(true, std::memory_order_release);
    }

    const std::size_t capacity_;
    std::unique_ptr<Slot[]> slots_;
    std::atomic<std::size_t> next_{0};
    std::atomic<std::size_t> dropped_{0};
};

} // namespace tactivo::testing
