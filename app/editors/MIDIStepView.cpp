/*
 * Edits the notes at one step of one MIDI subdivision, which is looked up by ID in the observed
 * manager's current metronome. apply() is the single rebuild. It reads the subdivision, refreshes
 * each row's text and control binding, and hands a Values snapshot to the keyboard view, whose
 * coordinator dispatches the keys now on. A control change either dispatches an action or updates
 * local state, then rebuilds. A dispatch that changes the manager's metronome also reaches apply()
 * through currentMetronomeChanged, and the applied_ counter lets dispatchThenApply skip a second
 * rebuild. Octave settings persist in the shared defaults. The note length is taken once from the
 * stored notes, on first show.
 */
#include "app/editors/MIDIStepView.h"

#include "app/editors/EditorLook.h"
#include "app/editors/FormControls.h"
#include "app/editors/MIDIKeyboardView.h"
#include "app/editors/NavigationHeader.h"
#include "app/store/SharedDefaults.h"
#include "app/store/TactivoActions.h"
#include "core/model/Metronome.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AppearanceService.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/PresentedKeys.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace tactivo {

namespace {

// Keys in the shared defaults, read by octaveSetting and written by setOctaveSetting.
constexpr const char* firstOctaveKey = "midiKeyboardFirstOctave";
constexpr const char* numberOfOctavesKey = "midiKeyboardNumberOfOctaves";

// A value label parented to the view, with an object name and the editor's body font; tintTexts
// colours it.
QLabel* valueText(const char* name, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setFont(editorLook::bodyFont());
    return label;
}

// A row's right side: the value text, then the control.
QWidget* valueAndControl(QLabel* text, QWidget* control)
{
    // The text is optional: the velocity row passes null and gets the slider and switch only.
    auto* box = new QWidget;
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    if (text)
        layout->addWidget(text);
    layout->addWidget(control);
    return box;
}

FormStepper* stepperWithoutText(std::int64_t lower, std::int64_t upper)
{
    auto* stepper = new FormStepper(lower, upper);
    // The row shows the view's own value beside it.
    stepper->valueLabel()->hide();
    return stepper;
}

} // namespace

// sequencePosition_ and the octave members take their start values here; the octaves are read from
// the defaults before the body runs, so without defaults both start at -1.
MIDIStepView::MIDIStepView(ObservedSubdivisionManager::Source source, std::string subdivisionID,
                           std::int64_t sequencePosition, DispatchFunction dispatch, QWidget* parent)
    : QWidget(parent), observed_(new ObservedSubdivisionManager(std::move(source), this)),
      subdivisionID_(std::move(subdivisionID)), dispatch_(std::move(dispatch)), defaults_(sharedDefaults()),
      sequencePosition_(sequencePosition), firstOctave_(octaveSetting(firstOctaveKey)),
      numberOfOctaves_(octaveSetting(numberOfOctavesKey))
{
    // Presented over the tab it came from.
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    header_ = new NavigationHeader(QStringLiteral("MIDI step editor"), {},
                                   {QStringLiteral("Close"), {}, NavigationHeader::dismissAction(dispatch_)}, this);
    platform::PresentedKeys::setRoles(header_->trailingButton(), platform::PresentedKeys::cancelRole);
    layout->addWidget(header_);

    auto* rows = new FormSection(QString(), QString(), this);
    sequencePositionText_ = valueText("sequencePositionValue", this);
    sequencePositionControls_ = valueAndControl(sequencePositionText_, new QWidget);
    rows->addRow(QStringLiteral("Sequence position"), sequencePositionControls_);

    noteLengthText_ = valueText("noteLengthValue", this);
    noteLengthStepper_ = stepperWithoutText(0, 100);
    noteLengthStepper_->setAccessibleName(QStringLiteral("Note length"));
    rows->addRow(QStringLiteral("Note length"), valueAndControl(noteLengthText_, noteLengthStepper_));

    // The slider covers the full MIDI velocity range, one value per step or page.
    velocitySlider_ = new QSlider(Qt::Horizontal);
    velocitySlider_->setRange(0, 127);
    velocitySlider_->setSingleStep(1);
    velocitySlider_->setPageStep(1);
    applyFormControlSize(velocitySlider_);
    // A user's action only: programmatic values trigger none.
    connect(velocitySlider_, &QAbstractSlider::actionTriggered, this,
            [this](int) { setVelocity(velocitySlider_->sliderPosition()); });
    // Only mirrors the stored flag; its setter dispatches the change rather than keeping state.
    useVelocitySwitch_ = new FormSwitch;
    useVelocitySwitch_->setAccessibleName(QStringLiteral("Use velocity"));
    rows->addRow(QStringLiteral("Use velocity"), valueAndControl(nullptr, [&] {
                     auto* both = new QWidget;
                     auto* box = new QHBoxLayout(both);
                     box->setContentsMargins(0, 0, 0, 0);
                     box->setSpacing(8);
                     box->addWidget(velocitySlider_);
                     box->addWidget(useVelocitySwitch_);
                     return both;
                 }()));

    firstOctaveText_ = valueText("firstOctaveValue", this);
    firstOctaveStepper_ = stepperWithoutText(0, 5);
    rows->addRow(QStringLiteral("First octave"), valueAndControl(firstOctaveText_, firstOctaveStepper_));

    numberOfOctavesText_ = valueText("numberOfOctavesValue", this);
    numberOfOctavesStepper_ = stepperWithoutText(1, 8);
    rows->addRow(QStringLiteral("Number of octaves"), valueAndControl(numberOfOctavesText_, numberOfOctavesStepper_));
    layout->addWidget(rows);

    // Gets its own copy of the dispatch, which its coordinator uses for key switches.
    keyboardView_ = new MIDIKeyboardView(dispatch_, this);
    layout->addWidget(keyboardView_, 1);

    tintTexts();
    connect(&platform::AppearanceService::shared(), &platform::AppearanceService::appearanceChanged, this,
            [this] { tintTexts(); });
    // The manager's changes, including those from this view's own dispatches, rebuild everything.
    connect(observed_, &ObservedSubdivisionManager::currentMetronomeChanged, this, [this] { apply(); });
    apply();
}

MIDIStepView::~MIDIStepView()
{
    // No rebuild while the children go.
    disconnect(observed_, nullptr, this, nullptr);
}

void MIDIStepView::tintTexts()
{
    // Reapplied on every appearance change, since the secondary colour differs between
    // appearances.
    for (QLabel* label : {sequencePositionText_, noteLengthText_, firstOctaveText_, numberOfOctavesText_}) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, editorLook::secondaryText().toQColor());
        label->setPalette(palette);
    }
}

Subdivision MIDIStepView::subdivision() const
{
    // A copy of the whole metronome, searched linearly by subdivision ID.
    const Metronome metronome = observed_->currentMetronome();
    const auto found = std::find_if(metronome.subdivisions.begin(), metronome.subdivisions.end(),
                                    [this](const Subdivision& each) { return each.subdivisionID == subdivisionID_; });
    // A subdivision that is gone: a default one stands in, and what it sends changes nothing.
    return found != metronome.subdivisions.end() ? *found : Subdivision();
}

std::int64_t MIDIStepView::octaveSetting(const char* key) const
{
    // Without shared defaults there is nothing stored, and -1 is returned.
    return defaults_ ? defaults_->integerForKey(key) : -1;
}

// `state` is the member that apply() shows; the defaults are written and synchronized first, so
// the stepper's getter, which reads the defaults, agrees after the rebuild.
void MIDIStepView::setOctaveSetting(const char* key, std::int64_t& state, std::int64_t value)
{
    state = value;
    if (defaults_) {
        defaults_->set(key, platform::PropertyList(value));
        defaults_->synchronize();
    }
    apply();
}

void MIDIStepView::makeSequencePositionStepper(std::int64_t upper)
{
    // The stepper's bounds are fixed: a new length of the sequence makes a
    // new one. The old one may be the one being clicked.
    if (sequencePositionStepper_) {
        // Hidden at once so it leaves the row now; deleteLater waits until a click handler still
        // running in it has returned.
        sequencePositionStepper_->hide();
        sequencePositionStepper_->deleteLater();
    }
    sequencePositionStepper_ = stepperWithoutText(0, upper);
    // The row's layout is the QHBoxLayout made by valueAndControl; the stepper goes after the text
    // and the empty placeholder widget.
    static_cast<QHBoxLayout*>(sequencePositionControls_->layout())->addWidget(sequencePositionStepper_);
    // Remembered so apply() remakes the stepper only when the sequence length changes.
    sequencePositionUpper_ = upper;
}

void MIDIStepView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The length is adopted on the first show only; later shows keep whatever the user set.
    if (appeared_)
        return;
    appeared_ = true;
    const std::int64_t before = lengthInSubdivisions_;
    adoptNoteLength();
    // A state that did not change rebuilds nothing.
    if (lengthInSubdivisions_ != before)
        apply();
}

void MIDIStepView::adoptNoteLength()
{
    // One length for the first note of every stored step: new notes get it too.
    std::set<std::int64_t> lengths;
    // Example: steps whose first notes have lengths 2 and 2 give the set {2}, so the length
    // becomes 2; lengths 1 and 2 give two entries and the length stays as it was.
    for (const auto& [position, notes] : subdivision().midiProperties.midiNotes) {
        if (!notes.empty())
            lengths.insert(notes.front().lengthInSubdivisions());
    }
    if (lengths.size() == 1)
        lengthInSubdivisions_ = *lengths.begin();
}

void MIDIStepView::dispatchThenApply(const TactivoActions& action)
{
    // apply() increments applied_, so a different count afterwards means the dispatch already
    // rebuilt this view, synchronously through currentMetronomeChanged.
    const std::uint64_t before = applied_;
    // The dispatch may close the editor and destroy this view, and then nothing here may be
    // touched.
    const QPointer<MIDIStepView> self(this);
    // A copy, so the function stays alive even if the view and its dispatch_ are destroyed during
    // the call.
    const DispatchFunction dispatch = dispatch_;
    if (dispatch)
        dispatch(action);
    if (self && applied_ == before)
        apply();
}

void MIDIStepView::setVelocity(int velocity)
{
    // Kept so the keyboard's new notes and an empty step's slider use it.
    curVelocity_ = velocity;
    const Subdivision current = subdivision();
    const auto& stored = current.midiProperties.midiNotes;
    const auto step = stored.find(sequencePosition_);
    // No stored notes at this step: nothing to rewrite, so only the controls are refreshed.
    if (step == stored.end()) {
        apply();
        return;
    }
    std::vector<MIDINote> notes;
    // Every note at the step keeps its number, channel and length and takes the new velocity.
    for (const MIDINote& note : step->second)
        notes.emplace_back(note.noteNumber(), note.channel(), static_cast<std::uint8_t>(velocity),
                           note.lengthInSubdivisions());
    dispatchThenApply(TactivoActions::changeMIDIData(current.subdivisionID, sequencePosition_, std::move(notes)));
}

void MIDIStepView::apply()
{
    // Counted first, so a rebuild running inside a dispatch is seen by dispatchThenApply.
    ++applied_;
    const Subdivision current = subdivision();
    const auto& stored = current.midiProperties.midiNotes;
    const auto step = stored.find(sequencePosition_);

    // Never an inverted range for a sequence without steps.
    const std::int64_t upper = std::max<std::int64_t>(0, current.sequenceLengthInSubdivisions - 1);
    // sequencePositionUpper_ starts at -1 and upper is never below 0, so the first apply() always
    // makes the stepper.
    if (upper != sequencePositionUpper_)
        makeSequencePositionStepper(upper);
    sequencePositionText_->setText(QString::number(sequencePosition_));
    sequencePositionStepper_->apply(Binding<std::int64_t>{[this] { return sequencePosition_; },
                                                          [this](const std::int64_t& value) {
                                                              // A new step only changes local state; the rebuild
                                                              // loads that step's keys into the keyboard.
                                                              sequencePosition_ = value;
                                                              apply();
                                                          }});

    noteLengthText_->setText(QString::number(lengthInSubdivisions_));
    noteLengthStepper_->apply(Binding<std::int64_t>{[this] { return lengthInSubdivisions_; },
                                                    [this](const std::int64_t& value) {
                                                        lengthInSubdivisions_ = value;
                                                        apply();
                                                    }});

    // The stored flag means the volume controls velocity, so the switch shows its inverse.
    const bool useVelocity = !current.midiProperties.velocityControlledByVolume;
    // Volume control pins the slider at 127; otherwise the first stored note's velocity wins, and
    // curVelocity_ is used only for an empty step.
    double velocity = curVelocity_;
    if (!useVelocity)
        velocity = 127.0;
    else if (step != stored.end() && !step->second.empty())
        velocity = step->second.front().velocity();
    {
        // Keeps this programmatic setValue from emitting the slider's signals.
        const QSignalBlocker blocker(velocitySlider_);
        velocitySlider_->setValue(static_cast<int>(velocity));
    }
    velocitySlider_->setEnabled(useVelocity);
    useVelocitySwitch_->apply(
        Binding<bool>{[useVelocity] { return useVelocity; },
                      [dispatch = dispatch_, id = subdivisionID_](const bool& on) {
                          // Captures the dispatch and ID by value, not the view; turning the
                          // switch on stores "not controlled by volume".
                          if (dispatch)
                              dispatch(TactivoActions::switchChanged(ControlType::midiVolumeToVelocity(id), !on));
                      }});

    firstOctaveText_->setText(QString::number(firstOctave_));
    // The getter reads the defaults rather than firstOctave_, which setOctaveSetting keeps equal
    // to them.
    firstOctaveStepper_->apply(Binding<std::int64_t>{
        [this] { return octaveSetting(firstOctaveKey); },
        [this](const std::int64_t& value) { setOctaveSetting(firstOctaveKey, firstOctave_, value); }});
    numberOfOctavesText_->setText(QString::number(numberOfOctaves_));
    numberOfOctavesStepper_->apply(Binding<std::int64_t>{
        [this] { return octaveSetting(numberOfOctavesKey); },
        [this](const std::int64_t& value) { setOctaveSetting(numberOfOctavesKey, numberOfOctaves_, value); }});

    MIDIKeyboardView::Values values;
    values.subdivision = current;
    values.sequencePosition = sequencePosition_;
    // The keyboard's new notes use curVelocity_, not the stored velocity shown on the slider.
    values.velocity = static_cast<std::uint8_t>(curVelocity_);
    values.lengthInSubdivisions = lengthInSubdivisions_;
    values.firstOctave = firstOctave_;
    values.numberOfOctaves = numberOfOctaves_;
    // The keyboard installs its external-input listener on this bridge on every apply.
    values.midiBridge = observed_->midiBridge();
    keyboardView_->apply(values);
}

std::shared_ptr<platform::ViewController>
makeMIDIStepEditor(const std::shared_ptr<SubdivisionManager>& manager, const std::weak_ptr<MIDIBridge>& midiBridge,
                   const Subdivision& subdivision, std::int64_t positionInSequence, const DispatchFunction& dispatch)
{
    // Without a live MIDI bridge no editor is made and the caller gets null.
    if (midiBridge.expired())
        return nullptr;
    // The view is made without a parent and handed to the view controller.
    auto* view = new MIDIStepView(ObservedSubdivisionManager::Source::of(manager, midiBridge),
                                  subdivision.subdivisionID, positionInSequence, dispatch);
    return std::make_shared<platform::ViewController>(view);
}

} // namespace tactivo
