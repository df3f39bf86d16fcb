#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

#include "core/host/HostMIDIOutput.h"

namespace tactivo::lv2 {

// The host's MIDI output as the engine's external synthesizer: the notes the
// engine sends during one run() are kept with the frame they fall on, then
// written in frame order to the atom output port as midi:MidiEvent.
// Everything but allNotesOff() and sendProgramChange() is the render
// thread's; fixed storage, no lock, no allocation.
class AtomMIDIOutput final : public HostMIDIOutput {
public:
    // Events one run() can carry; later ones in the same run are dropped.
    static constexpr std::size_t capacity = 512;

    struct Event {
        std::uint32_t frame = 0;
        std::uint8_t bytes[3] = {0, 0, 0};
        // 2 for a program change.
        std::uint8_t size = 3;
    };

    AtomMIDIOutput(double sampleRate, LV2_URID midiEvent, LV2_URID sequence);

    // Render thread: a new run() of `frames` frames.
    void beginRun(std::uint32_t frames);
    // Render thread: the engine renders frames [offset, offset + frames) of
    // the run next; delays count from its first frame.
    void beginPiece(std::uint32_t offset) { pieceOffset_ = offset; }
    // Render thread: the run's events, in frame order (equal frames keep
    // their sending order). Valid until the next beginRun().
    const Event* events() const { return events_.data(); }
    std::size_t eventCount() const { return count_; }
    // Render thread: writes the run's events into the host's sequence, whose
    // atom size the host set to its capacity in bytes; what does not fit is
    // dropped. A null port is left alone.
    void writeTo(LV2_Atom_Sequence* port);

    // ---- MIDISynthInterface (render thread) ----
    // Main side: the channel's program at the start of the next run; a newer
    // program for the channel before then replaces it.
    void sendProgramChange(std::uint8_t program, std::uint8_t channel) override;
    void sendVolume(std::uint8_t channel, std::uint8_t volume, double delay) override;
    void sendNoteOn(std::uint8_t note, std::uint8_t channel, std::uint8_t velocity, double delay) override;
    void sendNoteOff(std::uint8_t note, std::uint8_t channel, std::uint8_t velocity, double delay) override;

    // Main side: All Notes Off on every channel at the start of the next run.
    void allNotesOff() override { allNotesOffPending_.store(true, std::memory_order_release); }

private:
    void add(double delay, std::uint8_t status, std::uint8_t data1, std::uint8_t data2);
    void addAt(std::uint32_t frame, std::uint8_t status, std::uint8_t data1, std::uint8_t data2, std::uint8_t size = 3);

    double sampleRate_;
    LV2_URID midiEvent_;
    LV2_URID sequence_;
    std::uint32_t runFrames_ = 0;
    std::uint32_t pieceOffset_ = 0;
    std::size_t count_ = 0;
    std::array<Event, capacity> events_{};
    std::atomic<bool> allNotesOffPending_{false};
    // Per channel, the program waiting for the next run; -1 for none.
    std::array<std::atomic<std::int16_t>, 16> pendingPrograms_;
};

} // namespace tactivo::lv2
