/*
 * Tests the calibration form built by the fixture from a recording dispatch, two settings bindings
 * on a plist in a temporary folder, and a permission fake. Clicking run calibration asks for
 * permission once, and the resulting action is dispatched only when the main queue runs the
 * pending answer, and not at all once the form is gone. The latency stepper moves by ten and stops
 * at -2000 and 5000. The slider stores hundredths of the peak factor. Two forms bound to one key
 * follow each other without any extra call.
 */
#include "app/inspector/InspectorCalibrationView.h"

#include "app/editors/FormControls.h"
#include "app/editors/SettingsScreenCellButton.h"
#include "app/store/RouteTypes.h"
#include "app/store/TactivoActions.h"
#include "tests/app/editors/RecordingDispatch.h"
#include "tests/app/inspector/FakeRecordPermission.h"
#include "tests/support/MainQueueRunner.h"
#include "tests/support/TemporaryFolder.h"

#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <gtest/gtest.h>

namespace tactivo {
namespace {

class InspectorCalibrationViewTest : public ::testing::Test {
protected:
    // With no permission given, a fake that always grants is used; tests that need a refusal or
    // the request count pass their own.
    std::unique_ptr<InspectorCalibrationView> makeView(std::shared_ptr<RecordPermission> permission = nullptr)
    {
        if (!permission)
            permission = std::make_shared<testing::FakeRecordPermission>(true);
        return std::make_unique<InspectorCalibrationView>(recording.function(), latency(), peakFactor(),
                                                          std::move(permission));
    }
    // Each call makes a new binding of the same key on the same settings, so a test can write
    // through one binding and check that the form, holding another, shows the stored value.
    AppStorageCompat<std::int64_t> latency() const
    {
        return AppStorageCompat<std::int64_t>(0, "inspectorAudioLatencyCompensation", settings);
    }
    // The default 0.7 is why a fresh slider sits at 70.
    AppStorageCompat<double> peakFactor() const
    {
        return AppStorageCompat<double>(0.7, "inspectorPeakAmplificationFactor", settings);
    }

    // Holds the main-queue work the fake's answer leaves behind until a test calls runPending.
    testing::MainQueueRunner mainQueue;
    testing::TemporaryFolder folder{"calibration-form"};
    // A fresh file in the fixture's own temporary folder, so each test starts from the bindings'
    // defaults.
    std::shared_ptr<platform::UserDefaults> settings =
        std::make_shared<platform::UserDefaults>(folder.path() / "group.plist");
    testing::RecordingDispatch recording;
};

TEST_F(InspectorCalibrationViewTest, RunCalibrationDispatchesOnlyWhatThePermissionAllows)
{
    const std::string errorAlert =
        TactivoActions::route(
            RouteTypes::showAlert("Error", "Please enable microphone permission for Tactivo in the Settings app."))
            .description();
    // Both answers run through the same steps; the record is cleared so each pass compares only
    // its own dispatches.
    for (const bool granted : {true, false}) {
        SCOPED_TRACE(granted);
        recording.descriptions.clear();
        auto permission = std::make_shared<testing::FakeRecordPermission>(granted);
        auto view = makeView(permission);
        // The click calls request() once; the fake's thread answers before click returns, but what
        // the answer dispatches waits on the main queue.
        view->runCalibrationCell()->button()->click();
        EXPECT_EQ(permission->requests, 1);
        // Nothing before the main queue runs the answer.
        EXPECT_TRUE(recording.descriptions.empty());
        // Running the pending work delivers the answer: a grant dispatches the calibration
        // sequence, a refusal routes to the error alert.
        mainQueue->runPending();
        EXPECT_EQ(
            recording.descriptions,
            std::vector<std::string>{granted ? TactivoActions::runCalibrationSequence().description() : errorAlert});
    }
}

TEST_F(InspectorCalibrationViewTest, AnAnswerAfterTheFormIsGoneDispatchesNothing)
{
    auto view = makeView();
    view->runCalibrationCell()->button()->click();
    // The form is destroyed while its answer is still queued, so the answer must find nothing to
    // dispatch to.
    view.reset();
    mainQueue->runPending();
    EXPECT_TRUE(recording.descriptions.empty());
}

TEST_F(InspectorCalibrationViewTest, TheLatencyStepsByTenWithinItsBounds)
{
    struct Case {
        std::int64_t stored;
        bool up;
        std::int64_t expected;
    };
    // The bounds clamp: 4995 up gives 5000, 5000 up stays 5000; -1995 down gives -2000, -2000 down
    // stays -2000.
    for (const Case& step : {Case{0, true, 10}, Case{0, false, -10}, Case{4995, true, 5000}, Case{-1995, false, -2000},
                             Case{5000, true, 5000}, Case{-2000, false, -2000}}) {
        SCOPED_TRACE(step.stored);
        latency().setWrappedValue(step.stored);
        auto view = makeView();
        FormStepper* stepper = view->latencyStepper();
        EXPECT_EQ(stepper->valueLabel()->text(), QString::number(step.stored));
        QToolButton* button = step.up ? stepper->incrementButton() : stepper->decrementButton();
        button->click();
        EXPECT_EQ(latency().wrappedValue(), step.expected);
        EXPECT_EQ(stepper->valueLabel()->text(), QString::number(step.expected));
        // The pressed button is disabled exactly when the result sits on its own bound, e.g. 4995
        // up lands on 5000 and disables increment.
        EXPECT_EQ(button->isEnabled(), step.expected != (step.up ? 5000 : -2000));
    }
}

// The calibration writes its result as a real while the form is open.
TEST_F(InspectorCalibrationViewTest, ACalibratedRealShowsAndStepsFromItsWholeFrames)
{
    auto view = makeView();
    FormStepper* stepper = view->latencyStepper();
    // A real is stored directly under the key; the label shows the whole frames, 512.
    settings->set("inspectorAudioLatencyCompensation", platform::PropertyList(512.9f));
    EXPECT_EQ(stepper->valueLabel()->text(), "512");
    // Stepping starts from the whole frames, so 512 + 10 is stored as the integer 522.
    stepper->incrementButton()->click();
    EXPECT_EQ(settings->objectForKey("inspectorAudioLatencyCompensation"), platform::PropertyList(522));
    EXPECT_EQ(stepper->valueLabel()->text(), "522");
}

TEST_F(InspectorCalibrationViewTest, TheSliderStoresHundredths)
{
    auto view = makeView();
    QSlider* slider = view->peakFactorSlider();
    EXPECT_EQ(slider->value(), 70);
    EXPECT_LE(slider->maximumWidth(), 250);

    // One single step adds one hundredth: 70 becomes 71, stored as 0.71; the maximum, 100, stores
    // 1.0.
    slider->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_DOUBLE_EQ(peakFactor().wrappedValue(), 0.71);
    slider->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_DOUBLE_EQ(peakFactor().wrappedValue(), 1.0);
    slider->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_DOUBLE_EQ(peakFactor().wrappedValue(), 0.0);

    // A value written elsewhere moves the slider to its nearest hundredth
    // without writing back.
    peakFactor().setWrappedValue(0.334);
    // 0.334 rounds to the nearest hundredth, 33.
    EXPECT_EQ(slider->value(), 33);
    // Moving the slider to 33 did not store 0.33 over the written value.
    EXPECT_DOUBLE_EQ(peakFactor().wrappedValue(), 0.334);
}

TEST_F(InspectorCalibrationViewTest, TwoFormsOnOneKeyFollowEachOtherAtOnce)
{
    auto first = makeView();
    auto second = makeView();
    first->latencyStepper()->incrementButton()->click();
    // The first form's step from 0 to 10 shows in the second at once.
    EXPECT_EQ(second->latencyStepper()->valueLabel()->text(), "10");
    second->latencyStepper()->decrementButton()->click();
    second->latencyStepper()->decrementButton()->click();
    // The second form stepped down twice, 10 to 0 to -10, and the first follows.
    EXPECT_EQ(first->latencyStepper()->valueLabel()->text(), "-10");
    second->peakFactorSlider()->triggerAction(QAbstractSlider::SliderPageStepSub);
    // A page step down from 70 gives 60, so a page is ten hundredths.
    EXPECT_EQ(first->peakFactorSlider()->value(), 60);
}

TEST_F(InspectorCalibrationViewTest, TextsAreTheFormsOwn)
{
    auto view = makeView();
    EXPECT_EQ(view->header()->titleLabel()->text(), "Latency calibration");
    // Paragraphs are separated by blank lines; the text has five.
    const QStringList paragraphs = view->explanationLabel()->text().split(QStringLiteral("\n\n"));
    ASSERT_EQ(paragraphs.size(), 5);
    EXPECT_EQ(paragraphs.front(), "The Tactivo Inspector feature works best when it's calibrated.");
    EXPECT_EQ(view->runCalibrationCell()->button()->text(), "Run calibration");
    EXPECT_EQ(view->runCalibrationCell()->captionLabel()->text(),
              "Run the inspector calibration to calculate input latency");
    EXPECT_EQ(view->peakFactorCaption()->text(),
              "The multiplication factor that determines a peak.  Lower values will tend to find more peaks.");
}

} // namespace
} // namespace tactivo
