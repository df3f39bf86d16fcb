#pragma once

#include "app/store/AppStorageCompat.h"
#include "app/store/Middleware.h"

#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QPushButton;

namespace tactivo {

class Form;
class FormSection;
class FormSegmentedControl;
class NavigationHeader;
class PickerWithKeyboard;

namespace platform {
class UserDefaults;
class ViewController;
} // namespace platform

// How the audio export's run time is given; kept in the settings as its raw value.
enum class AudioExportLengthType : std::int64_t { time = 0, measures = 1 };

template <> struct SettingRawValue<AudioExportLengthType> {
    using RawValue = std::int64_t;
    static std::optional<AudioExportLengthType> make(std::int64_t raw);
    static std::int64_t raw(AudioExportLengthType value) { return static_cast<std::int64_t>(value); }
};

// The run-time limits both export forms offer. The settings file is shared
// and may hold anything, so a stored length is shown and sent clamped to them.
constexpr std::int64_t exportMaximumMeasures = 1000;
constexpr std::int64_t exportMaximumSeconds = 15 * 60 + 59;
std::int64_t clampedExportMeasures(std::int64_t stored);
std::int64_t clampedExportSeconds(std::int64_t stored);

// "1 measure", "2 measures" ... "1000 measures": the rows of a run time in measures.
const QStringList& exportMeasureLabels();
// "2 min 5 seconds", "0 min 1 second".
QString exportTimeText(std::int64_t seconds);

// The full-width blue Export bar under an export form.
QPushButton* makeExportButton(QWidget* parent);

// The form that starts an audio export of the current metronome, by time or
// by measures. Its three choices are app-group settings written at every
// change, so the form opens as it was left; Export does not close it.
class AudioExportView : public QWidget {
public:
    using LengthType = AudioExportLengthType;

    // The three values apply while their settings key holds nothing usable.
    // A null store means the app-group store.
    AudioExportView(DispatchFunction dispatch, LengthType lengthType, std::int64_t curLengthInMeasures,
                    std::int64_t curLengthInTime, std::shared_ptr<platform::UserDefaults> settingsStore = nullptr,
                    QWidget* parent = nullptr);
    ~AudioExportView() override;

    // Shows the settings' current values; writes and dispatches nothing.
    void apply();

    NavigationHeader* header() const { return header_; }
    FormSection* section() const { return section_; }
    FormSegmentedControl* lengthTypeControl() const { return lengthTypeControl_; }
    // One of the two run-time rows is shown, after the length type.
    PickerWithKeyboard* measuresRow() const { return measuresRow_; }
    PickerWithKeyboard* timeRow() const { return timeRow_; }
    QPushButton* exportButton() const { return exportButton_; }

private:
    void exportPressed();

    DispatchFunction dispatch_;
    AppStorageCompat<LengthType> lengthType_;
    AppStorageCompat<std::int64_t> curLengthInMeasures_;
    AppStorageCompat<std::int64_t> curLengthInTime_;
    std::vector<platform::Subscription> subscriptions_;

    NavigationHeader* header_;
    Form* form_;
    FormSection* section_;
    FormSegmentedControl* lengthTypeControl_;
    PickerWithKeyboard* measuresRow_;
    PickerWithKeyboard* timeRow_;
    QWidget* measuresRowBox_;
    QWidget* timeRowBox_;
    QPushButton* exportButton_;
};

// The form hosted for a full-screen presentation.
std::shared_ptr<platform::ViewController>
makeAudioExportForm(const DispatchFunction& dispatch, AudioExportLengthType lengthType,
                    std::int64_t curLengthInMeasures, std::int64_t curLengthInTime,
                    std::shared_ptr<platform::UserDefaults> settingsStore = nullptr);

} // namespace tactivo
