/*
 * Builds the MIDI export form and dispatches one export command from it. The run-time picker reads
 * and writes the stored export length; its subscription calls apply() when that length changes.
 * Channel, start note and interval live in the view. Their setters change the member and call
 * apply() to rebind and show every control. The export button sends the clamped length, channel,
 * start note and interval as one action. midiStartNoteChoices builds its 60 notes once.
 */
#include "app/editors/MIDIExportView.h"

#include "app/editors/AudioExportView.h"
#include "app/editors/EditorLook.h"
#include "app/editors/FormControls.h"
#include "app/editors/NavigationHeader.h"
#include "app/editors/PickerWithKeyboard.h"
#include "app/store/SharedDefaults.h"
#include "app/store/TactivoActions.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/PresentedKeys.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace tactivo {

const std::vector<MIDIStartNoteChoice>& midiStartNoteChoices()
{
    // A function-local static: the list is built on first call and shared after.
    static const std::vector<MIDIStartNoteChoice> choices = [] {
        static constexpr std::array<const char*, 12> names{"C",  "C#", "D",  "D#", "E",  "F",
                                                           "F#", "G",  "G#", "A",  "A#", "B"};
        std::vector<MIDIStartNoteChoice> list;
        // Five octaves of twelve notes give 60 choices. Each number is index + 12 * octave, so "C
        // 2" is 24 and "B 6" is 11 + 72 = 83.
        for (int octave = 2; octave <= 6; ++octave) {
            for (int index = 0; index < static_cast<int>(names.size()); ++index)
                list.push_back(
                    {QString::fromLatin1(names[index]) + ' ' + QString::number(octave), index + 12 * octave});
        }
        return list;
    }();
    return choices;
}

namespace {

// Semitones between the tracks' notes as sent.
std::int64_t intervalSent(MIDIExportView::MIDINoteInteval interval)
{
    switch (interval) {
    case MIDIExportView::MIDINoteInteval::sameNote:
        return 0;
    case MIDIExportView::MIDINoteInteval::halfStep:
        return 1;
    case MIDIExportView::MIDINoteInteval::octave:
        return 12;
    }
    // Reached only by a value outside the enum's three cases, which sends no step.
    return 0;
}

// A row of a title at the left and a segmented control at the right, as
// wide as its segments need.
QWidget* titledRow(const QString& title, QWidget* control)
{
    // Lifts the 200-pixel cap and Expanding policy of applyFormControlSize. The Minimum policy
    // keeps the control at least its size hint, and the stretch before it takes the spare width.
    control->setMaximumWidth(QWIDGETSIZE_MAX);
    control->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(title, row);
    label->setFont(editorLook::bodyFont());
    layout->addWidget(label);
    layout->addStretch(1);
    layout->addWidget(control);
    return row;
}

} // namespace

// A null store falls back to sharedDefaults(). curLengthInMeasures applies while the key holds no
// usable value.
MIDIExportView::MIDIExportView(DispatchFunction dispatch, std::int64_t curLengthInMeasures,
                               std::shared_ptr<platform::UserDefaults> settingsStore, QWidget* parent)
    : QWidget(parent), dispatch_(std::move(dispatch)),
      curLengthInMeasures_(curLengthInMeasures, "exportLengthInMeasures",
                           settingsStore ? settingsStore : sharedDefaults())
{
    // Presented over the tabs: nothing of them may show through.
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    header_ = new NavigationHeader(QStringLiteral("MIDI export"), {},
                                   {QStringLiteral("Close"), {}, NavigationHeader::dismissAction(dispatch_)}, this);
    platform::PresentedKeys::setRoles(header_->trailingButton(), platform::PresentedKeys::cancelRole);
    layout->addWidget(header_);

    auto* form = new Form(this);
    lengthSection_ =
        form->addSection(new FormSection(QString(), QStringLiteral("Export a MIDI track of the current metronome")));
    runTimeRow_ = new PickerWithKeyboard({QStringLiteral("Measures")});
    lengthSection_->addRow(runTimeRow_);

    auto* choices = form->addSection(new FormSection);
    // Segment order matches MIDIChannel's values, so a segment index converts straight to the
    // enum.
    channelControl_ = new FormSegmentedControl({QStringLiteral("1-16"), QStringLiteral("10")});
    channelControl_->setAccessibleName(QStringLiteral("Channel"));
    choices->addRow(titledRow(QStringLiteral("Channel"), channelControl_));
    startNoteRow_ = new PickerWithKeyboard;
    choices->addRow(startNoteRow_);
    intervalControl_ =
        new FormSegmentedControl({QStringLiteral("Same note"), QStringLiteral("Half step"), QStringLiteral("Octave")});
    intervalControl_->setAccessibleName(QStringLiteral("Interval"));
    choices->addRow(titledRow(QStringLiteral("Interval"), intervalControl_));
    layout->addWidget(form, 1);

    exportButton_ = makeExportButton(this);
    auto* buttonBox = new QHBoxLayout;
    buttonBox->setContentsMargins(16, 8, 16, 16);
    buttonBox->addWidget(exportButton_);
    layout->addLayout(buttonBox);
    connect(exportButton_, &QPushButton::clicked, this, [this] { exportPressed(); });

    // A length written by the audio export form or the other program shows at once.
    lengthSubscription_ = curLengthInMeasures_.subscribe([this](const std::int64_t&) { apply(); });
}

MIDIExportView::~MIDIExportView() = default;

int MIDIExportView::startNoteIndex() const
{
    const auto& choices = midiStartNoteChoices();
    const auto found = std::find_if(choices.begin(), choices.end(), [this](const MIDIStartNoteChoice& choice) {
        // The default note 60 is found at index 36 (60 - 24), "C 5". A number not in the list
        // falls back to index 0, "C 2".
        return choice.noteNumber == startNote_;
    });
    return found == choices.end() ? 0 : static_cast<int>(found - choices.begin());
}

void MIDIExportView::apply()
{
    // Picker rows are 0-based: a count of n measures is row n - 1, and the setter writes row + 1
    // back. For example, 4 measures shows row 3. The storage is captured by value, not through
    // this.
    const std::int64_t measures = clampedExportMeasures(curLengthInMeasures_.wrappedValue());
    runTimeRow_->apply(
        QStringLiteral("Run time"), exportMeasureLabels().at(static_cast<int>(measures - 1)), {exportMeasureLabels()},
        arrayBinding(Binding<std::int64_t>{
            [storage = curLengthInMeasures_] { return clampedExportMeasures(storage.wrappedValue()) - 1; },
            [storage = curLengthInMeasures_](const std::int64_t& row) { storage.setWrappedValue(row + 1); }}));

    // The choices below are the form's own: a change shows through apply.
    channelControl_->apply(Binding<std::int64_t>{[this] { return static_cast<std::int64_t>(channelType_); },
                                                 [this](const std::int64_t& segment) {
                                                     // Segments other than 0 and 1 are ignored. The
                                                     // channel lives only in this view, so apply() runs
                                                     // here to show it.
                                                     if (segment == 0 || segment == 1) {
                                                         channelType_ = static_cast<MIDIChannel>(segment);
                                                         apply();
                                                     }
                                                 }});

    // Built once from the choices, in the same order, so a picker row indexes both.
    static const QStringList noteLabels = [] {
        QStringList labels;
        for (const MIDIStartNoteChoice& choice : midiStartNoteChoices())
            labels << choice.label;
        return labels;
    }();
    startNoteRow_->apply(QStringLiteral("Start note"), noteLabels.at(startNoteIndex()), {noteLabels},
                         arrayBinding(Binding<int>{[this] { return startNoteIndex(); },
                                                   [this](const int& row) {
                                                       const auto& choices = midiStartNoteChoices();
                                                       // Rows outside the 60 choices change nothing.
                                                       if (row >= 0 && row < static_cast<int>(choices.size())) {
                                                           startNote_ =
                                                               choices[static_cast<std::size_t>(row)].noteNumber;
                                                           apply();
                                                       }
                                                   }}));

    intervalControl_->apply(Binding<std::int64_t>{[this] { return static_cast<std::int64_t>(noteInterval_); },
                                                  [this](const std::int64_t& segment) {
                                                      // Only the three interval segments are accepted.
                                                      if (segment >= 0 && segment <= 2) {
                                                          noteInterval_ = static_cast<MIDINoteInteval>(segment);
                                                          apply();
                                                      }
                                                  }});
}

void MIDIExportView::exportPressed()
{
    // Copied, then checked; with no dispatch function the button does nothing.
    const DispatchFunction dispatch = dispatch_;
    if (!dispatch)
        return;
    // Channel 10 is sent as 10 and all channels as 0. The interval goes as 0, 1 or 12 semitones.
    dispatch(TactivoActions::sendMIDIExportCommand(clampedExportMeasures(curLengthInMeasures_.wrappedValue()),
                                                   channelType_ == MIDIChannel::channel10 ? 10 : 0, startNote_,
                                                   intervalSent(noteInterval_)));
}

std::shared_ptr<platform::ViewController> makeMIDIExportForm(const DispatchFunction& dispatch,
                                                             std::int64_t curLengthInMeasures,
                                                             std::shared_ptr<platform::UserDefaults> settingsStore)
{
    return std::make_shared<platform::ViewController>(
        new MIDIExportView(dispatch, curLengthInMeasures, std::move(settingsStore)));
}

} // namespace tactivo
