#pragma once

#include "app/editors/ObservedSubdivisionManager.h"
#include "app/store/Middleware.h"

#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>

class QLabel;
class QSlider;

namespace tactivo {

class FormStepper;
class FormSwitch;
class MIDIBridge;
class MIDIKeyboardView;
class NavigationHeader;
class Subdivision;
class SubdivisionManager;

namespace platform {
class UserDefaults;
class ViewController;
} // namespace platform

// The notes of one step of a MIDI subdivision: the step, the note length, the
// velocity with its switch and the keyboard's octaves above a piano keyboard
// on which every key switched rewrites the step's notes. Rebuilt from the
// subdivision manager's current metronome whenever it changes.
class MIDIStepView : public QWidget {
public:
    // `source` holds the MIDI bridge whose input the keyboard listens to.
    MIDIStepView(ObservedSubdivisionManager::Source source, std::string subdivisionID, std::int64_t sequencePosition,
                 DispatchFunction dispatch, QWidget* parent = nullptr);
    ~MIDIStepView() override;

    // Reads everything again (the store's dispatch runs this through the
    // manager's change).
    void apply();

    NavigationHeader* header() const { return header_; }
    FormStepper* sequencePositionStepper() const { return sequencePositionStepper_; }
    FormStepper* noteLengthStepper() const { return noteLengthStepper_; }
    QSlider* velocitySlider() const { return velocitySlider_; }
    FormSwitch* useVelocitySwitch() const { return useVelocitySwitch_; }
    FormStepper* firstOctaveStepper() const { return firstOctaveStepper_; }
    FormStepper* numberOfOctavesStepper() const { return numberOfOctavesStepper_; }
    // The values shown beside the steppers, in row order (the velocity row has none).
    QLabel* sequencePositionText() const { return sequencePositionText_; }
    QLabel* noteLengthText() const { return noteLengthText_; }
    QLabel* firstOctaveText() const { return firstOctaveText_; }
    QLabel* numberOfOctavesText() const { return numberOfOctavesText_; }
    MIDIKeyboardView* keyboardView() const { return keyboardView_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    Subdivision subdivision() const;
    void adoptNoteLength();
    void setVelocity(int velocity);
    void setOctaveSetting(const char* key, std::int64_t& state, std::int64_t value);
    std::int64_t octaveSetting(const char* key) const;
    void makeSequencePositionStepper(std::int64_t upper);
    // Rebuilds unless the dispatch already did.
    void dispatchThenApply(const TactivoActions& action);
    void tintTexts();

    ObservedSubdivisionManager* observed_;
    std::string subdivisionID_;
    DispatchFunction dispatch_;
    std::shared_ptr<platform::UserDefaults> defaults_;
    std::int64_t sequencePosition_;
    std::int64_t lengthInSubdivisions_ = 1;
    double curVelocity_ = 127.0;
    std::int64_t firstOctave_;
    std::int64_t numberOfOctaves_;
    bool appeared_ = false;
    std::uint64_t applied_ = 0;

    NavigationHeader* header_;
    QWidget* sequencePositionControls_;
    FormStepper* sequencePositionStepper_ = nullptr;
    std::int64_t sequencePositionUpper_ = -1;
    FormStepper* noteLengthStepper_;
    QSlider* velocitySlider_;
    FormSwitch* useVelocitySwitch_;
    FormStepper* firstOctaveStepper_;
    FormStepper* numberOfOctavesStepper_;
    QLabel* sequencePositionText_;
    QLabel* noteLengthText_;
    QLabel* firstOctaveText_;
    QLabel* numberOfOctavesText_;
    MIDIKeyboardView* keyboardView_;
};

// The editor hosted for presentation, or null without a MIDI bridge.
std::shared_ptr<platform::ViewController>
makeMIDIStepEditor(const std::shared_ptr<SubdivisionManager>& manager, const std::weak_ptr<MIDIBridge>& midiBridge,
                   const Subdivision& subdivision, std::int64_t positionInSequence, const DispatchFunction& dispatch);

} // namespace tactivo
