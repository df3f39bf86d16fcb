#pragma once

#include "app/inspector/AudioVisualizationScrollerCoordinator.h"

#include <functional>
#include <memory>

namespace tactivo {

// Turns the desktop's zoom inputs into pinch reports with a cumulative
// scale, the way a touch pinch recogniser reports them: a touch pinch (total
// scale), the touchpad's native zoom gesture (deltas, accumulated) and
// Ctrl+wheel (a step factor per notch; the pinch ends after a pause).
//
// "began" is reported with the first scale other than 1: the recogniser
// begins only once the fingers moved, and a report of exactly 1 would set
// the zoom to 1. Free of Qt; the pause runs on `postAfter` (the main queue).
class ZoomGestureTracker {
public:
    using PinchState = AudioVisualizationScrollerCoordinator::PinchState;
    using Report = std::function<void(PinchState state, double scale)>;
    using PostAfter = std::function<void(double delaySeconds, std::function<void()> task)>;

    // The pause after the last wheel notch that ends a wheel pinch.
    static constexpr double wheelPause = 0.3;

    static PostAfter mainQueue();
    // The scale of one wheel step; 120 eighths of a degree make a notch.
    static double wheelFactor(double angleDeltaY);

    explicit ZoomGestureTracker(Report report, PostAfter postAfter = mainQueue());
    ~ZoomGestureTracker();
    ZoomGestureTracker(const ZoomGestureTracker&) = delete;
    ZoomGestureTracker& operator=(const ZoomGestureTracker&) = delete;

    // A touch pinch: its cumulative scale at every update.
    void pinchStarted();
    void pinchScaled(double totalScale);
    void pinchFinished(bool cancelled);

    // The touchpad's native zoom gesture: deltas of the scale.
    void nativeZoomBegan();
    void nativeZoom(double delta);
    void nativeZoomEnded();

    // One Ctrl+wheel step; a step of factor 1 (a sideways wheel) is ignored.
    void wheelZoom(double factor);

    bool isPinching() const { return source_ != Source::none; }

private:
    enum class Source { none, pinch, wheel };

    void start(Source source);
    void scaled(double total);
    void finish(PinchState state);

    Report report_;
    PostAfter postAfter_;
    Source source_ = Source::none;
    bool began_ = false;
    double total_ = 1.0;
    unsigned long wheelGeneration_ = 0;
    std::shared_ptr<ZoomGestureTracker*> alive_;
};

} // namespace tactivo
