/*
 * Shows one of two layouts on the inspector screen, chosen by the hasCalibratedInspector setting.
 * The calibration form is shown until calibration is done, then the timeline layout with beat
 * indicator, playback controls, start/stop button and key commands. Subscriptions to that setting
 * and to the input-type setting hop to the widget's thread and call showLayout or applyInputType.
 * showLayout swaps layouts by hiding the old one and deferring its deletion. CalibratedLayout owns
 * the store slices its parts subscribe to and deletes those parts before the slices go.
 * makeInspectorScreen builds a screen from a store and a subdivision manager on the shared
 * defaults.
 */
#include "app/inspector/InspectorScreenView.h"

#include "app/inspector/InspectorCalibrationView.h"
#include "app/inspector/InspectorViewWrapper.h"
#include "app/inspector/PlaybackControls.h"
#include "app/inspector/RecordPermission.h"
#include "app/inspector/StartStopButtonWrapper.h"
#include "app/keyboard/KeyCommandController.h"
#include "app/screens/main/BeatIndicatorView.h"
#include "app/store/RouteTypes.h"
#include "app/store/SharedDefaults.h"
#include "app/store/StoreSlice.h"
#include "app/store/TactivoActions.h"
#include "app/store/TactivoStore.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/SystemLog.h"
#include "platform/ui/AppearanceService.h"

#include <QApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QHideEvent>
#include <QShowEvent>
#include <QThread>
#include <QVBoxLayout>

namespace tactivo {

MetronomeInputType inspectorInputType(std::int64_t stored)
{
    // 0 maps to none and 2 to midi. Every other stored value, including the default 1 and unknown
    // numbers, maps to audio.
    switch (stored) {
    case 0:
        return MetronomeInputType::none;
    case 2:
        return MetronomeInputType::midi;
    default:
        return MetronomeInputType::audio;
    }
}

// The calibrated layout, with the store slices its parts follow. The parts go
// before the slices they subscribe to.
class InspectorScreenView::CalibratedLayout : public QWidget {
public:
    CalibratedLayout(TactivoStore& store, LiveInspectorViewModel::Source timelineSource, DispatchFunction dispatch,
                     std::shared_ptr<TactivoStore> keyStore, MetronomeInputType inputType,
                     std::shared_ptr<RecordPermission> permission, QWidget* parent)
        : QWidget(parent), dispatch_(dispatch), permission_(std::move(permission)), metronomeSlice_(store),
          isPlayingSlice_(store,
                          [](const AppState& state) { return state.appMetronomeState.metronomeState.isPlaying; }),
          playbackSlice_(store, [](const AppState& state) { return state.appMetronomeState.playbackState; }),
          keyCommands_(std::make_unique<KeyCommandController>())
    {
        keyCommands_->mainStore = std::move(keyStore);
        keyCommands_->dispatch = dispatch;
        keyCommands_->inputType = inputType;

        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(2);

        indicator_ = new BeatIndicatorView;
        indicator_->setFixedHeight(26);
        auto* indicatorPadding = new QVBoxLayout;
        indicatorPadding->setContentsMargins(6, 2, 6, 0);
        indicatorPadding->addWidget(indicator_);
        column->addLayout(indicatorPadding);
        // Each metronome state change redraws the beats with the time signature's numerators and
        // denominators and the current beat in the measure.
        metronomeSubscription_ = metronomeSlice_.slice.subscribe([this](const AppMetronomeState& state) {
            indicator_->setBeats(state.metronome.timeSignatureNumerators(), state.metronome.timeSignatureDenominators(),
                                 state.metronomeState.curBeatInMeasure);
        });

        // The export menu floats over the timeline's top right corner.
        auto* overlay = new QGridLayout;
        // Timeline and playback controls share grid cell 0,0, so the controls float over the
        // timeline, aligned top right.
        overlay->setContentsMargins(0, 0, 0, 0);
        timeline_ = new InspectorViewWrapper(isPlayingSlice_.slice, std::move(timelineSource));
        playback_ = new PlaybackControls(playbackSlice_.slice, isPlayingSlice_.slice, dispatch);
        overlay->addWidget(timeline_, 0, 0);
        overlay->addWidget(playback_, 0, 0, Qt::AlignTop | Qt::AlignRight);
        column->addLayout(overlay, 1);

        startStop_ = new StartStopButtonWrapper(isPlayingSlice_.slice, dispatch, inputType);
        column->addWidget(startStop_);

        // Auto fill paints the palette's Window colour that applyAppearance sets.
        setAutoFillBackground(true);
        applyAppearance();
        connect(&platform::AppearanceService::shared(), &platform::AppearanceService::appearanceChanged, this,
                [this] { applyAppearance(); });
    }

    ~CalibratedLayout() override
    {
        // The subscription is cancelled first, so no announcement reaches the indicator during
        // teardown.
        metronomeSubscription_.cancel();
        // The parts subscribe to this layout's slices.
        delete startStop_;
        // Deleting the parts in the destructor body runs before the slice members are destroyed.
        // QWidget's own deletion of its children would happen only afterwards.
        delete playback_;
        delete timeline_;
    }

    void setInputType(MetronomeInputType inputType)
    {
        // The input type goes to both the key commands and the start/stop button.
        keyCommands_->inputType = inputType;
        startStop_->setInputType(inputType);
    }

    BeatIndicatorView* indicator_ = nullptr;
    InspectorViewWrapper* timeline_ = nullptr;
    PlaybackControls* playback_ = nullptr;
    StartStopButtonWrapper* startStop_ = nullptr;
    KeyCommandController& keyCommands() { return *keyCommands_; }

protected:
    void showEvent(QShowEvent* event) override
    {
        QWidget::showEvent(event);
        // The window coming back from the task bar is not the layout
        // appearing; its first showing is, however it comes.
        if (event->spontaneous() && hiddenWithWindow_) {
            hiddenWithWindow_ = false;
            return;
        }
        checkPermission();
    }

    void hideEvent(QHideEvent* event) override
    {
        QWidget::hideEvent(event);
        // The flag records whether the hide came from the window system.
        hiddenWithWindow_ = event->spontaneous();
    }

private:
    void checkPermission()
    {
        // The reply is logged as 1 or 0. Only a refusal goes on, hopping to the main queue to show
        // the alert.
        permission_->request([dispatch = dispatch_](bool granted) {
            platform::SystemLog::log("default",
                                     "Request record permission came back: " + std::to_string(granted ? 1 : 0));
            if (granted)
                return;
            platform::DispatchQueue::main().async([dispatch] {
                if (!dispatch)
                    return;
                // No settings page of the system lets a user grant the
                // microphone here: the button does nothing.
                dispatch(TactivoActions::route(RouteTypes::showConfirmationAlert(
                    "Warning",
                    "This feature can not function without access to the microphone.  Please visit the settings "
                    "app and enable microphone input.",
                    "Settings", [](const AlertAction&) {}, [](const AlertAction&) {})));
            });
        });
    }

    void applyAppearance()
    {
        QPalette palette = this->palette();
        // In dark appearance the application palette's Window colour is used; in light appearance
        // the fixed 230, 232, 230.
        palette.setColor(QPalette::Window, platform::AppearanceService::shared().isDark()
                                               ? QApplication::palette().color(QPalette::Window)
                                               : QColor(230, 232, 230));
        setPalette(palette);
    }

    DispatchFunction dispatch_;
    std::shared_ptr<RecordPermission> permission_;
    StoreSlice<AppMetronomeState> metronomeSlice_;
    StoreSlice<bool> isPlayingSlice_;
    StoreSlice<PlaybackState> playbackSlice_;
    std::unique_ptr<KeyCommandController> keyCommands_;
    platform::Subscription metronomeSubscription_;
    bool hiddenWithWindow_ = false;
};

InspectorScreenView::InspectorScreenView(std::shared_ptr<TactivoStore> mainStore,
                                         LiveInspectorViewModel::Source timelineSource, DispatchFunction dispatch,
                                         AppStorageCompat<bool> hasCalibratedInspector,
                                         AppStorageCompat<std::int64_t> inputType,
                                         std::shared_ptr<platform::UserDefaults> settingsStore,
                                         std::shared_ptr<RecordPermission> permission, QWidget* parent)
    : QWidget(parent), mainStore_(std::move(mainStore)), timelineSource_(std::move(timelineSource)),
      dispatch_(std::move(dispatch)), hasCalibratedInspector_(std::move(hasCalibratedInspector)),
      inputType_(std::move(inputType)), settingsStore_(settingsStore ? std::move(settingsStore) : sharedDefaults()),
      permission_(permission ? std::move(permission) : RecordPermission::system())
{
    // Strong focus lets keyPressEvent receive the keys that the key commands handle.
    setFocusPolicy(Qt::StrongFocus);
    // The key may be written on another thread (the calibration's): the
    // layout changes on this one.
    calibratedSubscription_ = hasCalibratedInspector_.subscribe([this](const bool& calibrated) {
        // On the widget's own thread the layout changes at once; otherwise the change is queued
        // with this widget as context.
        if (QThread::currentThread() == thread())
            showLayout(calibrated);
        else
            QMetaObject::invokeMethod(
                this, [this, calibrated] { showLayout(calibrated); }, Qt::QueuedConnection);
    });
    inputTypeSubscription_ = inputType_.subscribe([this](const std::int64_t&) {
        if (QThread::currentThread() == thread())
            applyInputType();
        else
            QMetaObject::invokeMethod(
                this, [this] { applyInputType(); }, Qt::QueuedConnection);
    });
}

InspectorScreenView::~InspectorScreenView()
{
    // Both subscriptions end before teardown, so no announcement reaches a half-destroyed screen.
    calibratedSubscription_.cancel();
    inputTypeSubscription_.cancel();
    // Before the store they follow may go with mainStore_.
    delete calibrated_.data();
    // The layout not shown is null, and deleting null does nothing.
    delete calibration_.data();
}

bool InspectorScreenView::isCalibratedLayout() const
{
    // The screen counts as calibrated exactly while the timeline layout exists.
    return calibrated_ != nullptr;
}

InspectorCalibrationView* InspectorScreenView::calibrationView() const
{
    return calibration_;
}

BeatIndicatorView* InspectorScreenView::beatIndicator() const
{
    return calibrated_ ? calibrated_->indicator_ : nullptr;
}

InspectorViewWrapper* InspectorScreenView::timeline() const
{
    return calibrated_ ? calibrated_->timeline_ : nullptr;
}

PlaybackControls* InspectorScreenView::playbackControls() const
{
    return calibrated_ ? calibrated_->playback_ : nullptr;
}

StartStopButtonWrapper* InspectorScreenView::startStopButton() const
{
    return calibrated_ ? calibrated_->startStop_ : nullptr;
}

KeyCommandController* InspectorScreenView::keyCommands() const
{
    return calibrated_ ? &calibrated_->keyCommands() : nullptr;
}

void InspectorScreenView::showLayout(bool calibrated)
{
    // Asking for the layout already shown does nothing, so repeated announcements of the same
    // value cost nothing.
    if (calibrated ? calibrated_ != nullptr : calibration_ != nullptr)
        return;
    // The layout going may be running the handler that got here.
    for (QWidget* old : {static_cast<QWidget*>(calibrated_.data()), static_cast<QWidget*>(calibration_.data())}) {
        // The old layout is hidden at once, and deleteLater destroys it only after the current
        // event handling returns.
        if (old) {
            old->hide();
            old->deleteLater();
        }
    }
    // Both pointers are cleared, so the accessors return null until a new layout exists.
    calibrated_ = nullptr;
    calibration_ = nullptr;
    QWidget* shown = nullptr;
    if (calibrated) {
        // Without a store, the screen is left with neither layout.
        if (!mainStore_)
            return;
        // The input type is read from the setting when the layout is made; later changes arrive
        // through applyInputType.
        calibrated_ = new CalibratedLayout(*mainStore_, timelineSource_, dispatch_, mainStore_,
                                           inspectorInputType(inputType_.wrappedValue()), permission_, this);
        shown = calibrated_;
    } else {
        // The form gets the same keys and defaults as InspectorCalibrationView's own settings, but
        // on settingsStore_ rather than always on the shared defaults.
        calibration_ = new InspectorCalibrationView(
            dispatch_, AppStorageCompat<std::int64_t>(0, "inspectorAudioLatencyCompensation", settingsStore_),
            AppStorageCompat<double>(0.7, "inspectorPeakAmplificationFactor", settingsStore_), permission_, {}, this);
        shown = calibration_;
    }
    // The layout is not managed by a layout manager: it is set to fill the screen here and kept
    // filling it by resizeEvent.
    shown->setGeometry(rect());
    shown->show();
}

void InspectorScreenView::applyInputType()
{
    // Only the timeline layout uses the input type; while the form is shown, changes are ignored.
    if (calibrated_)
        calibrated_->setInputType(inspectorInputType(inputType_.wrappedValue()));
}

void InspectorScreenView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (calibrated_)
        calibrated_->setGeometry(rect());
    if (calibration_)
        calibration_->setGeometry(rect());
}

void InspectorScreenView::keyPressEvent(QKeyEvent* event)
{
    // The key commands see each key first, and keys they do not handle go on to QWidget.
    if (calibrated_ && calibrated_->keyCommands().handleKey(event->key(), event->modifiers(), event->timestamp()))
        return;
    QWidget::keyPressEvent(event);
}

std::shared_ptr<platform::ViewController> makeInspectorScreen(const std::shared_ptr<TactivoStore>& store,
                                                              const std::shared_ptr<SubdivisionManager>& manager)
{
    // A missing store or manager gives no screen.
    if (!store || !manager)
        return nullptr;
    const auto settings = sharedDefaults();
    // Defaults: not calibrated, which shows the form, and input type 1, which maps to audio. The
    // same shared defaults also serve as the screen's settings store.
    return std::make_shared<platform::ViewController>(
        new InspectorScreenView(store, LiveInspectorViewModel::Source::of(manager), store->dispatchFunction(),
                                AppStorageCompat<bool>(false, "hasCalibratedInspector", settings),
                                AppStorageCompat<std::int64_t>(1, "inspectorInputType", settings), settings));
}

} // namespace tactivo
