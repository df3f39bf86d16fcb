#pragma once

#include "app/editors/AKKeyboardView.h"
#include "app/store/Middleware.h"
#include "core/model/Subdivision.h"

#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>

namespace tactivo {

class MIDIBridge;

// The step editor's keyboard: a piano keyboard over a blue container, whose
// coordinator turns every key switched (on screen or from an external MIDI
// keyboard) into one `changeMIDIData` with every key now on. It listens to
// the MIDI bridge's input while it exists; notes arriving on the MIDI input
// thread are handled on the main queue.
class MIDIKeyboardView : public QWidget {
public:
    // What the editor builds the keyboard with on every rebuild.
    struct Values {
        Subdivision subdivision;
        std::int64_t sequencePosition = 0;
        std::uint8_t velocity = 127;
        std::int64_t lengthInSubdivisions = 1;
        std::int64_t firstOctave = 0;
        std::int64_t numberOfOctaves = 1;
        std::weak_ptr<MIDIBridge> midiBridge;
    };

    // The keyboard's delegate: what a key switch writes into the step.
    class Coordinator : public AKKeyboardDelegate {
    public:
        // The dispatch is given once: a rebuild runs inside it.
        explicit Coordinator(DispatchFunction dispatch) : dispatch_(std::move(dispatch)) { }

        std::optional<Subdivision> subdivision;
        std::optional<std::int64_t> sequencePosition;
        std::uint8_t velocity = 127;
        std::int64_t lengthInSubdivisions = 1;

        void noteOn(std::uint8_t note, const keyboardLayout::KeySet& onKeys) override;
        void noteOff(std::uint8_t note, const keyboardLayout::KeySet& onKeys) override;

    private:
        void keysChanged(const keyboardLayout::KeySet& onKeys);
        DispatchFunction dispatch_;
    };

    explicit MIDIKeyboardView(DispatchFunction dispatch, QWidget* parent = nullptr);
    // Stops listening to the bridge when the listener there is still this one's.
    ~MIDIKeyboardView() override;

    // The keys from the stored step, the coordinator's values and the octaves;
    // prints the stored step's keys.
    void apply(const Values& values);

    AKKeyboardView* keyboard() const { return keyboard_; }
    const Coordinator& coordinator() const { return *coordinator_; }

    // The listener this keyboard installs; handed to any thread.
    struct ExternalInput;

private:
    AKKeyboardView* keyboard_;
    std::shared_ptr<Coordinator> coordinator_;
    std::shared_ptr<ExternalInput> externalInput_;
    std::weak_ptr<MIDIBridge> listenedBridge_;
};

} // namespace tactivo
