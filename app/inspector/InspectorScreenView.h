#pragma once

#include "app/inspector/LiveInspectorViewModel.h"
#include "app/store/AppStorageCompat.h"
#include "app/store/Middleware.h"
#include "core/host/MetronomeInputType.h"
#include "platform/foundation/Subscription.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ViewController.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>

namespace tactivo {

class BeatIndicatorView;
class InspectorCalibrationView;
class InspectorViewWrapper;
class KeyCommandController;
class PlaybackControls;
class RecordPermission;
class StartStopButtonWrapper;
class TactivoStore;

// The stored "inspectorInputType": 0 records nothing, 2 MIDI, anything else
// the microphone.
MetronomeInputType inspectorInputType(std::int64_t stored);

// The inspector tab's root. Calibrated: the beat indicator, the timeline with
// the export menu over it and the start/stop bar, which (like the keyboard)
// starts the metronome recording the chosen input. Not yet calibrated: the
// latency calibration form. The layout follows "hasCalibratedInspector"
// whoever writes it. Each time the calibrated layout appears it asks for the
// microphone and warns when refused.
class InspectorScreenView : public QWidget {
public:
    InspectorScreenView(std::shared_ptr<TactivoStore> mainStore, LiveInspectorViewModel::Source timelineSource,
                        DispatchFunction dispatch, AppStorageCompat<bool> hasCalibratedInspector,
                        AppStorageCompat<std::int64_t> inputType,
                        std::shared_ptr<platform::UserDefaults> settingsStore = nullptr,
                        std::shared_ptr<RecordPermission> permission = nullptr, QWidget* parent = nullptr);
    ~InspectorScreenView() override;

    bool isCalibratedLayout() const;
    // Null in the other layout.
    InspectorCalibrationView* calibrationView() const;
    BeatIndicatorView* beatIndicator() const;
    InspectorViewWrapper* timeline() const;
    PlaybackControls* playbackControls() const;
    StartStopButtonWrapper* startStopButton() const;
    KeyCommandController* keyCommands() const;
    MetronomeInputType inputType() const { return inspectorInputType(inputType_.wrappedValue()); }

    class CalibratedLayout;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showLayout(bool calibrated);
    void applyInputType();

    std::shared_ptr<TactivoStore> mainStore_;
    LiveInspectorViewModel::Source timelineSource_;
    DispatchFunction dispatch_;
    AppStorageCompat<bool> hasCalibratedInspector_;
    AppStorageCompat<std::int64_t> inputType_;
    std::shared_ptr<platform::UserDefaults> settingsStore_;
    std::shared_ptr<RecordPermission> permission_;

    QPointer<CalibratedLayout> calibrated_;
    QPointer<InspectorCalibrationView> calibration_;
    platform::Subscription calibratedSubscription_;
    platform::Subscription inputTypeSubscription_;
};

// The inspector tab's page for the tab shell: its settings on the app-group
// store, the timeline on the engine's scheduler.
std::shared_ptr<platform::ViewController>
makeInspectorScreen(const std::shared_ptr<TactivoStore>& store,
                    const std::shared_ptr<SubdivisionManager>& subdivisionManager);

} // namespace tactivo
