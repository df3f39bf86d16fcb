/*
 * Checks the coordinator that ties an audio view's zoom and its visible sample range to a
 * horizontal scroll view. The coordinator reads and writes zoom, startPoint and endPoint through
 * getter and setter pairs. It sizes the view's content from the take's span, samples per pixel and
 * zoom, and turns the scroll offset into the first and last samples in view. Its work after
 * scrolls, pinches and redraws goes to a scheduler; the fixture queues those steps and runs them
 * turn by turn, so a test can tell what happens at once from what waits. One trace, shared by the
 * view and the setters, records the order of every write.
 */
#include "app/inspector/AudioVisualizationScrollerCoordinator.h"

#include "tests/support/MainQueueRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace tactivo {
namespace {

using Coordinator = AudioVisualizationScrollerCoordinator;
using PinchState = Coordinator::PinchState;

// A scroll view as the platform behaves: the offset stays within the
// content, and every offset change reports a scroll at once.
class FakeScrollView : public AudioVisualizationScrollSurface {
public:
    double frameWidth() const override { return width; }
    double frameHeight() const override { return height; }
    double boundsWidth() const override { return width; }
    double contentOffsetX() const override { return offset; }
    void setContentSize(double contentWidth, double contentHeight) override
    {
        trace.push_back("contentSize");
        this->contentWidth = contentWidth;
        (void)contentHeight;
        // A new content size re-clamps the current offset, which can report a scroll the
        // coordinator did not ask for, as the platform does.
        moveTo(offset);
    }
    void setContentOffsetX(double x) override
    {
        trace.push_back("contentOffset");
        moveTo(x);
    }
    void setShowsHorizontalScrollIndicator(bool shows) override { indicator = shows; }

    // The user drags the content.
    void userScrolls(double x) { moveTo(x); }

    void moveTo(double x)
    {
        const double limit = std::max(0.0, contentWidth - width);
        // Infinite or NaN offsets fall to 0. The upper limit is 0 when the content is narrower
        // than the frame.
        const double clamped = std::isfinite(x) ? std::clamp(x, 0.0, limit) : 0.0;
        // Only real moves report a scroll, so setting the same offset again is silent.
        if (clamped == offset)
            return;
        offset = clamped;
        if (onScroll)
            onScroll();
    }

    double width = 500.0;
    double height = 120.0;
    double offset = 0.0;
    double contentWidth = 0.0;
    bool indicator = true;
    std::function<void()> onScroll;
    // Shared with the fixture, so writes through the coordinator's bindings and to the view land
    // in one ordered list.
    std::vector<std::string>& trace;

    explicit FakeScrollView(std::vector<std::string>& trace) : trace(trace) { }
};

// The coordinator over a fake scroll view, its deferred steps queued here
// and run only when the test says (virtual time).
class ScrollerCoordinator : public ::testing::Test {
protected:
    void make(double start, double end, double zoomValue = 1.0, double samplesPerPixel = 200.0)
    {
        zoom = zoomValue;
        // Each binding is a getter and a setter, and each setter also logs its name. The last
        // argument hands every deferred step to this fixture's queue.
        coordinator = Coordinator::make({start, end, samplesPerPixel},
                                        {[this] { return zoom; },
                                         [this](double value) {
                                             trace.push_back("zoom");
                                             zoom = value;
                                         }},
                                        {[this] { return startPoint; },
                                         [this](double value) {
                                             trace.push_back("startPoint");
                                             startPoint = value;
                                         }},
                                        {[this] { return endPoint; },
                                         [this](double value) {
                                             trace.push_back("endPoint");
                                             endPoint = value;
                                         }},
                                        [this](std::function<void()> step) { queue.push_back(std::move(step)); });
        // Scroll reports go straight to the coordinator, as the platform's delegate callback
        // would.
        view.onScroll = [this] { coordinator->scrollViewDidScroll(); };
        coordinator->attach(&view);
        // As a redraw right after the view was made.
        coordinator->redraw({start, end, samplesPerPixel});
        // Running the queue finishes the layout before the test starts, and clearing the trace
        // leaves only the test's own writes.
        runQueue();
        trace.clear();
    }

    // One turn: the steps queued so far (not those they queue).
    void runTurn()
    {
        std::deque<std::function<void()>> turn;
        // Swapping first means steps queued while this turn runs wait for the next one.
        turn.swap(queue);
        for (auto& step : turn)
            step();
    }
    void runQueue()
    {
        while (!queue.empty())
            runTurn();
    }

    // Declared before view, which keeps a reference to it.
    std::vector<std::string> trace;
    FakeScrollView view{trace};
    std::deque<std::function<void()>> queue;
    std::shared_ptr<Coordinator> coordinator;
    double zoom = 1.0;
    double startPoint = 0.0;
    double endPoint = 0.0;
};

TEST_F(ScrollerCoordinator, PinchScalesTheZoomItBeganAtWithinTheLimits)
{
    struct Case {
        const char* name;
        double zoomAtStart;
        std::vector<std::pair<PinchState, double>> reports;
        double expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The limits seen here are 0.2 and 5.0: 2 x 3 = 6 is cut to 5, and 2 x 0.05 = 0.1 is raised to
    // 0.2. Later reports scale the zoom the pinch began at, so 2 x 2.0 = 4, not a product of all
    // the scales. A scale of exactly 1.0 sets 1.0 rather than keeping 3.
    const std::vector<Case> cases = {
        {"out past the upper limit", 2.0, {{PinchState::began, 3.0}}, 5.0},
        {"in past the lower limit", 2.0, {{PinchState::began, 0.05}}, 0.2},
        {"out within the limits", 2.0, {{PinchState::began, 1.5}}, 3.0},
        {"in within the limits", 2.0, {{PinchState::began, 0.75}}, 1.5},
        {"later reports scale the zoom the pinch began at",
         2.0,
         {{PinchState::began, 1.2}, {PinchState::changed, 1.5}, {PinchState::ended, 2.0}},
         4.0},
        {"exactly 1.0 gives 1.0, not the zoom it began at", 3.0, {{PinchState::began, 1.0}}, 1.0},
        {"back to exactly 1.0 during the pinch", 3.0, {{PinchState::began, 1.2}, {PinchState::changed, 1.0}}, 1.0},
        {"not a number keeps the current zoom", 2.0, {{PinchState::began, nan}}, 2.0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // A new coordinator for each case, so each pinch starts from its own zoomAtStart.
        make(0.0, 400000.0, test.zoomAtStart);
        for (const auto& [state, scale] : test.reports) {
            coordinator->pinchGesture(state, scale);
            runQueue();
        }
        EXPECT_DOUBLE_EQ(zoom, test.expected);
    }
}

TEST_F(ScrollerCoordinator, ContentWidthAndWrittenBoundsFollowFrameOffsetAndSpan)
{
    struct Case {
        const char* name;
        double start, end, zoom, frameWidth, offset;
        double contentWidth, startPoint, endPoint;
    };
    const std::vector<Case> cases = {
        // The span subtracts |start|: 9000 - 1000 = 8000 samples, 40 points.
        {"negative start", -1000.0, 9000.0, 1.0, 30.0, 0.0, 40.0, -1000.0, -1000.0 + 30.0 * 200.0},
        {"a quarter in at zoom 2", 1000.0, 201000.0, 2.0, 500.0, 500.0, 2000.0, 51000.0, 51000.0 + 500.0 * 100.0},
        {"zoomed out", 0.0, 1000000.0, 0.2, 500.0, 250.0, 1000.0, 250000.0, 250000.0 + 500.0 * 1000.0},
    };
    // Content is span / samplesPerPixel x zoom, and the offset fraction picks the start. In the
    // second case, 200000 / 200 x 2 = 2000 points, and an offset of 500 is a quarter, so start =
    // 1000 + 0.25 x 200000 = 51000 and the end adds the frame width times 200 / 2.
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        view.width = test.frameWidth;
        make(test.start, test.end, test.zoom);
        view.userScrolls(test.offset);
        runQueue();
        EXPECT_DOUBLE_EQ(view.contentWidth, test.contentWidth);
        EXPECT_DOUBLE_EQ(startPoint, test.startPoint);
        EXPECT_DOUBLE_EQ(endPoint, test.endPoint);
        // Reset directly, without a scroll report, so the next case's view starts at the left
        // edge.
        view.offset = 0.0;
    }
}

TEST_F(ScrollerCoordinator, AnEmptyTakeWritesBoundsThatAreNotNumbers)
{
    // A span of 0 gives no content, so the offset fraction is 0 / 0 and both bounds come out as
    // NaN.
    make(0.0, 0.0);
    EXPECT_EQ(view.contentWidth, 0.0);
    EXPECT_TRUE(std::isnan(coordinator->scrollOffsetPercentage()));
    EXPECT_TRUE(std::isnan(startPoint));
    EXPECT_TRUE(std::isnan(endPoint));
}

TEST_F(ScrollerCoordinator, AZoomStepKeepsTheRelativePositionAndItsOwnOffsetChangeIsNotScrolling)
{
    make(0.0, 400000.0, 1.0); // 2000 points of content, 500 in view
    view.userScrolls(1500.0); // the right end: three quarters in
    runQueue();
    // 1500 / 2000 = 0.75.
    ASSERT_DOUBLE_EQ(coordinator->scrollOffsetPercentage(), 0.75);

    // Zooming out to half leaves 1000 points: the platform clamps the offset
    // to 500 while the step sets its content size, and reports that as a
    // scroll.
    coordinator->pinchGesture(PinchState::began, 0.5);
    runTurn();
    EXPECT_DOUBLE_EQ(zoom, 0.5);
    EXPECT_DOUBLE_EQ(coordinator->scrollOffsetPercentage(), 0.75);
    // 0.75 x 400000 = 300000, so the kept fraction sets the start, not the clamped offset of 500 /
    // 1000.
    EXPECT_DOUBLE_EQ(startPoint, 300000.0);
    // The flag stays set until a step queued for a later turn clears it.
    EXPECT_TRUE(coordinator->ignoreScrollEvents());

    // A scroll before the step's following turn is still ignored...
    view.userScrolls(100.0);
    EXPECT_DOUBLE_EQ(coordinator->scrollOffsetPercentage(), 0.75);
    coordinator->pinchGesture(PinchState::ended, 0.5);
    // Running the queue runs the step that clears the flag.
    runQueue();
    EXPECT_FALSE(coordinator->ignoreScrollEvents());

    // ...one after it is read.
    view.userScrolls(250.0);
    // 250 / 1000 = 0.25 is read at once, and the bounds follow on the next turn: 0.25 x 400000 =
    // 100000.
    EXPECT_DOUBLE_EQ(coordinator->scrollOffsetPercentage(), 0.25);
    runQueue();
    EXPECT_DOUBLE_EQ(startPoint, 100000.0);
}

TEST_F(ScrollerCoordinator, ZoomingInKeepsTheSameRelativePosition)
{
    make(0.0, 400000.0, 1.0);
    view.userScrolls(500.0);
    runQueue();
    // setZoomScale acts at once, without the queue: a quarter of 2000 points becomes 1000 of 4000.
    coordinator->setZoomScale(2.0);
    EXPECT_DOUBLE_EQ(view.contentWidth, 4000.0);
    EXPECT_DOUBLE_EQ(view.offset, 1000.0);
    EXPECT_DOUBLE_EQ(view.offset / view.contentWidth, 0.25);
    EXPECT_DOUBLE_EQ(startPoint, 100000.0);
    // endPoint adds the frame width times samples per pixel over zoom: 500 x 200 / 2.
    EXPECT_DOUBLE_EQ(endPoint, 100000.0 + 500.0 * 100.0);
    EXPECT_TRUE(view.indicator);
    coordinator->setZoomScale(0.2); // 400 points: nothing to scroll
    EXPECT_FALSE(view.indicator);
}

TEST_F(ScrollerCoordinator, ARedrawCopiesOnlyWhenTheFrameWidthOrTheSpanChanged)
{
    make(1000.0, 201000.0);
    // A new samples-per-point value alone, or a new take of the same span.
    coordinator->redraw({1000.0, 201000.0, 100.0});
    coordinator->redraw({5000.0, 205000.0, 200.0});
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(coordinator->samplesPerPixel(), 200.0);
    EXPECT_EQ(coordinator->bufferStartPosition(), 1000.0);

    // A new span stores its end at once, while the content waits for a queued step.
    coordinator->redraw({0.0, 400000.0, 200.0});
    EXPECT_EQ(coordinator->bufferEndPosition(), 400000.0);
    EXPECT_TRUE(trace.empty()) << "the content is updated on a later turn";
    runQueue();
    // 400000 / 200 = 2000 points.
    EXPECT_DOUBLE_EQ(view.contentWidth, 2000.0);

    view.width = 800.0;
    // A new frame width alone is enough for the new samples per pixel to be copied too.
    coordinator->redraw({0.0, 400000.0, 100.0});
    EXPECT_EQ(coordinator->scrollViewWidth(), 800.0);
    EXPECT_EQ(coordinator->samplesPerPixel(), 100.0);
}

TEST_F(ScrollerCoordinator, CallbacksDeferTheirStepsToLaterTurnsInOrder)
{
    make(0.0, 400000.0);
    view.userScrolls(500.0);                           // queues an update of the content
    coordinator->pinchGesture(PinchState::began, 2.0); // queues a zoom step
    EXPECT_TRUE(trace.empty());
    EXPECT_EQ(zoom, 1.0);

    // One turn runs both queued steps, in the order they were queued.
    runTurn();
    // The scroll's update first, then the zoom step: new zoom, content,
    // bounds, and the offset that keeps the position.
    const std::vector<std::string> expected = {"contentSize", "startPoint", "endPoint", "zoom",
                                               "contentSize", "startPoint", "endPoint", "contentOffset"};
    EXPECT_EQ(trace, expected);
    EXPECT_EQ(queue.size(), 1u) << "the zoom step's clearing of the flag waits for the next turn";
}

TEST_F(ScrollerCoordinator, StepsQueuedForAViewThatWentDoNothing)
{
    make(0.0, 400000.0);
    view.userScrolls(500.0);
    coordinator->pinchGesture(PinchState::began, 2.0);
    // Detaching before the turn leaves the queued steps with no view, so they write nothing, not
    // even the zoom.
    coordinator->detach();
    runQueue();
    EXPECT_TRUE(trace.empty());
    EXPECT_EQ(zoom, 1.0);
}

TEST(ScrollerCoordinatorOnTheMainQueue, MakingTheViewLaysOutOnALaterTurn)
{
    testing::MainQueueRunner runner;
    std::vector<std::string> trace;
    FakeScrollView view(trace);
    double zoom = 1.0, startPoint = 0.0, endPoint = 0.0;
    // Without a scheduler argument, the steps go to the main queue, which the runner drains.
    auto coordinator = Coordinator::make({0.0, 200000.0, 200.0}, {[&] { return zoom; }, [&](double v) { zoom = v; }},
                                         {[&] { return startPoint; }, [&](double v) { startPoint = v; }},
                                         {[&] { return endPoint; }, [&](double v) { endPoint = v; }});
    coordinator->attach(&view);
    EXPECT_TRUE(trace.empty());
    runner->runPending();
    // 200000 / 200 = 1000 points at zoom 1, and the end is the 500-point frame times 200 samples.
    EXPECT_DOUBLE_EQ(view.contentWidth, 1000.0);
    EXPECT_DOUBLE_EQ(endPoint, 500.0 * 200.0);
}

} // namespace
} // namespace tactivo
