/*
 * Tests CircleScreenView directly through a fixture that builds a 400×500 view from a hand-made
 * AppState. The fixture records dispatched action descriptions and activate prompts into vectors,
 * and posts engine notifications on its own NotificationCenter. The tests cover what a node tap
 * does for each kind of subdivision, which layers get rings, and clamping of extreme lengths. They
 * also cover live reading of the wheel settings from UserDefaults, and the clock arm's animation
 * on the runner's fake clock. Finally they check repaint regions, behaviour while hidden,
 * drag-to-shift, the node context menu, and the wrapper dropping its screen when the tab changes.
 */
#include "app/screens/wheel/CircleScreenHost.h"
#include "app/screens/wheel/CircleScreenView.h"

#include "app/screens/main/StartStopButton.h"
#include "app/store/EngineNotifications.h"
#include "app/store/TactivoActions.h"
#include "platform/foundation/ConsoleCapture.h"
#include "tests/support/MainQueueRunner.h"
#include "tests/support/TemporaryFolder.h"

#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace tactivo {
namespace {

// Fields are declared so that folder_ is built before settings_, which the constructor makes from
// folder_.path().
class CircleScreenViewTest : public ::testing::Test {
protected:
    CircleScreenViewTest()
        : folder_("wheel-view"), settings_(std::make_shared<platform::UserDefaults>(folder_.path() / "group.plist"))
    { }

    // The dispatch callback and prompt handler capture this, so each view must not outlive the
    // fixture; apply runs after resize so node positions come from the final size.
    std::unique_ptr<CircleScreenView> makeView(const AppState& state)
    {
        auto view = std::make_unique<CircleScreenView>(
            center_, settings_, [this](const TactivoActions& action) { dispatched_.push_back(action.description()); });
        view->setActivatePromptHandler([this](const std::string& id) { prompts_.push_back(id); });
        view->resize(400, 500);
        view->apply(state);
        return view;
    }

    // Tempo 120 gives a beat of 60/120 = 0.5 s, the sweep duration the arm tests expect; the
    // active tab is the wheel.
    static AppState stateWith(std::vector<Subdivision> subdivisions, bool playing = false)
    {
        AppState state;
        Metronome& metronome = state.appMetronomeState.metronome;
        metronome.setTempo(120);
        metronome.subdivisions = std::move(subdivisions);
        state.appMetronomeState.metronomeState.isPlaying = playing;
        state.navigationState.activeTab = AppNavigationState::Tab::wheel;
        return state;
    }

    // Builds a ring with length 4 by default; the tests depend on that count for their node
    // indices.
    static Subdivision ring(const std::string& id, bool sequenced, std::int64_t length = 4)
    {
        Subdivision subdivision;
        subdivision.subdivisionID = id;
        subdivision.isSequenced = sequenced;
        subdivision.sequenceLengthInSubdivisions = length;
        return subdivision;
    }

    // A release carries no held buttons, while press and move report the left button held, as a
    // real drag would.
    static void sendMouse(QWidget& widget, QEvent::Type type, const QPointF& at)
    {
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, widget.mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(&widget, &event);
    }

    // Looks a node up by ring and index; a missing node records a failure and returns the origin,
    // so the calling test fails instead of crashing.
    static QPointF nodeCentre(const CircleScreenView& view, std::size_t ringIndex, std::int64_t index)
    {
        for (const WheelNode& node : view.nodes()) {
            if (node.ring == ringIndex && node.index == index)
                return node.centre;
        }
        ADD_FAILURE() << "no node " << index << " on ring " << ringIndex;
        return {};
    }

    // Only curBeatInMeasure is set; the other MetronomeState fields stay at their defaults.
    void postBeat(std::int64_t beatInMeasure)
    {
        MetronomeState state;
        state.curBeatInMeasure = beatInMeasure;
        EngineNotifications::postBeatChanged(center_, state);
    }

    testing::MainQueueRunner runner_;
    testing::TemporaryFolder folder_;
    std::shared_ptr<platform::UserDefaults> settings_;
    platform::NotificationCenter center_;
    std::vector<std::string> dispatched_;
    std::vector<std::string> prompts_;
};

// Sequenced node 0 starts on and node 2 off, so a tap sends the opposite value; while playing,
// taps do nothing; a plain ring calls the prompt handler with its id instead of dispatching.
TEST_F(CircleScreenViewTest, NodeTapActsByTheSubdivisionsKind)
{
    Subdivision sequenced = ring("SEQ", true);
    sequenced.sequencerData[0] = true;
    Subdivision midi = ring("MIDI", false);
    midi.midiProperties.useMIDI = true;
    const Subdivision plain = ring("PLAIN", false);
    struct Case {
        Subdivision subdivision;
        std::int64_t node;
        bool playing;
        std::vector<std::string> dispatched;
        std::vector<std::string> prompts;
    };
    const std::vector<Case> cases{
        {sequenced, 0, false, {TactivoActions::changeSequencerData("SEQ", 0, false).description()}, {}},
        {sequenced, 2, false, {TactivoActions::changeSequencerData("SEQ", 2, true).description()}, {}},
        {sequenced, 2, true, {}, {}}, // taps wait while it plays
        {plain, 1, false, {}, {"PLAIN"}},
    };
    for (const Case& c : cases) {
        dispatched_.clear();
        prompts_.clear();
        auto view = makeView(stateWith({c.subdivision}, c.playing));
        const QPointF at = nodeCentre(*view, 0, c.node);
        sendMouse(*view, QEvent::MouseButtonPress, at);
        sendMouse(*view, QEvent::MouseButtonRelease, at);
        EXPECT_EQ(dispatched_, c.dispatched) << c.subdivision.subdivisionID << " node " << c.node;
        EXPECT_EQ(prompts_, c.prompts) << c.subdivision.subdivisionID;
    }

    dispatched_.clear();
    auto view = makeView(stateWith({midi}));
    const QPointF at = nodeCentre(*view, 0, 3);
    sendMouse(*view, QEvent::MouseButtonPress, at);
    sendMouse(*view, QEvent::MouseButtonRelease, at);
    ASSERT_EQ(dispatched_.size(), 1u);
    // A MIDI ring's tap sends a single route action whose description starts with "route(" and
    // names showMIDIWindow.
    EXPECT_EQ(dispatched_[0].rfind("route(", 0), 0u) << dispatched_[0];
    EXPECT_NE(dispatched_[0].find("showMIDIWindow"), std::string::npos) << dispatched_[0];
}

TEST_F(CircleScreenViewTest, DownbeatAndEveryBeatLayersHaveNoRing)
{
    Subdivision downbeat = ring("DOWN", true);
    downbeat.isDownbeat = true;
    Subdivision everyBeat = ring("EVERY", true);
    everyBeat.isEveryBeat = true;
    // Four subdivisions but only two rings: A's 3 nodes plus B's 5 give the 8 nodes, since the
    // downbeat and every-beat layers draw none.
    auto view = makeView(stateWith({downbeat, everyBeat, ring("A", true, 3), ring("B", true, 5)}));
    const std::vector<WheelNode> nodes = view->nodes();
    ASSERT_EQ(nodes.size(), 8u);
    // Inner ring first.
    const QRectF square = dialSquare(view->dialArea().size()).translated(view->dialArea().topLeft());
    // With two rings, ring 0 (A) is the inner radius and its nodes come first in nodes().
    EXPECT_NEAR(QLineF(square.center(), nodes.front().centre).length(), ringRadius(square.width(), 2, 0), 1e-9);
    EXPECT_NEAR(QLineF(square.center(), nodes.back().centre).length(), ringRadius(square.width(), 2, 1), 1e-9);
}

TEST_F(CircleScreenViewTest, OutlandishSequencesStillDraw)
{
    // A file may carry any length; a ring keeps to what can be drawn.
    auto view = makeView(stateWith({ring("HUGE", true, 1'000'000'000'000), ring("EMPTY", true, 0)}));
    // A length of 10^12 and a length of 0 together yield 1024 nodes, so lengths from a file are
    // clamped before drawing.
    EXPECT_EQ(view->nodes().size(), 1024u);
    Subdivision noNumerator = ring("ZERO", true);
    // A zero numerator with swing enabled must still give finite centres and render without
    // failing.
    noNumerator.numerator = 0;
    noNumerator.swings = true;
    view->apply(stateWith({noNumerator}));
    for (const WheelNode& node : view->nodes()) {
        EXPECT_TRUE(std::isfinite(node.centre.x()) && std::isfinite(node.centre.y())) << node.index;
    }
    QImage image(view->size(), QImage::Format_ARGB32);
    view->render(&image);
}

TEST_F(CircleScreenViewTest, LiveSettingsWriteReachesTheWheel)
{
    auto view = makeView(stateWith({ring("A", true)}));
    // With nothing stored, the direction is counter-clockwise and the indicator uses spokes; node
    // 1 then sits right of the centre.
    EXPECT_EQ(view->circleDirection(), CircleDirection::counterClockwise);
    EXPECT_EQ(view->beatIndicatorMode(), BeatIndicatorMode::spokes);
    const QPointF centre = dialSquare(view->dialArea().size()).translated(view->dialArea().topLeft()).center();
    EXPECT_GT(nodeCentre(*view, 0, 1).x(), centre.x()); // node 1 on the right

    // Writes to the shared settings object are seen by the view without another apply: 0 means
    // clockwise and 2 means ticks, and node 1 moves to the left.
    settings_->set("wheelCircleDirection", platform::PropertyList(std::int64_t(0)));
    settings_->set("wheelBeatIndicatorMode", platform::PropertyList(std::int64_t(2)));
    settings_->set("wheelShowSubdivisionShapes", platform::PropertyList(true));
    EXPECT_EQ(view->circleDirection(), CircleDirection::clockwise);
    EXPECT_EQ(view->beatIndicatorMode(), BeatIndicatorMode::ticks);
    EXPECT_TRUE(view->showSubdivisionShapes());
    EXPECT_LT(nodeCentre(*view, 0, 1).x(), centre.x());

    // An out-of-range integer or a value of the wrong type falls back to the default rather than
    // keeping the last valid setting.
    settings_->set("wheelCircleDirection", platform::PropertyList(std::int64_t(7)));
    EXPECT_EQ(view->circleDirection(), CircleDirection::counterClockwise);
    settings_->set("wheelBeatIndicatorMode", platform::PropertyList(std::string("ticks")));
    EXPECT_EQ(view->beatIndicatorMode(), BeatIndicatorMode::spokes);
}

TEST_F(CircleScreenViewTest, BeatSweepsTheArmOnTheFakeClock)
{
    auto view = makeView(stateWith({ring("A", true)}));
    // Beat 0 aims the arm at (0 + 1) × 90 = 90° over one 0.5 s beat; the displayed angle starts at
    // 0 and advances with the fake clock.
    postBeat(0);
    EXPECT_DOUBLE_EQ(view->clockArmDegrees(), 90);
    EXPECT_DOUBLE_EQ(view->clockArmDuration(), 0.5);
    EXPECT_DOUBLE_EQ(view->displayedArmDegrees(), 0);
    EXPECT_TRUE(view->isAnimating());
    runner_->advance(0.25);
    EXPECT_NEAR(view->displayedArmDegrees(), 45, 1e-9);
    runner_->advance(0.25);
    EXPECT_DOUBLE_EQ(view->displayedArmDegrees(), 90);
    EXPECT_FALSE(view->isAnimating());

    // A beat arriving mid-sweep starts from where the arm is drawn.
    postBeat(1);
    runner_->advance(0.25);
    // Beat 1 aimed at 180° from 90°, and after 0.25 s the arm is drawn at 135°; beat 2 then aims
    // at 270° but keeps 135° as its starting point.
    postBeat(2);
    EXPECT_DOUBLE_EQ(view->clockArmDegrees(), 270);
    EXPECT_NEAR(view->displayedArmDegrees(), 135, 1e-9);

    // The metronome-ending notification resets both the target and the drawn angle to 0.
    EngineNotifications::postMetronomeEnding(center_);
    EXPECT_DOUBLE_EQ(view->clockArmDegrees(), 0);
    EXPECT_DOUBLE_EQ(view->displayedArmDegrees(), 0);

    // A beat notification without a MetronomeState payload leaves the arm as it is.
    center_.post(EngineNotifications::beatChanged); // no state: ignored
    EXPECT_DOUBLE_EQ(view->clockArmDegrees(), 0);
}

// Counts paint events on the watched widget; returning false lets each paint go through.
struct PaintCounter : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

TEST_F(CircleScreenViewTest, FramesAndBeatsRepaintTheDialButNotTheButtonBelowIt)
{
    AppState playing = stateWith({ring("A", true, 16), ring("B", false, 9), ring("C", true, 3)}, true);
    auto view = makeView(playing);
    view->show();
    QApplication::processEvents();
    // Every node with its primary ring and number lies in the dial's region.
    const QRect dial = view->dialRepaintRect();
    for (const WheelNode& node : view->nodes())
        EXPECT_TRUE(dial.contains(QRectF(node.centre - QPointF(24, 24), QSizeF(40, 40)).toAlignedRect()))
            << node.ring << "/" << node.index;
    EXPECT_LE(dial.bottom(), view->startStopButton().geometry().top());

    PaintCounter dialPaints;
    PaintCounter buttonPaints;
    view->installEventFilter(&dialPaints);
    view->startStopButton().installEventFilter(&buttonPaints);
    postBeat(0);
    // Ten 60 fps frames of a sweep must repaint the dial at least 5 times and never the start/stop
    // button.
    for (int frame = 0; frame < 10; ++frame) {
        runner_->advance(1.0 / 60.0);
        QApplication::processEvents();
    }
    EXPECT_GE(dialPaints.count, 5);
    EXPECT_EQ(buttonPaints.count, 0);

    // The store publishes each beat: the same metronome draws nothing new.
    runner_->advance(1.0);
    QApplication::processEvents();
    dialPaints.count = 0;
    playing.appMetronomeState.metronomeState.curBeatInMeasure = 3;
    // Re-applying a state in which only curBeatInMeasure changed triggers no repaint.
    view->apply(playing);
    QApplication::processEvents();
    EXPECT_EQ(dialPaints.count, 0);
    EXPECT_EQ(buttonPaints.count, 0);
    // A stop shows the node numbers and the button's new title.
    playing.appMetronomeState.metronomeState.isPlaying = false;
    // Stopping playback repaints the dial (node numbers) and the button (its title).
    view->apply(playing);
    QApplication::processEvents();
    EXPECT_GE(dialPaints.count, 1);
    EXPECT_GE(buttonPaints.count, 1);
}

TEST_F(CircleScreenViewTest, AHiddenWheelWaitsForNoFramesAndCatchesUpWhenShown)
{
    auto view = makeView(stateWith({ring("A", true)}, true));
    view->show();
    view->hide();
    QApplication::processEvents();
    // While hidden, a beat still starts the sweep but schedules no frame on the runner.
    postBeat(0);
    EXPECT_TRUE(view->isAnimating());
    EXPECT_EQ(runner_->pendingCount(), 0u);

    // Shown mid-sweep, the arm goes on from where the clock has it.
    runner_->advance(0.25);
    PaintCounter paints;
    view->installEventFilter(&paints);
    // Showing the view schedules one frame and puts the arm where the clock has it: 0.25 s into a
    // 0.5 s sweep of 90° gives 45°.
    view->show();
    EXPECT_EQ(runner_->pendingCount(), 1u);
    EXPECT_NEAR(view->displayedArmDegrees(), 45, 1e-9);
    for (int frame = 0; frame < 5; ++frame) {
        runner_->advance(1.0 / 60.0);
        QApplication::processEvents();
    }
    EXPECT_GE(paints.count, 4);
    // Once the sweep ends, no frame stays pending.
    runner_->advance(0.5);
    EXPECT_EQ(runner_->pendingCount(), 0u);
}

TEST_F(CircleScreenViewTest, DragShiftsTheSequenceWhereTheRingWasTurned)
{
    // Clockwise, so node 0 of the four-node ring sits at the top.
    settings_->set("wheelCircleDirection", platform::PropertyList(std::int64_t(0)));
    auto view = makeView(stateWith({ring("A", true)}));
    const QRectF square = dialSquare(view->dialArea().size()).translated(view->dialArea().topLeft());
    const double radius = ringRadius(square.width(), 1, 0);
    const QPointF top = nodeCentre(*view, 0, 0);
    platform::ConsoleCapture console;
    sendMouse(*view, QEvent::MouseButtonPress, top);
    sendMouse(*view, QEvent::MouseMove, top + QPointF(radius / 2, radius / 4));
    // top + (r, r) equals centre + (r, 0), a quarter turn from the top; while dragging, node 0
    // follows the pointer to the right-hand side.
    sendMouse(*view, QEvent::MouseMove, top + QPointF(radius, radius));
    // The dragged node stays under the pointer.
    EXPECT_NEAR(nodeCentre(*view, 0, 0).x(), square.center().x() + radius, 1e-6);
    sendMouse(*view, QEvent::MouseButtonRelease, top + QPointF(radius, radius));
    // On release, this quarter turn shifts both the sequencer and the MIDI data of "A" by 3, and
    // exactly one console line is logged.
    EXPECT_EQ(dispatched_, (std::vector<std::string>{TactivoActions::shiftSequencerData("A", 3).description(),
                                                     TactivoActions::shiftMIDIData("A", 3).description()}));
    const std::vector<std::string> lines = console.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("Stopped dragging at: 9", 0), 0u) << lines[0];
    EXPECT_EQ(lines[0].substr(lines[0].size() - 4), " : 3") << lines[0];
    // After release, node 0 is drawn back at the top, because the state passed to the view has not
    // changed.
    EXPECT_NEAR(nodeCentre(*view, 0, 0).y(), square.center().y() - radius, 1e-6); // back until the state shifts
}

TEST_F(CircleScreenViewTest, NodeMenuOpensTheSubdivisionOptions)
{
    auto view = makeView(stateWith({ring("A", false)}));
    // A point that hits no node opens no menu.
    EXPECT_EQ(view->openNodeMenu(QPointF(1, 1)), nullptr);
    QMenu* menu = view->openNodeMenu(nodeCentre(*view, 0, 2));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->title(), "Subdivision");
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), "Subdivision options");
    // Triggering the single menu entry dispatches linkPressed for the subdivision info of "A".
    menu->actions()[0]->trigger();
    EXPECT_EQ(dispatched_,
              (std::vector<std::string>{TactivoActions::linkPressed(ControlType::subdivisionInfo("A")).description()}));
    menu->close();
}

TEST_F(CircleScreenViewTest, ArmStateDiesWhenTheTabIsLeft)
{
    // The wrapper is given null store and manager and driven only through apply.
    CircleScreenViewWrapper wrapper(nullptr, nullptr, center_, settings_);
    wrapper.resize(400, 500);
    AppState state = stateWith({ring("A", true)});
    wrapper.apply(state);
    ASSERT_NE(wrapper.screen(), nullptr);
    postBeat(0);
    EXPECT_DOUBLE_EQ(wrapper.screen()->clockArmDegrees(), 90);

    state.navigationState.activeTab = AppNavigationState::Tab::grid;
    // Leaving the wheel tab makes the wrapper drop its screen; flushing deferred deletes destroys
    // it, so the later beat reaches no listener.
    wrapper.apply(state);
    EXPECT_EQ(wrapper.screen(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    postBeat(1); // nobody listens now

    state.navigationState.activeTab = AppNavigationState::Tab::wheel;
    // Returning to the tab builds a fresh screen whose arm starts at 0, not at the 90° the old
    // screen held.
    wrapper.apply(state);
    ASSERT_NE(wrapper.screen(), nullptr);
    EXPECT_DOUBLE_EQ(wrapper.screen()->clockArmDegrees(), 0);
    EXPECT_DOUBLE_EQ(wrapper.screen()->clockArmDuration(), 1.0);
}

} // namespace
} // namespace tactivo
