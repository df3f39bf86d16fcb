#include "app/inspector/InspectorView.h"

#include "app/inspector/AudioVisualization.h"
#include "app/inspector/AudioVisualizationScroller_ScrollView.h"
#include "app/inspector/InspectorViewWrapper.h"
#include "app/inspector/LiveInspectorViewModel.h"
#include "app/inspector/MetronomeEventVisualization.h"
#include "app/inspector/MidiEventVisualization.h"
#include "core/engine/inspector/MetronomeEventStorage.h"
#include "platform/foundation/ConsoleCapture.h"
#include "platform/ui/AppearanceService.h"
#include "tests/platform/ui/UserEvents.h"
#include "tests/support/MainQueueRunner.h"

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QToolButton>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace tactivo {
namespace {

constexpr double beatFrames = 22050.0; // 120 beats a minute at 44100 Hz

// A small take as the engine records it: 4/4 at 120 beats a minute for
// eight bars with a coloured triplet layer, a plain eighth layer and the
// downbeat layer; an input level with a hit near every beat (some early,
// some late) and the peaks found in it; then a few MIDI notes.
void recordTake(MetronomeEventStorage& storage)
{
    for (int beat = 0; beat < 32; ++beat) {
        const double position = beat * beatFrames;
        storage.addMetronomeEvent(
            MetronomeEvent(MetronomeEventType::beat(beat % 4, beat % 4, beat / 4, false), position, beatFrames));
        if (beat % 4 == 0)
            storage.addMetronomeEvent(
                MetronomeEvent(MetronomeEventType::subdivision("downbeat", 0, 1, -1), position, 2000.0));
        for (int third = 0; third < 3; ++third)
            storage.addMetronomeEvent(MetronomeEvent(MetronomeEventType::subdivision("triplets", 0, 2, 0x2E8B57),
                                                     position + third * beatFrames / 3.0, 2000.0));
        for (int half = 0; half < 2; ++half)
            storage.addMetronomeEvent(MetronomeEvent(MetronomeEventType::subdivision("eighths", 1, 2, -1),
                                                     position + half * beatFrames / 2.0, 2000.0));
    }
    const double bucket = 512.0;
    for (int i = 0; i < static_cast<int>(32 * beatFrames / bucket); ++i) {
        const double position = i * bucket;
        const int nearestBeat = static_cast<int>(std::lround(position / beatFrames));
        const double offset = (nearestBeat % 3 - 1) * 1500.0; // early, on time, late
        const double sinceHit = position - (nearestBeat * beatFrames + offset);
        float level = 0.02f;
        if (sinceHit >= 0.0 && sinceHit < 6000.0)
            level = static_cast<float>(0.9 * std::exp(-sinceHit / 1500.0));
        storage.addAudioEvent(AudioEvent{position, bucket, level});
    }
    storage.serialQueue().waitUntilIdle();
    storage.findAndStorePeaks(0.1f, 3.0f);
    for (int note = 0; note < 8; ++note)
        storage.addMidiEvent(MIDIInputEvent{static_cast<std::uint64_t>(60 + note), 1, 100,
                                            (note * 4 + 1) * beatFrames + 900.0, beatFrames / 2.0});
    storage.serialQueue().waitUntilIdle();
}

// A peak line over the light or the dark background (nothing else drawn is red).
bool looksReddish(const QColor& pixel)
{
    return pixel.red() - std::max(pixel.green(), pixel.blue()) > 80;
}

// The timeline in its wrapper, 600 by 160, driven by the running flag and
// the engine's newest sample, with the main queue on a virtual clock.
class Timeline : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* forced = std::getenv("TACTIVO_APPEARANCE");
        if (!forced || std::string(forced) != "dark")
            ::setenv("TACTIVO_APPEARANCE", "light", 1);
        platform::AppearanceService::shared().refresh();
        wrapper =
            std::make_unique<InspectorViewWrapper>(running, LiveInspectorViewModel::Source{&furthest, &storage, {}});
        if (platform::AppearanceService::shared().isDark()) {
            // The program's dark palette behind the transparent strip.
            QPalette palette = wrapper->palette();
            palette.setColor(QPalette::Window, QColor(0x1c, 0x1c, 0x1e));
            palette.setColor(QPalette::Button, QColor(0x2c, 0x2c, 0x2e));
            wrapper->setPalette(palette);
        }
        wrapper->resize(600, 160);
        wrapper->show();
        settle();
    }

    void TearDown() override
    {
        wrapper.reset();
        runner->runPending();
    }

    // The event loop and the main queue until both are idle.
    void settle()
    {
        for (int i = 0; i < 5; ++i) {
            QApplication::processEvents();
            platform::user::runDeferredDeletions();
            runner->advance(0.1);
        }
    }

    InspectorView& view() { return *wrapper->inspectorView(); }
    AudioVisualizationScroller_ScrollView& scroller() { return *view().scroller(); }

    void setRunning(bool value)
    {
        running.set(value);
        settle();
    }

    void wheel(QPoint angleDelta, Qt::KeyboardModifiers modifiers)
    {
        QWidget* target = scroller().viewport();
        const QPointF position(300, 80);
        QWheelEvent event(position, target->mapToGlobal(position), QPoint(), angleDelta, Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &event);
    }

    QImage render()
    {
        QImage image(wrapper->size(), QImage::Format_ARGB32);
        image.fill(platform::AppearanceService::shared().isDark() ? Qt::black : Qt::white);
        wrapper->render(&image);
        return image;
    }

    testing::MainQueueRunner runner;
    platform::ConsoleCapture console; // the models' "Create" lines
    platform::Published<bool> running{false};
    platform::Published<double> furthest{0.0};
    MetronomeEventStorage storage;
    std::unique_ptr<InspectorViewWrapper> wrapper;
};

TEST(TimelineZoomButtons, StepByOneAndAHalfWithinTheLimits)
{
    EXPECT_DOUBLE_EQ(InspectorZoom::zoomedOut(0.25), 0.2);
    EXPECT_DOUBLE_EQ(InspectorZoom::zoomedIn(4.0), 5.0);
    EXPECT_DOUBLE_EQ(InspectorZoom::zoomedIn(1.0), 1.5);
    EXPECT_DOUBLE_EQ(InspectorZoom::zoomedOut(1.5), 1.0);
}

TEST_F(Timeline, RunningItEndsAtTheNewestSampleAndTheButtonsZoom)
{
    setRunning(true);
    ASSERT_TRUE(view().zoomControls()->isVisible());
    EXPECT_EQ(view().scroller(), nullptr);
    // Before the first sample arrives: the range up to 0, empty.
    EXPECT_EQ(view().metronomeLayer()->lastSample(), 0.0);
    EXPECT_EQ(view().metronomeLayer()->startSample(), -600.0 * 200.0);

    recordTake(storage);
    furthest.set(300000.0);
    settle();
    EXPECT_EQ(view().metronomeLayer()->startSample(), 300000.0 - 600.0 * 200.0);
    EXPECT_EQ(view().audioLayer()->lastSample(), 300000.0);

    platform::user::click(view().zoomInButton());
    EXPECT_DOUBLE_EQ(view().zoomScale(), 1.5);
    EXPECT_DOUBLE_EQ(view().midiLayer()->startSample(), 300000.0 - 600.0 * 200.0 / 1.5);
    for (int press = 0; press < 6; ++press)
        platform::user::click(view().zoomOutButton());
    EXPECT_DOUBLE_EQ(view().zoomScale(), 0.2);
    for (int press = 0; press < 10; ++press)
        platform::user::click(view().zoomInButton());
    EXPECT_DOUBLE_EQ(view().zoomScale(), 5.0);
}

TEST_F(Timeline, EveryStartAndStopBringsAFreshModelAndTheZoomStays)
{
    recordTake(storage);
    setRunning(true);
    const LiveInspectorViewModel* runningModel = view().viewModel().get();
    platform::user::click(view().zoomInButton());

    setRunning(false);
    EXPECT_NE(view().viewModel().get(), runningModel);
    EXPECT_DOUBLE_EQ(view().zoomScale(), 1.5);
    // The scroller starts with that zoom: 31.5 beats (to the last eighth) of
    // span at 200/1.5 samples a point, and 600 points of it in view from the
    // first event.
    EXPECT_DOUBLE_EQ(scroller().coordinator().contentWidth(), 31.5 * beatFrames / 200.0 * 1.5);
    EXPECT_DOUBLE_EQ(view().scrollerStartSample(), 0.0);
    EXPECT_DOUBLE_EQ(view().scrollerEndSample(), 600.0 * 200.0 / 1.5);

    // The same flag published again is no change; a rebuild of the screen is.
    const LiveInspectorViewModel* stoppedModel = view().viewModel().get();
    running.set(false);
    settle();
    EXPECT_EQ(view().viewModel().get(), stoppedModel);
    wrapper->rebuild();
    settle();
    EXPECT_NE(view().viewModel().get(), stoppedModel);
    EXPECT_EQ(console.lines().size(), 4u) << "one \"Create\" line per model";
}

TEST_F(Timeline, PeaksAreDrawnOnlyWhenStopped)
{
    recordTake(storage);
    ASSERT_FALSE(storage.peakEvents().empty());
    setRunning(true);
    furthest.set(100000.0);
    settle();
    EXPECT_FALSE(view().peakLayer()->isVisible());
    // No red peak line anywhere in the row between the MIDI wedges (upper
    // half) and the subdivision lanes (from 91).
    const QImage runningImage = render();
    for (int x = 0; x < 600; ++x) {
        const QColor pixel = runningImage.pixelColor(x, 86);
        EXPECT_FALSE(looksReddish(pixel)) << x;
    }

    setRunning(false);
    EXPECT_TRUE(view().peakLayer()->isVisible());
    EXPECT_EQ(view().peakLayer()->metronomeEvents().size(), storage.peakEvents().size());
    const double firstPeak = storage.peakEvents()[0].samplePosition;
    const int x = static_cast<int>(firstPeak / 200.0);
    const QImage stoppedImage = render();
    bool red = false;
    for (int column = x - 1; column <= x + 1; ++column) {
        const QColor pixel = stoppedImage.pixelColor(column, 86);
        red = red || looksReddish(pixel);
    }
    EXPECT_TRUE(red) << "the first peak at x " << x;
}

TEST_F(Timeline, CtrlWheelZoomsAndTheWheelScrollsTheStoppedTake)
{
    recordTake(storage);
    wrapper->rebuild(); // a stopped model copies the store once
    settle();
    ASSERT_NE(view().scroller(), nullptr);
    const double span = 31.5 * beatFrames;

    // A plain wheel notch moves the strip sideways.
    wheel(QPoint(0, -120), Qt::NoModifier);
    settle();
    const int offset = scroller().horizontalScrollBar()->value();
    ASSERT_GT(offset, 0);
    const double contentWidth = scroller().coordinator().contentWidth();
    EXPECT_DOUBLE_EQ(view().scrollerStartSample(), span * (offset / contentWidth));
    EXPECT_DOUBLE_EQ(view().scrollerEndSample(), view().scrollerStartSample() + 600.0 * 200.0);

    // Two Ctrl+wheel notches in: one pinch, then the pause ends it.
    const double startBefore = view().scrollerStartSample();
    wheel(QPoint(0, 120), Qt::ControlModifier);
    runner->runPending();
    wheel(QPoint(0, 120), Qt::ControlModifier);
    settle();
    const double notch = ZoomGestureTracker::wheelFactor(120.0);
    EXPECT_DOUBLE_EQ(view().zoomScale(), notch * notch);
    EXPECT_NEAR(view().scrollerEndSample() - view().scrollerStartSample(), 600.0 * 200.0 / (notch * notch), 1e-6);
    // The same place stays in view (to the scroll bar's whole pixel).
    EXPECT_NEAR(view().scrollerStartSample(), startBefore, 200.0);
    EXPECT_FALSE(scroller().coordinator().ignoreScrollEvents());

    // The zoom and the position survive a rebuild of the screen.
    AudioVisualizationScroller_ScrollView* before = view().scroller();
    const double start = view().scrollerStartSample();
    wrapper->rebuild();
    settle();
    EXPECT_EQ(view().scroller(), before);
    EXPECT_DOUBLE_EQ(view().zoomScale(), notch * notch);
    EXPECT_DOUBLE_EQ(view().scrollerStartSample(), start);
}

TEST_F(Timeline, TheStoppedRangeRunsFromTheFirstToTheLastEventNotTheExtremes)
{
    for (double position : {50000.0, 10000.0, 900000.0, 250000.0})
        storage.addMetronomeEvent(MetronomeEvent(MetronomeEventType::beat(1, 1, 0, false), position, 0.0));
    storage.serialQueue().waitUntilIdle();
    wrapper->rebuild();
    settle();
    EXPECT_EQ(scroller().coordinator().bufferStartPosition(), 50000.0);
    EXPECT_EQ(scroller().coordinator().bufferEndPosition(), 250000.0);
}

TEST_F(Timeline, AnEmptyTakeCannotScrollAndDrawsNothing)
{
    EXPECT_EQ(scroller().coordinator().contentWidth(), 0.0);
    EXPECT_TRUE(std::isnan(view().scrollerStartSample()));
    EXPECT_TRUE(std::isnan(view().scrollerEndSample()));
    wheel(QPoint(0, -120), Qt::NoModifier);
    wheel(QPoint(0, 120), Qt::ControlModifier);
    settle();
    const QImage image = render();
    const QColor background = image.pixelColor(0, 0);
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            ASSERT_EQ(image.pixelColor(x, y), background) << x << "," << y;
}

// Renders the take while playing and after the stop to PNG files when
// TACTIVO_INSPECTOR_PNG_DIR names a folder (to look at them).
TEST_F(Timeline, RendersTheTakeForALook)
{
    const char* folder = std::getenv("TACTIVO_INSPECTOR_PNG_DIR");
    if (!folder)
        GTEST_SKIP() << "set TACTIVO_INSPECTOR_PNG_DIR to write the pictures";
    const std::string appearance = platform::AppearanceService::shared().isDark() ? "dark" : "light";
    setRunning(true);
    recordTake(storage);
    furthest.set(17.4 * beatFrames);
    settle();
    EXPECT_TRUE(render().save(QString::fromStdString(std::string(folder) + "/running-" + appearance + ".png")));
    setRunning(false);
    wheel(QPoint(0, -120), Qt::NoModifier);
    settle();
    EXPECT_TRUE(render().save(QString::fromStdString(std::string(folder) + "/stopped-" + appearance + ".png")));
}

} // namespace
} // namespace tactivo
