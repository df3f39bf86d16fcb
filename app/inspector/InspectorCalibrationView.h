#pragma once

#include "app/editors/NavigationHeader.h"
#include "app/store/AppStorageCompat.h"
#include "app/store/Middleware.h"
#include "platform/foundation/Subscription.h"

#include <QWidget>

#include <cstdint>
#include <memory>

class QLabel;
class QSlider;

namespace tactivo {

class FormStepper;
class RecordPermission;
class SettingsScreenCellButton;

// The latency calibration form: what calibration is for, a button that starts
// it, and the stored input latency and peak-detection factor, edited in place.
// The two values are written straight to their settings, and the controls
// follow every other writer of those keys (the calibration itself, the
// settings page).
class InspectorCalibrationView : public QWidget {
public:
    static constexpr std::int64_t latencyLower = -2000;
    static constexpr std::int64_t latencyUpper = 5000;
    static constexpr std::int64_t latencyStep = 10;
    // The slider's positions: hundredths of the factor.
    static constexpr int peakFactorPositions = 100;

    // `leading`: the navigation bar's leading button (none in the tab).
    // `permission` null: the program's.
    InspectorCalibrationView(DispatchFunction dispatch,
                             AppStorageCompat<std::int64_t> inspectorAudioLatencyCompensation,
                             AppStorageCompat<double> inspectorPeakAmplificationFactor,
                             std::shared_ptr<RecordPermission> permission = nullptr,
                             NavigationHeader::Item leading = {}, QWidget* parent = nullptr);
    ~InspectorCalibrationView() override;

    // The settings with the inspector's defaults, on the app-group store.
    static AppStorageCompat<std::int64_t> latencySetting();
    static AppStorageCompat<double> peakFactorSetting();

    static QString explanation();

    NavigationHeader* header() const { return header_; }
    QLabel* explanationLabel() const { return explanation_; }
    SettingsScreenCellButton* runCalibrationCell() const { return runCalibration_; }
    FormStepper* latencyStepper() const { return latencyStepper_; }
    QSlider* peakFactorSlider() const { return peakFactor_; }
    QLabel* peakFactorCaption() const { return peakFactorCaption_; }

private:
    void runCalibration();
    void showLatency();
    void showPeakFactor();
    // Runs `show` on this view's thread: a setting may change on another.
    void onOwnThread(void (InspectorCalibrationView::*show)());

    DispatchFunction dispatch_;
    AppStorageCompat<std::int64_t> latency_;
    AppStorageCompat<double> peakFactorSetting_;
    std::shared_ptr<RecordPermission> permission_;

    NavigationHeader* header_;
    QLabel* explanation_ = nullptr;
    SettingsScreenCellButton* runCalibration_ = nullptr;
    FormStepper* latencyStepper_ = nullptr;
    QSlider* peakFactor_ = nullptr;
    QLabel* peakFactorCaption_ = nullptr;
    platform::Subscription latencySubscription_;
    platform::Subscription peakFactorSubscription_;
};

} // namespace tactivo
