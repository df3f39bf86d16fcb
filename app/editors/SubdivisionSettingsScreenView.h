#pragma once

#include "app/editors/Binding.h"
#include "app/editors/EditorAnimations.h"
#include "app/editors/SubdivisionSettingsBindingProvider.h"
#include "app/store/Middleware.h"
#include "core/model/Metronome.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace tactivo {

class Form;
class FormSection;
class FormSegmentedControl;
class FormSlider;
class FormSwitch;
class ObservedSubdivisionManager;
class PickerWithKeyboard;
class SettingsScreenCellSwitch;

// The step strip of the form, made by whoever may build the sequencer display
// (the editors may not): its widget, and how to show a subdivision of a metronome.
struct SubdivisionStepStrip {
    QWidget* widget = nullptr;
    std::function<void(const Subdivision&, const Metronome&)> configure;
};
using SubdivisionStepStripFactory = std::function<SubdivisionStepStrip(QWidget* parent)>;

// The form that edits every setting of one subdivision of the current
// metronome. It keeps no subdivision: every read looks it up by identifier in
// the subdivision manager, and a subdivision that is gone reads as a fresh
// default one. Rows are made once and shown or hidden by apply(), which never
// dispatches and does nothing while the metronome and the sounds are as last
// applied.
class SubdivisionSettingsScreenView : public QWidget {
public:
    SubdivisionSettingsScreenView(std::shared_ptr<ObservedSubdivisionManager> subdivisionManager,
                                  std::string subdivisionID, DispatchFunction dispatch,
                                  SubdivisionStepStripFactory stepStrip = {}, QWidget* parent = nullptr);
    ~SubdivisionSettingsScreenView() override;

    // `customSounds`: the file names of the imported sounds, in list order.
    void apply(const std::vector<std::string>& customSounds);

    const std::string& subdivisionID() const { return subdivisionID_; }
    // The subdivision at this moment.
    Subdivision subdivision() const;
    SubdivisionSettingsBindingProvider bindings() const;

    // Beats before the first click; the offset increment itself for a zero numerator.
    static double offsetInBeats(const Subdivision& subdivision);
    // The step strip's width for a measure of `measureLength` beats; 0 where
    // a stored zero makes it not finite, or where it would be negative.
    static double stripWidth(const Subdivision& subdivision, float measureLength);
    static QString programText(std::int64_t programNumber);
    static QString offsetText(std::int64_t offsetIncrement);

    // The rows the form shows, top to bottom, by title, with whether their control acts.
    struct ShownRow {
        QString title;
        bool enabled = true;
        bool operator==(const ShownRow&) const = default;
    };
    std::vector<ShownRow> shownRows() const;
    // A row's control by title ("Mute", "Sound", "Remove subdivision"...); null for none.
    QWidget* control(const QString& title) const;
    QScrollArea* stripArea() const { return stripArea_; }
    QWidget* stripWidget() const { return strip_.widget; }
    Form* form() const { return form_; }

    // What the buttons do, as a click runs it.
    void pressRemove();
    void pressMatchSwing();
    void pressClearColor();
    // Opens the colour dialog (non-native, without alpha, not blocking).
    void openColorDialog();

private:
    struct Row {
        QString title;
        FormSection* section = nullptr;
        QWidget* row = nullptr;
        QWidget* control = nullptr;
    };

    void build();
    QWidget* addRow(FormSection* section, const QString& title, QWidget* row, QWidget* control);
    QWidget* titledRow(FormSection* section, const QString& title, QWidget* control);
    QWidget* captionedRow(FormSection* section, const QString& title, QWidget* field, const QString& caption);
    void setShown(const QString& title, bool shown);

    const std::shared_ptr<ObservedSubdivisionManager> subdivisionManager_;
    const std::string subdivisionID_;
    const DispatchFunction dispatch_;
    SubdivisionStepStripFactory stepStripFactory_;
    // Set while a switch or the type dispatches: the rows that rebuild
    // shows or hides fade.
    const editorAnimation::SharedTransaction transaction_ = std::make_shared<editorAnimation::Transaction>();

    Form* form_ = nullptr;
    std::vector<Row> rows_;
    FormSection* noticeSection_ = nullptr;
    FormSection* probabilitySection_ = nullptr;
    FormSection* volumeSection_ = nullptr;
    FormSection* soundSection_ = nullptr;
    FormSection* sequencerSection_ = nullptr;
    FormSection* durationSection_ = nullptr;
    FormSection* offsetSection_ = nullptr;
    FormSection* swingSection_ = nullptr;
    FormSection* colorSection_ = nullptr;
    FormSection* removeSection_ = nullptr;

    FormSlider* probability_ = nullptr;
    FormSwitch* mute_ = nullptr;
    FormSwitch* volumeVariation_ = nullptr;
    FormSlider* maxVolume_ = nullptr;
    FormSlider* minVolume_ = nullptr;
    FormSlider* variationChance_ = nullptr;
    FormSlider* volume_ = nullptr;
    FormSegmentedControl* subdivisionType_ = nullptr;
    FormSegmentedControl* midiDestination_ = nullptr;
    PickerWithKeyboard* midiChannel_ = nullptr;
    PickerWithKeyboard* midiProgram_ = nullptr;
    PickerWithKeyboard* sound_ = nullptr;
    SettingsScreenCellSwitch* midiSequencer_ = nullptr;
    SettingsScreenCellSwitch* sequenced_ = nullptr;
    QScrollArea* stripArea_ = nullptr;
    SubdivisionStepStrip strip_;
    PickerWithKeyboard* sequenceLength_ = nullptr;
    PickerWithKeyboard* duration_ = nullptr;
    PickerWithKeyboard* offset_ = nullptr;
    PickerWithKeyboard* offsetType_ = nullptr;
    SettingsScreenCellSwitch* swing_ = nullptr;
    FormSlider* swingAmount_ = nullptr;
    QPushButton* matchSwing_ = nullptr;
    QToolButton* colorSwatch_ = nullptr;
    QToolButton* clearColor_ = nullptr;
    QPushButton* remove_ = nullptr;

    // What the last apply showed, so an unchanged store costs a comparison.
    std::optional<Metronome> appliedMetronome_;
    std::vector<std::string> appliedSounds_;
    Binding<SubdivisionColorComponents> colorBinding_;
};

} // namespace tactivo
