/*
 * Checks how ZoomGestureTracker turns touch pinches, native zoom deltas and ctrl-wheel notches
 * into began, changed, ended or cancelled reports carrying the scale since the gesture began. The
 * fixture's callback appends every report to a vector. MainQueueRunner lets the wheel tests move
 * time forward, so the pause that ends a wheel gesture can fire. One test checks that no report
 * ever carries exactly 1.
 */
#include "app/inspector/ZoomGestureTracker.h"

#include "tests/support/MainQueueRunner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

namespace tactivo {
namespace {

using PinchState = ZoomGestureTracker::PinchState;
using Report = std::pair<PinchState, double>;

class ZoomGesture : public ::testing::Test {
protected:
    testing::MainQueueRunner runner;
    std::vector<Report> reports;
    // Members initialise in declaration order, so the vector this callback fills already exists
    // when the tracker is built, and the tracker is destroyed before it.
    ZoomGestureTracker tracker{[this](PinchState state, double scale) { reports.emplace_back(state, scale); }};
};

TEST_F(ZoomGesture, ATouchPinchBeginsWithItsFirstScaleOtherThanOne)
{
    tracker.pinchStarted();
    tracker.pinchScaled(1.0);
    EXPECT_TRUE(reports.empty()) << "a report of exactly 1 would set the zoom to 1";
    tracker.pinchScaled(1.2);
    // Once the gesture has begun, a scale of exactly 1 is reported as a change and is no longer
    // swallowed.
    tracker.pinchScaled(1.0);
    tracker.pinchScaled(1.5);
    tracker.pinchFinished(false);
    const std::vector<Report> expected = {
        {PinchState::began, 1.2}, {PinchState::changed, 1.0}, {PinchState::changed, 1.5}, {PinchState::ended, 1.5}};
    EXPECT_EQ(reports, expected);
}

TEST_F(ZoomGesture, APinchThatNeverMovedReportsNothingAndACancelledOneSaysSo)
{
    tracker.pinchStarted();
    tracker.pinchScaled(1.0);
    tracker.pinchFinished(false);
    EXPECT_TRUE(reports.empty());

    tracker.pinchStarted();
    tracker.pinchScaled(0.8);
    tracker.pinchFinished(true);
    const std::vector<Report> expected = {{PinchState::began, 0.8}, {PinchState::cancelled, 0.8}};
    EXPECT_EQ(reports, expected);
}

TEST_F(ZoomGesture, TheNativeZoomGestureAccumulatesItsDeltas)
{
    tracker.nativeZoomBegan();
    // Deltas multiply rather than add: 1 × 1.1 = 1.1 begins the gesture, then 1.1 × 1.1 = 1.21 is
    // the change and the end.
    tracker.nativeZoom(0.1);
    tracker.nativeZoom(0.1);
    tracker.nativeZoomEnded();
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0].first, PinchState::began);
    EXPECT_DOUBLE_EQ(reports[0].second, 1.1);
    EXPECT_EQ(reports[1].first, PinchState::changed);
    EXPECT_DOUBLE_EQ(reports[1].second, 1.21);
    EXPECT_EQ(reports[2].first, PinchState::ended);
    EXPECT_DOUBLE_EQ(reports[2].second, 1.21);
}

TEST_F(ZoomGesture, CtrlWheelNotchesArePinchStepsEndedByAPause)
{
    const double notch = ZoomGestureTracker::wheelFactor(120.0);
    tracker.wheelZoom(notch);
    runner->advance(0.2);
    tracker.wheelZoom(notch);
    // By now 0.2 + wheelPause − 0.01 has passed since the first notch, which is more than a pause,
    // so the gesture stays open only because the pause counts from the second notch.
    runner->advance(ZoomGestureTracker::wheelPause - 0.01);
    ASSERT_EQ(reports.size(), 2u) << "the pause counts from the last notch";
    runner->advance(0.02);
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0].first, PinchState::began);
    EXPECT_DOUBLE_EQ(reports[0].second, notch);
    EXPECT_EQ(reports[1].first, PinchState::changed);
    EXPECT_DOUBLE_EQ(reports[1].second, notch * notch);
    EXPECT_EQ(reports[2].first, PinchState::ended);
    EXPECT_FALSE(tracker.isPinching());
}

TEST_F(ZoomGesture, AWheelBackToWhereItStartedNeverReportsExactlyOne)
{
    // Up then down by the same amount multiplies back to exactly 1.
    const double up = 2.0;
    tracker.wheelZoom(up);
    tracker.wheelZoom(1.0 / up);
    runner->advance(1.0);
    for (const Report& report : reports)
        EXPECT_NE(report.second, 1.0);
    const std::vector<Report> expected = {
        {PinchState::began, 2.0}, {PinchState::ended, 2.0}, {PinchState::began, 0.5}, {PinchState::ended, 0.5}};
    EXPECT_EQ(reports, expected);
}

TEST_F(ZoomGesture, ATrackerThatWentIgnoresItsPendingPause)
{
    {
        ZoomGestureTracker shortLived([this](PinchState state, double scale) { reports.emplace_back(state, scale); });
        shortLived.wheelZoom(2.0);
    }
    // The tracker began a wheel gesture and was destroyed before its pause ran out, so advancing
    // time must deliver no ended report.
    runner->advance(1.0);
    ASSERT_EQ(reports.size(), 1u);
}

} // namespace
} // namespace tactivo
