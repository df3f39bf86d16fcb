#include "app/editors/MIDIKeyboardView.h"

#include "app/store/TactivoActions.h"
#include "core/midi/MIDIBridge.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/DispatchQueue.h"

#include <QPalette>
#include <QPointer>
#include <QVBoxLayout>

#include <string>
#include <vector>

namespace tactivo {

// Shared by the listener on the MIDI input thread and the view on the main
// thread; `keyboard` is read and cleared on the main thread only.
struct MIDIKeyboardView::ExternalInput {
    QPointer<AKKeyboardView> keyboard;
};

namespace {

// The bridge's listener for one keyboard. Its identity (the shared input)
// tells the view whether the bridge still calls it.
struct ExternalInputListener {
    std::shared_ptr<MIDIKeyboardView::ExternalInput> input;

    void operator()(const platform::MIDICommand& command) const
    {
        if (command.bytes.size() < 3)
            return;
        const std::uint8_t kind = command.bytes[0] & 0xF0;
        if (kind != 0x80 && kind != 0x90)
            return;
        const std::uint8_t note = command.bytes[1] & 0x7F;
        const bool pressed = kind == 0x90 && (command.bytes[2] & 0x7F) > 0;
        // In arrival order on the main queue, where the keyboard lives; it
        // may be gone by then.
        platform::DispatchQueue::main().async([input = input, note, pressed] {
            QPointer<AKKeyboardView> keyboard = input->keyboard;
            if (!keyboard)
                return;
            if (pressed) {
                platform::Console::printLine("Press added");
                keyboard->pressAdded(note);
                // The coordinator's dispatch may have closed the editor.
                if (!keyboard)
                    return;
            }
            keyboard->update();
        });
    }
};

std::string describeKeys(const std::vector<MIDINote>& notes)
{
    std::string text = "[";
    for (std::size_t index = 0; index < notes.size(); ++index)
        text += (index ? ", " : "") + std::to_string(notes[index].noteNumber());
    return text + "]";
}

} // namespace

void MIDIKeyboardView::Coordinator::noteOn(std::uint8_t, const keyboardLayout::KeySet& onKeys)
{
    keysChanged(onKeys);
}

void MIDIKeyboardView::Coordinator::noteOff(std::uint8_t, const keyboardLayout::KeySet& onKeys)
{
    keysChanged(onKeys);
}

void MIDIKeyboardView::Coordinator::keysChanged(const keyboardLayout::KeySet& onKeys)
{
    if (!subdivision || !sequencePosition)
        return;
    // Every key now on, with the editor's velocity and length (not the
    // stored ones), in ascending order; none when the last key went off.
    std::vector<MIDINote> notes;
    for (const std::uint8_t note : onKeys)
        notes.emplace_back(note, subdivision->midiProperties.midiChannel, velocity, lengthInSubdivisions);
    if (!dispatch_)
        return;
    // Built before dispatching: the rebuild it runs replaces these fields.
    const TactivoActions action =
        TactivoActions::changeMIDIData(subdivision->subdivisionID, *sequencePosition, std::move(notes));
    const DispatchFunction dispatch = dispatch_;
    dispatch(action);
}

MIDIKeyboardView::MIDIKeyboardView(DispatchFunction dispatch, QWidget* parent)
    : QWidget(parent), keyboard_(new AKKeyboardView(this)),
      coordinator_(std::make_shared<Coordinator>(std::move(dispatch))),
      externalInput_(std::make_shared<ExternalInput>())
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::blue);
    setPalette(palette);
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(keyboard_);
    externalInput_->keyboard = keyboard_;
}

MIDIKeyboardView::~MIDIKeyboardView()
{
    // Notes already on their way find no keyboard.
    externalInput_->keyboard = nullptr;
    if (auto bridge = listenedBridge_.lock()) {
        const MIDIBridge::EventListenerCallback current = bridge->eventListenerCallback();
        const auto* listener = current.target<ExternalInputListener>();
        // Another listener (the inspector's recorder) may have replaced ours.
        if (listener && listener->input == externalInput_)
            bridge->setEventListenerCallback(nullptr);
    }
}

void MIDIKeyboardView::apply(const Values& values)
{
    // The stored step decides the keys, not what the mode switch would report.
    keyboard_->setOnKeys({});
    keyboard_->setDelegate(coordinator_);
    coordinator_->subdivision = values.subdivision;
    coordinator_->sequencePosition = values.sequencePosition;
    coordinator_->lengthInSubdivisions = values.lengthInSubdivisions;
    coordinator_->velocity = values.velocity;
    if (auto bridge = values.midiBridge.lock()) {
        bridge->setEventListenerCallback(ExternalInputListener{externalInput_});
        listenedBridge_ = bridge;
    }
    keyboard_->setPolyphonicMode(true);
    keyboard_->setFirstOctave(static_cast<int>(values.firstOctave));
    keyboard_->setOctaveCount(static_cast<int>(values.numberOfOctaves));
    const auto& stored = values.subdivision.midiProperties.midiNotes;
    if (const auto step = stored.find(values.sequencePosition); step != stored.end()) {
        platform::Console::printLine("Keys: " + describeKeys(step->second));
        AKKeyboardView::KeySet keys;
        for (const MIDINote& note : step->second)
            keys.insert(note.noteNumber());
        keyboard_->setOnKeys(std::move(keys));
    }
    keyboard_->update();
}

} // namespace tactivo
