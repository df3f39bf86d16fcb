#include "auext/lv2/AtomMIDIOutput.h"

#include <algorithm>
#include <cmath>

#include <lv2/atom/util.h>

namespace tactivo::lv2 {

AtomMIDIOutput::AtomMIDIOutput(double sampleRate, LV2_URID midiEvent, LV2_URID sequence)
    : sampleRate_(sampleRate), midiEvent_(midiEvent), sequence_(sequence)
{
    for (auto& program : pendingPrograms_)
        program.store(-1, std::memory_order_relaxed);
}

void AtomMIDIOutput::beginRun(std::uint32_t frames)
{
    runFrames_ = frames;
    pieceOffset_ = 0;
    count_ = 0;
    if (frames > 0 && allNotesOffPending_.exchange(false, std::memory_order_acq_rel)) {
        for (std::uint8_t channel = 0; channel < 16; ++channel)
            addAt(0, static_cast<std::uint8_t>(0xB0 | channel), 123, 0);
    }
    if (frames == 0)
        return;
    for (std::uint8_t channel = 0; channel < 16; ++channel) {
        const std::int16_t program = pendingPrograms_[channel].exchange(-1, std::memory_order_acq_rel);
        if (program >= 0)
            addAt(0, static_cast<std::uint8_t>(0xC0 | channel), static_cast<std::uint8_t>(program), 0, 2);
    }
}

void AtomMIDIOutput::sendProgramChange(std::uint8_t program, std::uint8_t channel)
{
    if (channel < 16 && program < 128)
        pendingPrograms_[channel].store(program, std::memory_order_release);
}

void AtomMIDIOutput::sendVolume(std::uint8_t channel, std::uint8_t volume, double delay)
{
    add(delay, static_cast<std::uint8_t>(0xB0 | (channel & 0x0F)), 7, volume & 0x7F);
}

void AtomMIDIOutput::sendNoteOn(std::uint8_t note, std::uint8_t channel, std::uint8_t velocity, double delay)
{
    add(delay, static_cast<std::uint8_t>(0x90 | (channel & 0x0F)), note & 0x7F, velocity & 0x7F);
}

void AtomMIDIOutput::sendNoteOff(std::uint8_t note, std::uint8_t channel, std::uint8_t velocity, double delay)
{
    add(delay, static_cast<std::uint8_t>(0x80 | (channel & 0x0F)), note & 0x7F, velocity & 0x7F);
}

void AtomMIDIOutput::add(double delay, std::uint8_t status, std::uint8_t data1, std::uint8_t data2)
{
    // The engine places a note at a fractional position; it goes out on the
    // frame its audio click would start on (the whole frame at or before
    // it). A delay outside the piece's run (latency, a position the previous
    // cycle already covered) is held to its edges: the host takes frames of
    // this run only.
    const double frames = std::floor(delay * sampleRate_ + 1e-6);
    double frame = static_cast<double>(pieceOffset_) + (std::isfinite(frames) ? frames : 0.0);
    frame =
        std::clamp(frame, static_cast<double>(pieceOffset_), static_cast<double>(runFrames_ > 0 ? runFrames_ - 1 : 0));
    addAt(static_cast<std::uint32_t>(frame), status, data1, data2);
}

void AtomMIDIOutput::addAt(std::uint32_t frame, std::uint8_t status, std::uint8_t data1, std::uint8_t data2,
                           std::uint8_t size)
{
    if (count_ == capacity || runFrames_ == 0)
        return;
    // Kept sorted as it goes (few events a run): after every event of an
    // equal or earlier frame.
    std::size_t at = count_;
    while (at > 0 && events_[at - 1].frame > frame) {
        events_[at] = events_[at - 1];
        --at;
    }
    events_[at] = Event{frame, {status, data1, data2}, size};
    ++count_;
}

void AtomMIDIOutput::writeTo(LV2_Atom_Sequence* port)
{
    if (!port)
        return;
    const std::uint32_t capacityBytes = port->atom.size;
    port->atom.type = sequence_;
    port->atom.size = sizeof(LV2_Atom_Sequence_Body);
    port->body.unit = 0;
    port->body.pad = 0;
    struct {
        LV2_Atom_Event event;
        std::uint8_t message[3];
    } midi{};
    for (std::size_t i = 0; i < count_; ++i) {
        midi.event.time.frames = events_[i].frame;
        midi.event.body.type = midiEvent_;
        midi.event.body.size = events_[i].size;
        std::copy(events_[i].bytes, events_[i].bytes + 3, midi.message);
        if (!lv2_atom_sequence_append_event(port, capacityBytes, &midi.event))
            break;
    }
}

} // namespace tactivo::lv2
