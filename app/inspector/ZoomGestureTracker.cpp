/*
 * Maps every input onto three private steps: start resets the source and the cumulative scale,
 * scaled stores the total and reports began on its first value other than 1 and changed after
 * that, and finish clears the state and reports the end only if began went out. Touch pinch and
 * native zoom share the pinch source. Wheel steps multiply the total, and each step posts a pause
 * check tagged with a generation, so only the last step's check ends the pinch.
 */
#include "app/inspector/ZoomGestureTracker.h"

#include "platform/foundation/DispatchQueue.h"

#include <cmath>
#include <utility>

namespace tactivo {

ZoomGestureTracker::PostAfter ZoomGestureTracker::mainQueue()
{
    return [](double delay, std::function<void()> task) {
        platform::DispatchQueue::main().asyncAfter(delay, std::move(task));
    };
}

double ZoomGestureTracker::wheelFactor(double angleDeltaY)
{
    // A notch zooms by 2^(1/5), five notches double the zoom.
    return std::pow(2.0, angleDeltaY / 600.0);
}

ZoomGestureTracker::ZoomGestureTracker(Report report, PostAfter postAfter)
    : report_(std::move(report)), postAfter_(std::move(postAfter)), alive_(std::make_shared<ZoomGestureTracker*>(this))
{ }

ZoomGestureTracker::~ZoomGestureTracker() = default;

void ZoomGestureTracker::start(Source source)
{
    // A wheel pinch still waiting for its pause gives way to the touch.
    if (source_ != Source::none && began_)
        finish(PinchState::ended);
    source_ = source;
    began_ = false;
    total_ = 1.0;
}

void ZoomGestureTracker::scaled(double total)
{
    total_ = total;
    if (!began_) {
        if (total == 1.0)
            return;
        began_ = true;
        report_(PinchState::began, total);
        return;
    }
    report_(PinchState::changed, total);
}

void ZoomGestureTracker::finish(PinchState state)
{
    // The state is cleared before reporting, so a report handler that calls back in finds the
    // tracker idle.
    const bool began = began_;
    source_ = Source::none;
    began_ = false;
    if (began)
        report_(state, total_);
}

void ZoomGestureTracker::pinchStarted()
{
    start(Source::pinch);
}

void ZoomGestureTracker::pinchScaled(double totalScale)
{
    // A scale arriving without a start still starts a pinch, ending any wheel pinch first.
    if (source_ != Source::pinch)
        start(Source::pinch);
    scaled(totalScale);
}

void ZoomGestureTracker::pinchFinished(bool cancelled)
{
    if (source_ == Source::pinch)
        finish(cancelled ? PinchState::cancelled : PinchState::ended);
}

void ZoomGestureTracker::nativeZoomBegan()
{
    start(Source::pinch);
}

void ZoomGestureTracker::nativeZoom(double delta)
{
    if (source_ != Source::pinch)
        start(Source::pinch);
    // Deltas compound: two deltas of 0.1 from 1 report 1.1, then 1.21.
    scaled(total_ * (1.0 + delta));
}

void ZoomGestureTracker::nativeZoomEnded()
{
    pinchFinished(false);
}

void ZoomGestureTracker::wheelZoom(double factor)
{
    // A touch pinch in progress wins over the wheel; NaN, non-positive, infinite and unit factors
    // are dropped.
    if (source_ == Source::pinch || !(factor > 0.0) || factor == 1.0 || !std::isfinite(factor))
        return;
    // Back at exactly 1 the pinch would jump to zoom 1: begin a new one from here.
    if (source_ != Source::wheel || total_ * factor == 1.0)
        start(Source::wheel);
    scaled(total_ * factor);
    // Example: steps at 0, 0.1 and 0.2 s leave the generation at 3; the first two checks see 1 and
    // 2 and do nothing, the last ends the pinch at 0.5 s.
    const unsigned long generation = ++wheelGeneration_;
    postAfter_(wheelPause, [weak = std::weak_ptr<ZoomGestureTracker*>(alive_), generation] {
        const auto alive = weak.lock();
        // `alive_` goes with the tracker, so a check firing after it is destroyed returns here.
        if (!alive)
            return;
        ZoomGestureTracker& tracker = **alive;
        if (tracker.source_ == Source::wheel && tracker.wheelGeneration_ == generation)
            tracker.finish(PinchState::ended);
    });
}

} // namespace tactivo
