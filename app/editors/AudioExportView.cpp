/*
 * Builds the audio-export form and keeps it in step with three settings: the length type, a
 * measure count and a run time in seconds. The constructor builds the widgets and subscribes to
 * all three settings, so any change to any of them runs apply(). apply() rebuilds the bindings
 * that the segmented control and the two pickers read and write, and shows only the picker that
 * matches the length type. Export reads the settings, clamps them and dispatches either an export
 * command, with -1 in the unused slot, or an alert when the time is zero.
 */
#include "app/editors/AudioExportView.h"

#include "app/editors/EditorLook.h"
#include "app/editors/FormControls.h"
#include "app/editors/NavigationHeader.h"
#include "app/editors/PickerWithKeyboard.h"
#include "app/screens/common/Look.h"
#include "app/store/RouteTypes.h"
#include "app/store/SharedDefaults.h"
#include "app/store/TactivoActions.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/PresentedKeys.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tactivo {

// Only 0 and 1 map to a type. Any other raw number gives nullopt, so the segmented control's
// setter in apply() then writes nothing.
std::optional<AudioExportLengthType> SettingRawValue<AudioExportLengthType>::make(std::int64_t raw)
{
    switch (raw) {
    case 0:
        return AudioExportLengthType::time;
    case 1:
        return AudioExportLengthType::measures;
    default:
        return std::nullopt;
    }
}

// Measures start at 1, so a stored 0 or a negative number shows and exports as 1 measure, and 5000
// becomes 1000.
std::int64_t clampedExportMeasures(std::int64_t stored)
{
    return std::clamp<std::int64_t>(stored, 1, exportMaximumMeasures);
}

// Zero is allowed here, unlike for measures; exportPressed answers it with an alert. The top, 15 *
// 60 + 59 = 959, is 15 min 59 s.
std::int64_t clampedExportSeconds(std::int64_t stored)
{
    return std::clamp<std::int64_t>(stored, 0, exportMaximumSeconds);
}

const QStringList& exportMeasureLabels()
{
    // Built once, on the first call. Entry i is the label for i + 1 measures, which apply() relies
    // on when it selects row measures - 1.
    static const QStringList labels = [] {
        QStringList list;
        list.reserve(static_cast<int>(exportMaximumMeasures));
        for (std::int64_t count = 1; count <= exportMaximumMeasures; ++count)
            list << QString::number(count) + QStringLiteral(" measure") + (count < 2 ? "" : "s");
        return list;
    }();
    return labels;
}

QString exportTimeText(std::int64_t seconds)
{
    // For example, 125 seconds gives 2 minutes and 5 left over, so "2 min 5 seconds". Only a
    // remainder of exactly 1 is singular, so 60 gives "1 min 0 seconds".
    const std::int64_t minutes = seconds / 60;
    const std::int64_t rest = seconds % 60;
    return QString::number(minutes) + QStringLiteral(" min ") + QString::number(rest) + QStringLiteral(" second") +
           (rest == 1 ? "" : "s");
}

QPushButton* makeExportButton(QWidget* parent)
{
    auto* button = new QPushButton(QStringLiteral("Export"), parent);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setMinimumHeight(44);
    button->setFont(editorLook::bodyFont());
    button->setCursor(Qt::PointingHandCursor);
    // The header's Close button gets the cancel role in the constructor; this button gets the
    // default role.
    platform::PresentedKeys::setRoles(button, platform::PresentedKeys::defaultRole);
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 8px;"
                                         " padding: 8px; }"
                                         "QPushButton:pressed { background: %2; }")
                              .arg(Look::accentBlueColor().name(), Look::accentBlueColor().darker(130).name()));
    return button;
}

namespace {

std::shared_ptr<platform::UserDefaults> appGroupStoreOr(std::shared_ptr<platform::UserDefaults> store)
{
    // Without the app-group store the values fall back to the standard one.
    return store ? store : sharedDefaults();
}

QStringList minuteRows()
{
    QStringList rows;
    // The minute rows run from 0 to exportMaximumSeconds / 60, that is 0 to 15, so a row's index
    // equals its minute.
    for (int minute = 0; minute <= exportMaximumSeconds / 60; ++minute)
        rows << QString::number(minute);
    return rows;
}

QStringList secondRows()
{
    QStringList rows;
    // The seconds column has rows 0 to 59, so here too a row's index equals its value.
    for (int second = 0; second < 60; ++second)
        rows << QString::number(second);
    return rows;
}

} // namespace

AudioExportView::AudioExportView(DispatchFunction dispatch, LengthType lengthType, std::int64_t curLengthInMeasures,
                                 std::int64_t curLengthInTime, std::shared_ptr<platform::UserDefaults> settingsStore,
                                 QWidget* parent)
    : QWidget(parent), dispatch_(std::move(dispatch)),
      lengthType_(lengthType, "exportType", appGroupStoreOr(settingsStore)),
      curLengthInMeasures_(curLengthInMeasures, "exportLengthInMeasures", appGroupStoreOr(settingsStore)),
      curLengthInTime_(curLengthInTime, "exportLengthInTime", appGroupStoreOr(settingsStore))
{
    // Presented over the tabs: nothing of them may show through.
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // This uses dispatch_ and not the parameter, because the parameter was already moved into the
    // member in the initializer list.
    header_ = new NavigationHeader(QStringLiteral("Audio export"), {},
                                   {QStringLiteral("Close"), {}, NavigationHeader::dismissAction(dispatch_)}, this);
    platform::PresentedKeys::setRoles(header_->trailingButton(), platform::PresentedKeys::cancelRole);
    layout->addWidget(header_);

    form_ = new Form(this);
    section_ = form_->addSection(new FormSection(
        QString(), QStringLiteral("Export an audio track of the current metronome. Chose the run time of the track "
                                  "using either number of measures or number of minutes/seconds")));
    // The segment order Time, Measures matches the raw values 0 and 1. The binding in apply()
    // therefore treats the segment index as the raw value.
    lengthTypeControl_ = new FormSegmentedControl({QStringLiteral("Time"), QStringLiteral("Measures")});
    lengthTypeControl_->setAccessibleName(QStringLiteral("Length type"));
    // A segmented picker without a title spans its row.
    lengthTypeControl_->setMaximumWidth(QWIDGETSIZE_MAX);
    lengthTypeControl_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    section_->addRow(lengthTypeControl_);
    measuresRow_ = new PickerWithKeyboard({QStringLiteral("Measures")});
    // apply() shows and hides these returned row boxes, not the pickers inside them.
    measuresRowBox_ = section_->addRow(measuresRow_);
    timeRow_ = new PickerWithKeyboard({QStringLiteral("Minutes"), QStringLiteral("Seconds")});
    timeRowBox_ = section_->addRow(timeRow_);
    layout->addWidget(form_, 1);

    exportButton_ = makeExportButton(this);
    auto* buttonBox = new QHBoxLayout;
    buttonBox->setContentsMargins(16, 8, 16, 16);
    buttonBox->addWidget(exportButton_);
    layout->addLayout(buttonBox);
    connect(exportButton_, &QPushButton::clicked, this, [this] { exportPressed(); });

    // A value written here, by the other export form or by the other program
    // shows at once.
    const auto reapply = [this](const auto&) { apply(); };
    // The subscriptions come last, so any apply() they run finds every widget pointer already set.
    // reapply ignores the value it is passed because apply() reads all three settings again.
    subscriptions_.push_back(lengthType_.subscribe(reapply));
    subscriptions_.push_back(curLengthInMeasures_.subscribe(reapply));
    subscriptions_.push_back(curLengthInTime_.subscribe(reapply));
}

AudioExportView::~AudioExportView() = default;

// Each call hands the controls fresh bindings. A control's setter writes a setting, and that write
// comes back through a subscription into apply() again.
void AudioExportView::apply()
{
    const LengthType type = lengthType_.wrappedValue();
    // The getter and setter capture their own copy of the setting object rather than this.
    lengthTypeControl_->apply(Binding<std::int64_t>{
        [storage = lengthType_] { return SettingRawValue<LengthType>::raw(storage.wrappedValue()); },
        [storage = lengthType_](const std::int64_t& segment) {
            // A segment index with no matching type, such as 2, is dropped, and the stored type
            // stays as it was.
            if (auto chosen = SettingRawValue<LengthType>::make(segment))
                storage.setWrappedValue(*chosen);
        }});

    // A stored 0 clamps to 1, which selects label index 0, "1 measure".
    const std::int64_t measures = clampedExportMeasures(curLengthInMeasures_.wrappedValue());
    // The picker works in row indexes: the getter gives the clamped count minus one and the setter
    // stores row + 1. So row 0 writes 1 and row 999 writes 1000.
    measuresRow_->apply(
        QStringLiteral("Run time"), exportMeasureLabels().at(static_cast<int>(measures - 1)), {exportMeasureLabels()},
        arrayBinding(Binding<std::int64_t>{
            [storage = curLengthInMeasures_] { return clampedExportMeasures(storage.wrappedValue()) - 1; },
            [storage = curLengthInMeasures_](const std::int64_t& row) { storage.setWrappedValue(row + 1); }}));

    const std::int64_t seconds = clampedExportSeconds(curLengthInTime_.wrappedValue());
    // The row lists are static, built once and then shared by every view.
    static const QStringList minutes = minuteRows();
    static const QStringList secondsInMinute = secondRows();
    timeRow_->apply(
        QStringLiteral("Run time"), exportTimeText(seconds), {minutes, secondsInMinute},
        Binding<std::vector<int>>{[storage = curLengthInTime_] {
                                      // For example, a stored 959 reads as {15, 59}, and a stored
                                      // 2000 clamps to 959 first.
                                      const std::int64_t time = clampedExportSeconds(storage.wrappedValue());
                                      return std::vector<int>{static_cast<int>(time / 60), static_cast<int>(time % 60)};
                                  },
                                  [storage = curLengthInTime_](const std::vector<int>& pair) {
                                      // A report with fewer than two columns writes nothing. {2,
                                      // 5} stores 2 * 60 + 5 = 125.
                                      if (pair.size() >= 2)
                                          storage.setWrappedValue(std::int64_t{pair[0]} * 60 + pair[1]);
                                  }});

    // Both keep their values while the other is shown.
    measuresRowBox_->setVisible(type == LengthType::measures);
    timeRowBox_->setVisible(type == LengthType::time);
}

void AudioExportView::exportPressed()
{
    // The local copy keeps the function alive for the call, should a dispatch below lead to this
    // view's destruction.
    const DispatchFunction dispatch = dispatch_;
    if (!dispatch)
        return;
    // After clamping, a measure count is never zero, so this path needs no alert and sends -1 as
    // the seconds.
    if (lengthType_.wrappedValue() == LengthType::measures) {
        dispatch(
            TactivoActions::sendMetronomeExportCommand(-1, clampedExportMeasures(curLengthInMeasures_.wrappedValue())));
        return;
    }
    const std::int64_t seconds = clampedExportSeconds(curLengthInTime_.wrappedValue());
    // The check uses the clamped value, so a stored negative number also reaches this alert. The
    // form stays open either way.
    if (seconds == 0) {
        dispatch(TactivoActions::route(
            RouteTypes::showAlert("Error", "Please select a time longer than 0 minutes and 0 seconds")));
        return;
    }
    // The time path sends -1 as the measure count.
    dispatch(TactivoActions::sendMetronomeExportCommand(seconds, -1));
}

std::shared_ptr<platform::ViewController> makeAudioExportForm(const DispatchFunction& dispatch,
                                                              AudioExportLengthType lengthType,
                                                              std::int64_t curLengthInMeasures,
                                                              std::int64_t curLengthInTime,
                                                              std::shared_ptr<platform::UserDefaults> settingsStore)
{
    return std::make_shared<platform::ViewController>(
        new AudioExportView(dispatch, lengthType, curLengthInMeasures, curLengthInTime, std::move(settingsStore)));
}

} // namespace tactivo
