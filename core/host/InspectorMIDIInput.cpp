/*
 * Turns incoming MIDI note-on messages into MIDIInputEvents for the subdivision manager's event
 * storage, placed on the output's sample timeline by host-time distance from the output's start,
 * minus the configured MIDI input latency; admit caps how many are stored in each window.
 */
#include "core/host/InspectorMIDIInput.h"

#include "core/engine/GlobalSampleRate.h"
#include "core/engine/SubdivisionManager.h"
#include "platform/foundation/HostTime.h"

namespace tactivo {

InspectorMIDIInput::InspectorMIDIInput(std::shared_ptr<SubdivisionManager> subdivisionManager,
                                       std::int64_t midiInputLatency)
    : manager_(std::move(subdivisionManager)), latency_(midiInputLatency)
{ }

bool InspectorMIDIInput::admit(std::uint64_t timeStamp) const
{
    constexpr std::uint64_t second = 1'000'000'000;
    const std::uint64_t start = secondStart_.load(std::memory_order_relaxed);
    // A new window opens when none is counted yet, when the timestamp runs backward, or when the
    // window has elapsed; the event then counts as its first. The window is 1'000'000'000 units of
    // the raw timestamp.
    if (inSecond_.load(std::memory_order_relaxed) == 0 || timeStamp < start || timeStamp - start >= second) {
        secondStart_.store(timeStamp, std::memory_order_relaxed);
        inSecond_.store(1, std::memory_order_relaxed);
        return true;
    }
    const std::uint32_t count = inSecond_.load(std::memory_order_relaxed);
    if (count >= maximumEventsPerSecond)
        return false;
    inSecond_.store(count + 1, std::memory_order_relaxed);
    return true;
}

void InspectorMIDIInput::handleMIDIInput(const std::uint8_t* bytes, std::size_t count, std::uint64_t timeStamp,
                                         int listenerChannel) const
{
    // Only a status byte of 0x9n with at least two data bytes counts as a note-on here.
    if (!manager_ || !bytes || count < 3 || (bytes[0] & 0xF0) != 0x90)
        return;
    const std::uint8_t channel = bytes[0] & 0x0F;
    const std::uint8_t note = bytes[1];
    const std::uint8_t velocity = bytes[2];
    if ((note | velocity) & 0x80) // not a well-formed message
        return;
    // A listenerChannel of -1 accepts every channel; a velocity of zero is a note-off by MIDI
    // convention.
    if ((listenerChannel != -1 && listenerChannel != channel) || velocity == 0)
        return;

    const MetronomeState state = manager_->metronomeState();
    // Before the first output buffer there is no timeline to place it on.
    if (state.startTimestampHost == 0)
        return;
    if (timeStamp == 0)
        timeStamp = platform::HostTime::now();
    if (!admit(timeStamp))
        return;

    const double start = platform::HostTime::toSeconds(state.startTimestampHost);
    const double at = platform::HostTime::toSeconds(timeStamp);
    const double rate = getGlobalSampleRate();
    const double bpm = manager_->currentMetronome.get().bpm();

    MIDIInputEvent event;
    event.midiNote = note;
    event.channel = channel;
    event.velocity = velocity;
    // For example, 0.5 s after the start at 48000 Hz, a start sample of 1000 and a latency of 200
    // give 24000 + 1000 - 200 = 24800.
    event.samplePosition = (at - start) * rate + state.startTimestampSample - static_cast<double>(latency_);
    // Half a beat in samples: 120 bpm at 48000 Hz gives 0.5 s × 48000 × 0.5 = 12000.
    event.lengthInSamples = bpm > 0.0 ? 1.0 / (bpm / 60.0) * rate * 0.5 : 0.0;
    manager_->eventStorage().addMidiEvent(event);
}

} // namespace tactivo
