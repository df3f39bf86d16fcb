#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "core/engine/render/MIDISynthInterface.h"

namespace tactivo {

namespace platform {
class AudioEngine;
}

class MIDISynthNode;

// The internal General MIDI synthesizer: sixteen channels of one FluidSynth
// instance, a node of the audio graph mixed into the main mixer. Its sound
// font is read when a MIDI layer first needs it (a program change, or a
// metronome with a layer on it about to play).
class MIDIBridgeInternal final : public MIDISynthInterface {
public:
    MIDIBridgeInternal();
    ~MIDIBridgeInternal() override;
    MIDIBridgeInternal(const MIDIBridgeInternal&) = delete;
    MIDIBridgeInternal& operator=(const MIDIBridgeInternal&) = delete;

    // TACTIVO_SOUNDFONT, else Debian's General MIDI bank; absent when neither exists.
    static std::optional<std::filesystem::path> soundFontPath();

    bool isSetup() const { return isSetup_.load(std::memory_order_acquire); }

    // Attaches the synthesizer's node and connects it to the main mixer; the
    // same node follows to every new engine. Main thread.
    void attachToEngine(platform::AudioEngine& engine);

    // Main thread: reaches the render thread through the hand-over.
    void sendProgramChange(std::uint8_t program, std::uint8_t channel) override;
    // Main side: reads the sound font now, if it was not read before.
    void prepareForNotes() override;
    // Render thread. The internal synthesizer follows no channel volume.
    void sendVolume(std::uint8_t channel, std::uint8_t volume, double delay) override;
    // Render thread (the cycle being rendered): the note starts `delay` minus
    // the output latency after the start of that cycle.
    void sendNoteOn(std::uint8_t note, std::uint8_t channel, std::uint8_t velocity, double delay) override;
    void sendNoteOff(std::uint8_t note, std::uint8_t channel, std::uint8_t velocity, double delay) override;
    // Main thread: All Notes Off on every channel, applied by the next render.
    void allNotesOff();

    // The part of every delay that is the device's output latency (the MIDI
    // delays carry it for external instruments; the graph needs none).
    void setOutputLatency(double seconds);

    const std::shared_ptr<MIDISynthNode>& node();

private:
    // Loads the sound font on first use; says once when there is none.
    bool soundFontReady();

    std::shared_ptr<MIDISynthNode> node_;
    std::atomic<bool> missingSaid_{false};
    std::atomic<bool> isSetup_{false};
};

} // namespace tactivo
