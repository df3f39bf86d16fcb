#pragma once

#include "app/store/AppStorageCompat.h"
#include "app/store/Middleware.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

class QPushButton;

namespace tactivo {

class FormSection;
class FormSegmentedControl;
class NavigationHeader;
class PickerWithKeyboard;

namespace platform {
class UserDefaults;
class ViewController;
} // namespace platform

// A start note the MIDI export offers: "C 2" (24) to "B 6" (83).
struct MIDIStartNoteChoice {
    QString label;
    int noteNumber = 0;
};
const std::vector<MIDIStartNoteChoice>& midiStartNoteChoices();

// The form that starts a MIDI export of the current metronome. Its length is
// the audio export's setting in measures; channel, start note and interval
// start afresh with every form. Export does not close it.
class MIDIExportView : public QWidget {
public:
    // Channels, in segment order: each track on its own, or all on channel 10.
    enum class MIDIChannel : std::int64_t { allChannels = 0, channel10 = 1 };
    // Steps between the tracks' notes, in segment order.
    enum class MIDINoteInteval : std::int64_t { sameNote = 0, halfStep = 1, octave = 2 };

    // `curLengthInMeasures` applies while the settings key holds nothing
    // usable. A null store means the app-group store.
    MIDIExportView(DispatchFunction dispatch, std::int64_t curLengthInMeasures,
                   std::shared_ptr<platform::UserDefaults> settingsStore = nullptr, QWidget* parent = nullptr);
    ~MIDIExportView() override;

    // Shows the current values; writes and dispatches nothing.
    void apply();

    NavigationHeader* header() const { return header_; }
    FormSection* lengthSection() const { return lengthSection_; }
    PickerWithKeyboard* runTimeRow() const { return runTimeRow_; }
    FormSegmentedControl* channelControl() const { return channelControl_; }
    PickerWithKeyboard* startNoteRow() const { return startNoteRow_; }
    FormSegmentedControl* intervalControl() const { return intervalControl_; }
    QPushButton* exportButton() const { return exportButton_; }

private:
    void exportPressed();
    int startNoteIndex() const;

    DispatchFunction dispatch_;
    AppStorageCompat<std::int64_t> curLengthInMeasures_;
    platform::Subscription lengthSubscription_;
    MIDIChannel channelType_ = MIDIChannel::allChannels;
    int startNote_ = 60;
    MIDINoteInteval noteInterval_ = MIDINoteInteval::sameNote;

    NavigationHeader* header_;
    FormSection* lengthSection_;
    PickerWithKeyboard* runTimeRow_;
    FormSegmentedControl* channelControl_;
    PickerWithKeyboard* startNoteRow_;
    FormSegmentedControl* intervalControl_;
    QPushButton* exportButton_;
};

// The form hosted for a full-screen presentation.
std::shared_ptr<platform::ViewController>
makeMIDIExportForm(const DispatchFunction& dispatch, std::int64_t curLengthInMeasures,
                   std::shared_ptr<platform::UserDefaults> settingsStore = nullptr);

} // namespace tactivo
