/*
 * Builds the latency calibration form and keeps its two controls in step with their settings. The
 * constructor lays out the header and four form sections, then subscribes to both settings. Each
 * announcement reaches showLatency or showPeakFactor on the view's thread through onOwnThread. The
 * user's slider moves write the peak setting and come back through that subscription, while the
 * stepper reads and writes the latency setting through a binding. The Run calibration button asks
 * for microphone permission, then on the main queue dispatches either the calibration sequence or
 * an alert.
 */
#include "app/inspector/InspectorCalibrationView.h"

#include "app/editors/EditorLook.h"
#include "app/editors/FormControls.h"
#include "app/editors/SettingsScreenCellButton.h"
#include "app/inspector/RecordPermission.h"
#include "app/store/RouteTypes.h"
#include "app/store/SharedDefaults.h"
#include "app/store/TactivoActions.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/AppearanceService.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QSignalBlocker>
#include <QSlider>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tactivo {

namespace {

QLabel* bodyLabel(const QString& text)
{
    // The label is made without a parent; the layout it is added to takes it.
    auto* label = new QLabel(text);
    label->setFont(editorLook::bodyFont());
    return label;
}

} // namespace

InspectorCalibrationView::InspectorCalibrationView(DispatchFunction dispatch,
                                                   AppStorageCompat<std::int64_t> inspectorAudioLatencyCompensation,
                                                   AppStorageCompat<double> inspectorPeakAmplificationFactor,
                                                   std::shared_ptr<RecordPermission> permission,
                                                   NavigationHeader::Item leading, QWidget* parent)
    : QWidget(parent), dispatch_(std::move(dispatch)), latency_(std::move(inspectorAudioLatencyCompensation)),
      peakFactorSetting_(std::move(inspectorPeakAmplificationFactor)),
      permission_(permission ? std::move(permission) : RecordPermission::system()),
      header_(new NavigationHeader(QStringLiteral("Latency calibration"), std::move(leading), {}, this))
{
    auto* layout = new QVBoxLayout(this);
    // Zero margins and spacing keep the header flush with the form.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(header_);
    auto* form = new Form(this);
    // Stretch 1 gives the form all the height the header leaves.
    layout->addWidget(form, 1);

    auto* explanationSection = form->addSection(new FormSection);
    explanation_ = new QLabel(explanation());
    explanation_->setFont(editorLook::bodyFont());
    explanation_->setWordWrap(true);
    explanation_->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    // The explanation gets the same vertical padding as the other rows, above and below.
    explanation_->setContentsMargins(0, editorLook::rowVerticalPadding, 0, editorLook::rowVerticalPadding);
    explanationSection->addRow(explanation_);

    auto* runSection = form->addSection(new FormSection);
    runCalibration_ = new SettingsScreenCellButton(
        QStringLiteral("Run calibration"), QStringLiteral("Run the inspector calibration to calculate input latency"),
        [this] { runCalibration(); });
    runCalibration_->setContentsMargins(0, editorLook::rowVerticalPadding, 0, editorLook::rowVerticalPadding);
    runSection->addRow(runCalibration_);

    auto* latencySection = form->addSection(new FormSection);
    // The stepper's range is -2000 to 5000 in steps of 10, from the header's constants.
    latencyStepper_ = new FormStepper(latencyLower, latencyUpper, latencyStep);
    latencySection->addRow(QStringLiteral("Latency compensation"), latencyStepper_);

    auto* peakSection = form->addSection(new FormSection);
    auto* peakBlock = new QWidget;
    auto* peakColumn = new QVBoxLayout(peakBlock);
    peakColumn->setContentsMargins(0, editorLook::rowVerticalPadding, 0, editorLook::rowVerticalPadding);
    peakColumn->setSpacing(8);
    auto* peakRow = new QHBoxLayout;
    peakRow->setContentsMargins(0, 0, 0, 0);
    peakRow->addWidget(bodyLabel(QStringLiteral("Peak factor")));
    peakRow->addStretch(1);
    peakFactor_ = new QSlider(Qt::Horizontal);
    // Positions run 0 to 100, hundredths of the factor, so 0.7 sits at position 70.
    peakFactor_->setRange(0, peakFactorPositions);
    peakFactor_->setSingleStep(1);
    // A page step of 10 positions moves the factor by 0.1.
    peakFactor_->setPageStep(10);
    peakFactor_->setMaximumWidth(250);
    peakFactor_->setMinimumWidth(120);
    peakFactor_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    peakRow->addWidget(peakFactor_, 1);
    peakColumn->addLayout(peakRow);
    peakFactorCaption_ = new QLabel(QStringLiteral(
        "The multiplication factor that determines a peak.  Lower values will tend to find more peaks."));
    peakFactorCaption_->setFont(editorLook::captionFont());
    peakFactorCaption_->setWordWrap(true);
    peakFactorCaption_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    editorLook::useSecondaryText(peakFactorCaption_);
    // The caption is recoloured on each appearance change. The connection's context is the
    // caption, so the connection ends when the caption is destroyed.
    connect(&platform::AppearanceService::shared(), &platform::AppearanceService::appearanceChanged, peakFactorCaption_,
            [this] { editorLook::useSecondaryText(peakFactorCaption_); });
    peakColumn->addWidget(peakFactorCaption_);
    peakSection->addRow(peakBlock);

    // A user's move (drag, track click, wheel, keys) writes the setting; the
    // setting's announcement then moves the slider, with its signals blocked.
    connect(peakFactor_, &QAbstractSlider::actionTriggered, this, [this](int) {
        // sliderPosition is read, not value: when actionTriggered fires, Qt has moved the position
        // but not yet the value. Position 35 writes 0.35.
        const AppStorageCompat<double> setting = peakFactorSetting_;
        setting.setWrappedValue(peakFactor_->sliderPosition() / double(peakFactorPositions));
    });

    // Latency changes from any writer, such as the calibration or the stepper, refresh the stepper
    // on the view's thread.
    latencySubscription_ =
        latency_.subscribe([this](const std::int64_t&) { onOwnThread(&InspectorCalibrationView::showLatency); });
    // Peak factor changes, including the slider's own writes, move the slider on the view's
    // thread.
    peakFactorSubscription_ =
        peakFactorSetting_.subscribe([this](const double&) { onOwnThread(&InspectorCalibrationView::showPeakFactor); });
}

InspectorCalibrationView::~InspectorCalibrationView() = default;

AppStorageCompat<std::int64_t> InspectorCalibrationView::latencySetting()
{
    // Key inspectorAudioLatencyCompensation, default 0, on the shared defaults.
    return AppStorageCompat<std::int64_t>(0, "inspectorAudioLatencyCompensation", sharedDefaults());
}

AppStorageCompat<double> InspectorCalibrationView::peakFactorSetting()
{
    // Key inspectorPeakAmplificationFactor, default 0.7, which puts the slider at 70.
    return AppStorageCompat<double>(0.7, "inspectorPeakAmplificationFactor", sharedDefaults());
}

QString InspectorCalibrationView::explanation()
{
    return QStringLiteral(
        "The Tactivo Inspector feature works best when it's calibrated.\n\n"
        "Every audio setup has its own delay between the click leaving the speaker and the microphone hearing it. "
        "Measure it once, and again whenever you change your setup, for example from headphones to speakers.\n\n"
        "Tactivo has to hear its own click: turn the volume up, or hold the headphone speaker to the microphone.\n\n"
        "While it measures, Tactivo clicks for about 10 seconds, so find a quiet room.\n\n"
        "The measured number of frames of latency is stored automatically and applied whenever you use the "
        "inspector. You can adjust it, or measure it again, from the Settings screen.");
}

void InspectorCalibrationView::onOwnThread(void (InspectorCalibrationView::*show)())
{
    // On the view's own thread, the update runs at once.
    if (QThread::currentThread() == thread()) {
        (this->*show)();
        return;
    }
    // From another thread, the call is queued with this view as context, so Qt drops it if the
    // view is destroyed before it runs.
    QMetaObject::invokeMethod(
        this, [this, show] { (this->*show)(); }, Qt::QueuedConnection);
}

void InspectorCalibrationView::showLatency()
{
    // The binding captures a copy of the setting, not this view. Each stepper write goes straight
    // to the setting, whose announcement calls showLatency again.
    const AppStorageCompat<std::int64_t> setting = latency_;
    latencyStepper_->apply(
        Binding<std::int64_t>{[setting] { return setting.wrappedValue(); },
                              [setting](const std::int64_t& value) { setting.setWrappedValue(value); }});
}

void InspectorCalibrationView::showPeakFactor()
{
    // Stored values outside 0..1 are clamped before being shown: 1.3 shows as 100 and -0.2 as 0.
    const double factor = std::clamp(peakFactorSetting_.wrappedValue(), 0.0, 1.0);
    // Blocking signals keeps this programmatic setValue from emitting valueChanged and similar
    // signals while the slider follows the setting.
    const QSignalBlocker blocker(peakFactor_);
    // Rounding to the nearest position: 0.705 gives 70.5, which rounds to 71.
    peakFactor_->setValue(static_cast<int>(std::lround(factor * peakFactorPositions)));
}

void InspectorCalibrationView::runCalibration()
{
    // The answer may come on any thread and after this form is gone: it acts
    // on the main thread, through the dispatch only.
    QPointer<InspectorCalibrationView> guard(this);
    // The reply may come on any thread, so it hops to the main queue. It captures a QPointer and a
    // copy of the dispatch function, not this.
    permission_->request([guard, dispatch = dispatch_](bool granted) {
        platform::DispatchQueue::main().async([guard, dispatch, granted] {
            // Nothing happens if the form was destroyed before the reply arrived, or if the
            // dispatch function is empty.
            if (!guard || !dispatch)
                return;
            // Granted starts the calibration sequence; refused routes an alert asking the user to
            // enable the microphone.
            if (granted)
                dispatch(TactivoActions::runCalibrationSequence());
            else
                dispatch(TactivoActions::route(RouteTypes::showAlert(
                    "Error", "Please enable microphone permission for Tactivo in the Settings app.")));
        });
    });
}

} // namespace tactivo
