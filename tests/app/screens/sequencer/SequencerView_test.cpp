/*
 * Drives SequencerView on a simulated clock (MainQueueRunner). The view listens on a
 * NotificationCenter for subdivision-passed, beat and ending notifications, and reports taps
 * through an action callback. The fixture's view_ sits on center_ and records the description of
 * each dispatched action in dispatched_. Views with their own centres are drawn afresh as
 * references, so their notifications never reach view_. The tests check the actions taps produce,
 * when delayed clicks and beats light cells, and that these are applied at display-frame ends and
 * cleared after ending. They also check that partial repaints, copied pixels, backdrops and hidden
 * rows all end in the same image a fresh view draws. PaintedAreas and RepaintAsked record paint
 * regions and update requests, and tests that switch Look to dark switch it back at their end.
 */
#include "app/screens/sequencer/SequencerView.h"

#include "app/screens/common/Look.h"
#include "app/store/EngineNotifications.h"
#include "app/store/TactivoActions.h"
#include "tests/support/MainQueueRunner.h"

#include <QApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QMouseEvent>
#include <QPaintEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tactivo {
namespace {

class SequencerViewTest : public ::testing::Test {
protected:
    // Every fixture test starts from a 600 × 200 view unless it resizes.
    void SetUp() override { view_.resize(600, 200); }

    // A row whose id is "ROW", the id the click notifications below name, with `length` steps.
    static Subdivision layer(bool sequenced, std::int64_t length = 4)
    {
        Subdivision subdivision;
        subdivision.subdivisionID = "ROW";
        subdivision.isSequenced = sequenced;
        subdivision.sequenceLengthInSubdivisions = length;
        return subdivision;
    }

    // Shows two measures of the default meter on page 0. `activelyRendering` decides whether beat
    // notifications are followed.
    void configure(const Subdivision& subdivision, bool activelyRendering = true)
    {
        SequencerDisplaySettings settings;
        settings.measuresToDisplay = 2;
        view_.configure(subdivision, Metronome(), settings, 0, activelyRendering);
    }

    // What a view of the same size drawn afresh shows with `beat` and `step` lit.
    QImage freshDisplay(const Subdivision& row, std::int64_t beat, std::int64_t step)
    {
        // A separate centre, so lighting the reference view leaves view_ untouched.
        platform::NotificationCenter otherCenter;
        SequencerView fresh(otherCenter);
        fresh.resize(view_.size());
        SequencerDisplaySettings settings;
        settings.measuresToDisplay = 2;
        fresh.configure(row, Metronome(), settings, 0, true);
        light(otherCenter, false, beat);
        light(otherCenter, true, step);
        return fresh.grab().toImage();
    }

    // Finds the first laid-out step with this index (a repeat counts too) and sends a left press
    // and release at its centre. A missing index fails the test instead of clicking nothing.
    void click(std::int64_t index)
    {
        for (const SequencerCell& cell : view_.currentLayout().steps) {
            if (cell.index != index)
                continue;
            const QPointF at = cell.rect.center();
            QMouseEvent press(QEvent::MouseButtonPress, at, view_.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                              Qt::NoModifier);
            QMouseEvent release(QEvent::MouseButtonRelease, at, view_.mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                                Qt::NoModifier);
            QApplication::sendEvent(&view_, &press);
            QApplication::sendEvent(&view_, &release);
            return;
        }
        ADD_FAILURE() << "no cell " << index;
    }

    // Posts on center_ that the named subdivision passed `position`, due after `delay` seconds.
    void passed(const std::string& subdivisionID, double delay, std::int64_t position)
    {
        EngineNotifications::postSubdivisionPassed(
            center_, MetronomeNotificationEvent::subdivisionPassed(subdivisionID, delay, position));
    }

    // A backdrop whose every row differs, so a pixel copied from the wrong place shows.
    static QBrush gradientBackdrop()
    {
        // The gradient runs from y = 90 up to y = −10, so across a 90-tall view each pixel row has
        // its own colour.
        QLinearGradient gradient(QPointF(0, 90), QPointF(0, -10));
        gradient.setColorAt(0.0, QColor(20, 60, 150));
        gradient.setColorAt(1.0, QColor(200, 80, 170));
        return QBrush(gradient);
    }

    // One row of steps alone, or of beats alone, a measure across 590 pixels.
    static SequencerDisplaySettings stepsAlone()
    {
        // Hides measures and beats and fixes a 590 measure, leaving steps the only lightable
        // cells.
        SequencerDisplaySettings steps;
        steps.showMeasures = false;
        steps.showBeats = false;
        steps.widthMode = SequencerDisplaySettings::WidthMode::measureWidth(590.0);
        return steps;
    }
    static SequencerDisplaySettings beatsAlone()
    {
        // Hides measures and steps, and lets beats take the full height at factor 1.0.
        SequencerDisplaySettings beats;
        beats.showMeasures = false;
        beats.showSubdivision = false;
        beats.beatHeightFactor = 1.0;
        beats.widthMode = SequencerDisplaySettings::WidthMode::measureWidth(590.0);
        return beats;
    }

    static void showRow(SequencerView& view, const QBrush& backdrop, const Subdivision& row, const Metronome& metronome,
                        const SequencerDisplaySettings& settings)
    {
        // 600 × 90 for every view compared, so images match size. A QBrush() has no style and sets
        // no backdrop, leaving the view see-through.
        view.resize(600, 90);
        if (backdrop.style() != Qt::NoBrush)
            view.setBackdrop(backdrop);
        view.configure(row, metronome, settings, 0, true);
    }

    // Lights step `lit`, or beat `lit` where `steps` is false, and lets a frame pass.
    void light(platform::NotificationCenter& center, bool steps, std::int64_t lit)
    {
        // Steps light through a zero-delay click of "ROW". Beats light through a beat-changed
        // state. One 60th of a second then passes, so the frame that applies the light ends.
        if (steps) {
            EngineNotifications::postSubdivisionPassed(center,
                                                       MetronomeNotificationEvent::subdivisionPassed("ROW", 0.0, lit));
        } else {
            MetronomeState state;
            state.curBeatInMeasure = lit;
            EngineNotifications::postBeatChanged(center, state);
        }
        runner_->advance(1.0 / 60.0);
    }

    // The runner is declared before the centre and the view, so it is built before them.
    testing::MainQueueRunner runner_;
    platform::NotificationCenter center_;
    // The callback keeps only action descriptions, which is how the tests compare dispatched
    // actions.
    SequencerView view_{center_, [this](const TactivoActions& action) { dispatched_.push_back(action.description()); }};
    std::vector<std::string> dispatched_;
};

TEST_F(SequencerViewTest, TapOnARepeatTogglesItsStep)
{
    // At 1000 wide, two measures of a 4-step row show repeats. tapStep(6) toggles step 6 mod 4 =
    // 2: first to on, then, once the row holds step 2 on, to off.
    view_.resize(1000, 200);
    Subdivision subdivision = layer(true);
    SequencerDisplaySettings settings;
    settings.measuresToDisplay = 2;
    view_.configure(subdivision, Metronome(), settings, 0, true);
    view_.tapStep(6);
    subdivision.sequencerData[2] = true;
    view_.configure(subdivision, Metronome(), settings, 0, true);
    view_.tapStep(6);
    EXPECT_EQ(dispatched_,
              (std::vector<std::string>{TactivoActions::changeSequencerData("ROW", 2, true).description(),
                                        TactivoActions::changeSequencerData("ROW", 2, false).description()}));
    dispatched_.clear();
    // A click on the cell of step 1 dispatches the same toggle a tapStep does.
    click(1);
    EXPECT_EQ(dispatched_,
              (std::vector<std::string>{TactivoActions::changeSequencerData("ROW", 1, true).description()}));
}

TEST_F(SequencerViewTest, TapOnAnUnsequencedRowAsksFirst)
{
    // An unsequenced row does not toggle. It dispatches one route action, asking through a
    // confirmation alert whether to turn the sequencer on.
    configure(layer(false));
    click(0);
    ASSERT_EQ(dispatched_.size(), 1u);
    EXPECT_EQ(dispatched_[0].rfind("route(", 0), 0u) << dispatched_[0];
    EXPECT_NE(dispatched_[0].find("showConfirmationAlert"), std::string::npos) << dispatched_[0];
    EXPECT_NE(dispatched_[0].find("Turn on sequencer?"), std::string::npos) << dispatched_[0];
}

TEST_F(SequencerViewTest, MidiTapWithoutAManagerDoesNothing)
{
    // A MIDI row tap dispatches nothing when the view is built without a MIDI manager.
    Subdivision midi = layer(true);
    midi.midiProperties.useMIDI = true;
    configure(midi);
    click(0);
    EXPECT_TRUE(dispatched_.empty());
}

TEST_F(SequencerViewTest, LitStepFollowsEachClickAfterItsDelay)
{
    configure(layer(true));
    // A click with a 0.25 s delay lights step 2 only once 0.25 s have passed, so not at 0 or 0.2
    // s. The "OTHER" click is for another row and never lights this view.
    passed("ROW", 0.25, 2);
    passed("OTHER", 0.0, 3);
    runner_->advance(0.0);
    EXPECT_EQ(view_.activeIndex(), -1);
    runner_->advance(0.2);
    EXPECT_EQ(view_.activeIndex(), -1);
    runner_->advance(0.05);
    EXPECT_EQ(view_.activeIndex(), 2);
    // Several pending clicks each land at their own time.
    passed("ROW", 0.5, 3);
    passed("ROW", 1.0, 0);
    runner_->advance(0.5);
    EXPECT_EQ(view_.activeIndex(), 3);
    runner_->advance(0.5);
    EXPECT_EQ(view_.activeIndex(), 0);
    // Every repeat of the step on the page is lit.
    std::vector<std::int64_t> lit;
    for (const SequencerCell& cell : view_.currentLayout().steps) {
        if (cell.fill == sequencerGreen(false) || cell.fill == sequencerGreen(true))
            lit.push_back(cell.index);
    }
    EXPECT_EQ(lit, (std::vector<std::int64_t>{0}));

    // After ending, the lit step stays for 0.9 s and is cleared by 1.0 s.
    EngineNotifications::postMetronomeEnding(center_);
    runner_->advance(0.9);
    EXPECT_EQ(view_.activeIndex(), 0);
    runner_->advance(0.1);
    EXPECT_EQ(view_.activeIndex(), -1);
}

TEST_F(SequencerViewTest, BeatFollowsOnlyWhileActivelyRendering)
{
    MetronomeState state;
    state.curBeatInMeasure = 2;
    // While not actively rendering, beat notifications are dropped. After reconfiguring with
    // rendering on, the same notification lights beat 2.
    configure(layer(true), false);
    EngineNotifications::postBeatChanged(center_, state);
    EXPECT_EQ(view_.activeBeat(), -1);
    configure(layer(true), true);
    EngineNotifications::postBeatChanged(center_, state);
    EXPECT_EQ(view_.activeBeat(), 2);
    // A beat notification without a MetronomeState changes nothing.
    center_.post(EngineNotifications::beatChanged); // without a state: ignored
    EXPECT_EQ(view_.activeBeat(), 2);
    EngineNotifications::postMetronomeEnding(center_);
    runner_->advance(1.0);
    EXPECT_EQ(view_.activeBeat(), -1);
}

// Collects the areas a widget is asked to paint.
class PaintedAreas : public QObject {
public:
    // Filters the widget's own events to union the region of each paint it receives.
    explicit PaintedAreas(QWidget& widget) { widget.installEventFilter(this); }

    QRegion take()
    {
        // Two passes, so updates posted by the first pass are painted before the region is taken
        // and reset.
        QApplication::processEvents();
        QApplication::processEvents();
        return std::exchange(painted_, QRegion());
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted_ += static_cast<QPaintEvent*>(event)->region();
        return false;
    }

private:
    QRegion painted_;
};

// Shows `widget` and lets the paints of its first showing pass, whenever
// the window is exposed.
void showSettled(QWidget& widget, PaintedAreas& painted)
{
    // Showing without activation keeps focus changes from adding paints. Twenty rounds drain the
    // paints of the first exposure, however late the window system sends them.
    widget.setAttribute(Qt::WA_ShowWithoutActivating);
    widget.show();
    for (int settle = 0; settle < 20; ++settle)
        painted.take();
}

TEST_F(SequencerViewTest, AChangedLightRepaintsOnlyTheCellsItLeavesAndReaches)
{
    Subdivision row = layer(true, 8);
    row.sequencerData = {{1, true}, {6, true}};
    // Eight steps with steps 1 and 6 on, over two measures. The settled view is the baseline for
    // counting repaints.
    configure(row);
    PaintedAreas painted(view_);
    showSettled(view_, painted);
    const SequencerLayout layout = view_.currentLayout();
    ASSERT_EQ(layout.steps.size(), 8u);
    const auto stepCentre = [&](std::size_t index) { return layout.steps[index].rect.center().toPoint(); };
    const auto beatCentre = [&](std::size_t index) { return layout.beats[index].rect.center().toPoint(); };

    struct Change {
        const char* what;
        std::function<void()> make;
        std::vector<QPoint> repainted;
        std::vector<QPoint> untouched;
    };
    MetronomeState secondBeat;
    secondBeat.curBeatInMeasure = 1;
    // Lighting step 2 repaints that cell alone. Moving to 5 repaints cell 2, which goes dark, and
    // cell 5. Lighting the same step again repaints nothing. Beat 1 repaints beat cells 1 and 5,
    // its place in each measure, and no step.
    const Change changes[] = {
        {"step 3 lit", [&] { passed("ROW", 0.0, 2); }, {stepCentre(2)}, {stepCentre(1), stepCentre(3), beatCentre(1)}},
        {"step 6 lit", [&] { passed("ROW", 0.0, 5); }, {stepCentre(2), stepCentre(5)}, {stepCentre(0), stepCentre(7)}},
        {"the same step again", [&] { passed("ROW", 0.0, 5); }, {}, {stepCentre(5)}},
        {"second beat lit",
         [&] { EngineNotifications::postBeatChanged(center_, secondBeat); },
         {beatCentre(1), beatCentre(5)},
         {beatCentre(0), stepCentre(5)}},
    };
    for (const Change& change : changes) {
        change.make();
        // Runs the queued handling, so the light is applied and its update posted before paints
        // are taken.
        runner_->advance(0.0);
        const QRegion area = painted.take();
        for (const QPoint& point : change.repainted)
            EXPECT_TRUE(area.contains(point)) << change.what;
        for (const QPoint& point : change.untouched)
            EXPECT_FALSE(area.contains(point)) << change.what;
    }

    // What the view shows is what a view drawn afresh in that state shows.
    const QImage fresh = freshDisplay(row, 1, 5);
    // After all these partial repaints, the view's whole image must equal a fresh view lit at beat
    // 1 and step 5.
    EXPECT_EQ(view_.grab().toImage(), fresh);
}

// Where the cells are is kept between lights: a new size or row moves them,
// and a light must repaint them where they now are.
TEST_F(SequencerViewTest, ALightRepaintsItsCellsWhereTheyAreAfterTheRowMoves)
{
    // Step 1 starts lit, so lighting step 2 after each move must repaint both cells where they now
    // are.
    Subdivision row = layer(true, 8);
    configure(row);
    PaintedAreas painted(view_);
    showSettled(view_, painted);
    passed("ROW", 0.0, 1);
    runner_->advance(0.0);

    struct Move {
        const char* what;
        std::function<void()> make;
    };
    SequencerDisplaySettings wide;
    wide.measuresToDisplay = 2;
    wide.widthMode.width = 110.0;
    // One move makes the view taller, and the other sets a wider width, which changes every cell's
    // rect.
    const Move moves[] = {
        {"taller", [&] { view_.resize(600, 400); }},
        {"wider steps", [&] { view_.configure(row, Metronome(), wide, 0, true); }},
    };
    for (const Move& move : moves) {
        move.make();
        for (int settle = 0; settle < 20; ++settle)
            painted.take();
        const SequencerLayout layout = view_.currentLayout();
        ASSERT_GE(layout.steps.size(), 3u) << move.what;
        // Near the far corner: a cell that grew is repainted to its new edge.
        const QPoint lit = layout.steps[1].rect.bottomRight().toPoint() - QPoint(3, 3);
        const QPoint next = layout.steps[2].rect.bottomRight().toPoint() - QPoint(3, 3);
        passed("ROW", 0.0, 2);
        runner_->advance(0.0);
        const QRegion area = painted.take();
        EXPECT_TRUE(area.contains(lit)) << move.what;
        EXPECT_TRUE(area.contains(next)) << move.what;
        // Step 1 is lit again and its paints are drained, so the next move starts from the same
        // light.
        passed("ROW", 0.0, 1);
        runner_->advance(0.0);
        painted.take();
    }
}

// Where the cells are is kept between lights: every edit of what the
// display reads, and a new look, must lay it out again.
TEST_F(SequencerViewTest, AnEditIsDrawnAsAFreshDisplayDrawsIt)
{
    // One case per view state: row, meter, settings, page and appearance.
    struct Shown {
        Subdivision row;
        Metronome metronome;
        SequencerDisplaySettings settings;
        std::int64_t page = 0;
        bool dark = false;
    };
    // Both rows, and the steps alone as the grid shows them, whose lights
    // copy pixels kept from before the edit unless it drops them.
    Shown full{layer(true, 4), Metronome(), {}};
    full.settings.measuresToDisplay = 2;
    Shown stepsOnly = full;
    stepsOnly.settings.showMeasures = false;
    stepsOnly.settings.showBeats = false;
    stepsOnly.settings.widthMode = SequencerDisplaySettings::WidthMode::measureWidth(600.0);
    struct Case {
        const char* what;
        std::function<void(Shown&)> edit;
    };
    // Each edit changes one thing the display reads: a step's state, the length, the meter, the
    // page with its width, or the dark look.
    const Case cases[] = {
        {"a step turned on", [](Shown& shown) { shown.row.sequencerData[2] = true; }},
        {"a step fewer", [](Shown& shown) { shown.row.sequenceLengthInSubdivisions = 3; }},
        {"three beats a measure",
         [](Shown& shown) {
             shown.metronome.setTimeSignatureNumerators({3});
             shown.metronome.setTimeSignatureDenominators({4});
         }},
        {"the next page",
         [](Shown& shown) {
             shown.settings.widthMode = SequencerDisplaySettings::WidthMode::measureWidth(300.0);
             shown.page = 1;
         }},
        {"the dark look", [](Shown& shown) { shown.dark = true; }},
    };
    // Lights beat and step together, then lets one frame pass.
    const auto light = [this](platform::NotificationCenter& center, std::int64_t beat, std::int64_t position) {
        MetronomeState state;
        state.curBeatInMeasure = beat;
        EngineNotifications::postBeatChanged(center, state);
        EngineNotifications::postSubdivisionPassed(center,
                                                   MetronomeNotificationEvent::subdivisionPassed("ROW", 0.0, position));
        runner_->advance(1.0 / 60.0);
    };
    const auto show = [](SequencerView& view, const Shown& shown) {
        Look::setDarkAppearance(shown.dark);
        view.configure(shown.row, shown.metronome, shown.settings, shown.page, true);
    };
    for (const Shown& base : {full, stepsOnly}) {
        for (const Case& change : cases) {
            platform::NotificationCenter editedCenter;
            SequencerView edited(editedCenter);
            edited.resize(600, 200);
            show(edited, base);
            // Lights 1, 3 and 1 with a grab after each, so the view has painted and kept pixels
            // for these cells before the edit.
            for (const std::int64_t lit : {1, 3, 1}) {
                light(editedCenter, lit, lit);
                edited.grab();
            }
            Shown after = base;
            change.edit(after);
            show(edited, after);
            edited.grab();
            // Lighting step 3 after the edit must draw from the edited layout, not from pixels
            // kept from before it.
            light(editedCenter, 3, 3);
            const QImage shown = edited.grab().toImage();

            platform::NotificationCenter freshCenter;
            SequencerView fresh(freshCenter);
            fresh.resize(600, 200);
            show(fresh, after);
            light(freshCenter, 3, 3);
            EXPECT_EQ(shown, fresh.grab().toImage()) << change.what;
            // The unedited reference must differ, which shows the edit changes the picture and the
            // equality above is not trivial. It shares freshCenter, so the light reaches both
            // views.
            EXPECT_NE(shown, [&] {
                SequencerView unedited(freshCenter);
                unedited.resize(600, 200);
                show(unedited, base);
                light(freshCenter, 3, 3);
                return unedited.grab().toImage();
            }()) << change.what;
        }
    }
    // Look's appearance is shared beyond this test, so light mode is restored.
    Look::setDarkAppearance(false);
}

// Where one row lights, a moving light copies the pixels its cells were
// given the first time: after every move, back and forth, over repeats,
// fractional widths, a backdrop or none, the display shows what a display
// drawn afresh in that state shows.
TEST_F(SequencerViewTest, MovingLightsShowWhatAFreshDisplayShows)
{
    const SequencerDisplaySettings steps = stepsAlone();
    const SequencerDisplaySettings beats = beatsAlone();
    Subdivision thirds = layer(true, 5);
    thirds.numerator = 3;
    thirds.sequencerData = {{1, true}, {4, true}};
    Subdivision mutedThirds = thirds;
    mutedThirds.isMuted = true;
    Metronome sevenEights;
    sevenEights.setTimeSignatureNumerators({7});
    sevenEights.setTimeSignatureDenominators({8});
    struct Case {
        const char* what;
        SequencerDisplaySettings settings;
        Subdivision row;
        Metronome metronome;
        QBrush backdrop;
        bool dark;
        // Steps lit in turn, or beats where the steps are not shown.
        std::vector<std::int64_t> lights;
    };
    // Each case lists the lights visited in turn, with moves back and forth and onto steps that
    // repeat.
    const Case cases[] = {
        {"steps and their repeats over a gradient",
         steps,
         thirds,
         Metronome(),
         gradientBackdrop(),
         false,
         {0, 1, 2, 1, 4, 0, 3, 4, 0}},
        {"muted steps, see-through, dark", steps, mutedThirds, Metronome(), QBrush(), true, {2, 3, 2, 0, 1, 2}},
        {"beats over a colour", beats, thirds, sevenEights, QBrush(QColor(90, 90, 90)), false, {0, 1, 2, 1, 6, 0, 5}},
    };
    for (const Case& look : cases) {
        Look::setDarkAppearance(look.dark);
        // When the step row is shown, steps are lit. Otherwise beats are.
        const bool lightsSteps = look.settings.showSubdivision;
        platform::NotificationCenter movingCenter;
        SequencerView moving(movingCenter);
        showRow(moving, look.backdrop, look.row, look.metronome, look.settings);
        // The first grab paints the view once, so each later light repaints over an existing
        // picture.
        moving.grab();
        for (const std::int64_t lit : look.lights) {
            light(movingCenter, lightsSteps, lit);
            platform::NotificationCenter freshCenter;
            SequencerView fresh(freshCenter);
            showRow(fresh, look.backdrop, look.row, look.metronome, look.settings);
            light(freshCenter, lightsSteps, lit);
            // After every move, the moving view must match a view built and lit only at that
            // position.
            EXPECT_EQ(moving.grab().toImage(), fresh.grab().toImage()) << look.what << ", lit " << lit;
        }
    }
    Look::setDarkAppearance(false);
}

// A see-through display lit is what the same display shows drawn over an
// opaque backdrop of the colour behind it: its lit cells' translucent
// pixels are not laid over the unlit ones.
TEST_F(SequencerViewTest, SeeThroughLightsShowWhatTheyShowOverTheirBackground)
{
    // Thirds with steps 1 and 4 on, tried in light and dark, muted and not.
    Subdivision thirds = layer(true, 5);
    thirds.numerator = 3;
    thirds.sequencerData = {{1, true}, {4, true}};
    for (const bool dark : {false, true}) {
        for (const bool muted : {false, true}) {
            Look::setDarkAppearance(dark);
            thirds.isMuted = muted;
            platform::NotificationCenter seeThroughCenter;
            SequencerView seeThrough(seeThroughCenter);
            showRow(seeThrough, QBrush(), thirds, Metronome(), stepsAlone());
            platform::NotificationCenter overCenter;
            SequencerView over(overCenter);
            // The opaque view's backdrop is the see-through view's own background colour, the
            // colour that shows behind it.
            showRow(over, QBrush(seeThrough.palette().color(seeThrough.backgroundRole())), thirds, Metronome(),
                    stepsAlone());
            seeThrough.grab();
            over.grab();
            for (const std::int64_t lit : {2, 3, 0}) {
                light(seeThroughCenter, true, lit);
                light(overCenter, true, lit);
                const QImage shown = seeThrough.grab().toImage();
                const QImage expected = over.grab().toImage();
                ASSERT_EQ(shown.size(), expected.size());
                // Counts pixels that differ by more than 2 in any colour channel. The alpha
                // channel is not compared.
                int differing = 0;
                for (int y = 0; y < shown.height(); ++y)
                    for (int x = 0; x < shown.width(); ++x) {
                        const QColor a = shown.pixelColor(x, y);
                        const QColor b = expected.pixelColor(x, y);
                        // Blending into a translucent picture rounds apart by a unit or two.
                        if (std::abs(a.red() - b.red()) > 2 || std::abs(a.green() - b.green()) > 2 ||
                            std::abs(a.blue() - b.blue()) > 2)
                            ++differing;
                    }
                EXPECT_EQ(differing, 0) << (dark ? "dark" : "light") << (muted ? ", muted" : "") << ", lit " << lit;
            }
        }
    }
    Look::setDarkAppearance(false);
}

// On screen only the area a light changed is painted, over what was there:
// what the screen then holds is what a display drawn afresh shows, for moves
// made again too.
TEST_F(SequencerViewTest, PaintingOnlyWhatALightChangedShowsWhatAFreshDisplayShows)
{
    SequencerDisplaySettings steps = stepsAlone();
    steps.showLoopedSubdivisionRow = true;
    const SequencerDisplaySettings beats = beatsAlone();
    SequencerDisplaySettings both;
    both.measuresToDisplay = 1;
    Subdivision fifths = layer(true, 3);
    fifths.numerator = 5;
    fifths.sequencerData = {{1, true}};
    struct Case {
        const char* what;
        SequencerDisplaySettings settings;
        Subdivision row;
        QBrush backdrop;
        bool dark;
        // Steps lit in turn, or beats where the steps are not shown.
        std::vector<std::int64_t> lights;
    };
    const Case cases[] = {
        {"repeated steps over a gradient",
         steps,
         fifths,
         gradientBackdrop(),
         false,
         {0, 1, 2, 0, 2, 1, -1, 1, 2, 0, 1, 2}},
        {"steps, see-through, dark", steps, fifths, QBrush(), true, {1, 2, 0, 1}},
        {"beats over a colour", beats, fifths, QBrush(QColor(90, 90, 90)), false, {0, 1, 2, 3, 0, 2}},
        {"beats and steps", both, fifths, QBrush(QColor(90, 90, 90)), false, {0, 1, 2, 0}},
    };
    for (const Case& look : cases) {
        Look::setDarkAppearance(look.dark);
        const bool lightsSteps = look.settings.showSubdivision;
        platform::NotificationCenter movingCenter;
        SequencerView moving(movingCenter);
        showRow(moving, look.backdrop, look.row, Metronome(), look.settings);
        PaintedAreas painted(moving);
        showSettled(moving, painted);
        QImage screen = moving.grab().toImage();
        for (const std::int64_t lit : look.lights) {
            light(movingCenter, lightsSteps, lit);
            const QRegion changed = painted.take();
            // Renders only the changed region into the running screen image, leaving every other
            // pixel as it was.
            moving.render(&screen, QPoint(), changed);
            platform::NotificationCenter freshCenter;
            SequencerView fresh(freshCenter);
            showRow(fresh, look.backdrop, look.row, Metronome(), look.settings);
            light(freshCenter, lightsSteps, lit);
            EXPECT_EQ(screen, fresh.grab().toImage()) << look.what << ", lit " << lit;
        }
    }
    Look::setDarkAppearance(false);
}

// Whether a window was asked to repaint (Qt asks it once for everything
// marked before it paints).
class RepaintAsked : public QObject {
public:
    // Watches the top-level window, where Qt posts UpdateRequest.
    explicit RepaintAsked(QWidget& window) { window.installEventFilter(this); }

    bool take()
    {
        QApplication::processEvents();
        return std::exchange(asked_, false);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::UpdateRequest)
            asked_ = true;
        return false;
    }

private:
    bool asked_ = false;
};

// A row scrolled out of its list asks for no paint while its lights move,
// and shows the light it has when it comes back into sight.
TEST_F(SequencerViewTest, OutOfSightALightAsksForNoPaint)
{
    // The list shows 100 pixels of a 400-tall content. The view, at y 250 with height 90, lies
    // wholly outside that.
    QWidget list;
    list.resize(600, 100);
    QWidget content(&list);
    content.setGeometry(0, 0, 600, 400);
    platform::NotificationCenter otherCenter;
    SequencerView view(center_, {}, &content);
    view.setGeometry(0, 250, 600, 90);
    view.setBackdrop(QColor(60, 90, 200));
    Subdivision row = layer(true, 8);
    SequencerDisplaySettings settings;
    settings.measuresToDisplay = 2;
    view.configure(row, Metronome(), settings, 0, true);
    list.setAttribute(Qt::WA_ShowWithoutActivating);
    list.show();
    RepaintAsked asked(list);
    for (int settle = 0; settle < 20; ++settle)
        asked.take();
    // Hidden lights still move the active index, but they must not ask the window for an update.
    for (std::int64_t position : {2, 5}) {
        passed("ROW", 0.0, position);
        runner_->advance(1.0 / 60.0);
        EXPECT_FALSE(asked.take()) << position;
        EXPECT_EQ(view.activeIndex(), position);
    }

    // Half in sight, a light is painted.
    content.move(0, -200);
    PaintedAreas painted(view);
    for (int settle = 0; settle < 20; ++settle)
        painted.take();
    passed("ROW", 0.0, 6);
    runner_->advance(1.0 / 60.0);
    EXPECT_FALSE(painted.take().isEmpty());

    SequencerView fresh(otherCenter);
    fresh.resize(view.size());
    fresh.setBackdrop(QColor(60, 90, 200));
    fresh.configure(row, Metronome(), settings, 0, true);
    EngineNotifications::postSubdivisionPassed(otherCenter,
                                               MetronomeNotificationEvent::subdivisionPassed("ROW", 0.0, 6));
    runner_->advance(1.0 / 60.0);
    // The view's image, lit at 6 while partly shown, must equal a fresh view with the same
    // backdrop lit at 6.
    EXPECT_EQ(view.grab().toImage(), fresh.grab().toImage());
}

// Two views on center_, each with its own row. Clicks due within one display frame must all appear
// together when that frame ends.
TEST_F(SequencerViewTest, LightsDueWithinOneFrameChangeTogetherAtItsEnd)
{
    const double frame = 1.0 / 60.0;
    Subdivision other = layer(true);
    other.subdivisionID = "OTHER";
    SequencerView second(center_);
    second.resize(view_.size());
    SequencerDisplaySettings settings;
    settings.measuresToDisplay = 2;
    second.configure(other, Metronome(), settings, 0, true);
    configure(layer(true));

    struct Case {
        const char* what;
        double rowDelay;
        double otherDelay;
        // Lit or not (-1) at each time, seconds after the clicks passed.
        std::vector<std::pair<double, std::pair<std::int64_t, std::int64_t>>> expected;
    };
    const double soon = 1e-4;
    // Both delays fall in the first frame, so neither is lit at 9 ms and both are lit just after
    // the frame. A delay one frame later lights a frame later. Delays of exactly two frames light
    // at that edge, not one frame before.
    const Case cases[] = {
        {"both in the first frame", 0.002, 0.010, {{0.009, {-1, -1}}, {frame + soon, {1, 1}}}},
        {"one a frame later",
         0.001,
         frame + 0.001,
         {{frame * 0.5, {-1, -1}}, {frame + soon, {1, -1}}, {2 * frame + soon, {1, 1}}}},
        {"on a frame's edge", 2 * frame, 2 * frame, {{2 * frame - 0.001, {-1, -1}}, {2 * frame + soon, {1, 1}}}},
    };
    // Each case uses the next position, so a light left from an earlier case cannot pass as the
    // new one.
    std::int64_t position = 0;
    for (const Case& change : cases) {
        EngineNotifications::postMetronomeEnding(center_);
        // Ending clears both views within a second, so each case starts unlit.
        runner_->advance(1.0 + frame);
        ASSERT_EQ(view_.activeIndex(), -1) << change.what;
        // The clicks pass on a frame's edge.
        runner_->advance(std::floor(runner_->now() * 60.0 + 1.5) / 60.0 - runner_->now());
        // passedAt is on a frame edge. The advance above reaches the first edge more than half a
        // frame ahead: now·60 = 60.6 gives floor(62.1) = 62, the edge at 62/60.
        const double passedAt = runner_->now();
        ++position;
        passed("ROW", change.rowDelay, position);
        passed("OTHER", change.otherDelay, position);
        for (const auto& [at, lit] : change.expected) {
            // Advances to the time given relative to passedAt, whatever time has passed already.
            runner_->advance(passedAt + at - runner_->now());
            EXPECT_EQ(view_.activeIndex(), lit.first == -1 ? -1 : position) << change.what << " at " << at;
            EXPECT_EQ(second.activeIndex(), lit.second == -1 ? -1 : position) << change.what << " at " << at;
        }
    }
}

// A beat is the view's as it comes, but it is painted at the end of its
// display frame, in the one repaint that lights its click's steps.
TEST_F(SequencerViewTest, ABeatShowsInTheSameRepaintAsTheStepsOfItsFrame)
{
    const double frame = 1.0 / 60.0;
    configure(layer(true, 8));
    PaintedAreas painted(view_);
    showSettled(view_, painted);
    const SequencerLayout layout = view_.currentLayout();
    const QPoint beat = layout.beats[1].rect.center().toPoint();
    const QPoint step = layout.steps[2].rect.center().toPoint();
    // A quarter into a frame.
    runner_->advance(std::floor(runner_->now() * 60.0 + 1.0) / 60.0 + frame / 4 - runner_->now());

    // The clock stands a quarter into a frame. The click below, delayed half a frame, is due three
    // quarters in, and the frame ends a quarter after that.
    MetronomeState second;
    second.curBeatInMeasure = 1;
    EngineNotifications::postBeatChanged(center_, second);
    // The beat becomes the view's at once, but nothing is painted until the frame ends.
    EXPECT_EQ(view_.activeBeat(), 1);
    passed("ROW", frame / 2, 2);
    EXPECT_TRUE(painted.take().isEmpty()) << "the beat was painted before its frame ended";
    runner_->advance(frame / 2);
    EXPECT_TRUE(painted.take().isEmpty());
    // Just past the frame's end, a single repaint holds both the beat cell and the step cell.
    runner_->advance(frame / 4 + 1e-4);
    const QRegion area = painted.take();
    EXPECT_TRUE(area.contains(beat));
    EXPECT_TRUE(area.contains(step));

    // Beats that follow each other within a frame show the last of them.
    MetronomeState third;
    third.curBeatInMeasure = 2;
    MetronomeState fourth;
    fourth.curBeatInMeasure = 3;
    // Beats 2 and 3 both arrive within one frame. The next repaint clears beat 1 and shows beat 3
    // without ever painting beat 2 on its own.
    EngineNotifications::postBeatChanged(center_, third);
    EngineNotifications::postBeatChanged(center_, fourth);
    runner_->advance(frame);
    const QRegion beats = painted.take();
    EXPECT_TRUE(beats.contains(beat)) << "the beat shown before was not cleared";
    EXPECT_TRUE(beats.contains(layout.beats[3].rect.center().toPoint()));
    const QImage fresh = freshDisplay(layer(true, 8), 3, 2);
    // The end state must equal a fresh view lit at beat 3 and step 2.
    EXPECT_EQ(view_.grab().toImage(), fresh);
}

// What the display shows is the see-through display over the backdrop it
// was given, which it now draws itself: within two units a channel, as the
// see-through picture is rounded twice, into its own pixels and over the row.
TEST_F(SequencerViewTest, OverABackdropItShowsWhatItShowedOverTheRowBehindIt)
{
    // The gradient spans beyond the view's 200 rows, so every row gets its own colour.
    QLinearGradient gradient(QPointF(0, 230), QPointF(0, -20));
    gradient.setColorAt(0.0, QColor(20, 60, 150));
    gradient.setColorAt(1.0, QColor(40, 80, 170));
    struct Case {
        const char* what;
        QBrush backdrop;
        bool dark;
        bool sequenced;
        bool muted;
    };
    const Case cases[] = {
        {"faint steps over a gradient", QBrush(gradient), false, false, false},
        {"muted steps over a grey, dark", QBrush(QColor(51, 51, 51)), true, true, true},
        {"steps over a gradient, dark", QBrush(gradient), true, true, false},
    };
    for (const Case& look : cases) {
        Look::setDarkAppearance(look.dark);
        Subdivision row = layer(look.sequenced, 6);
        row.isMuted = look.muted;
        row.sequencerData = {{1, true}};
        SequencerDisplaySettings settings;
        settings.measuresToDisplay = 2;
        platform::NotificationCenter otherCenter;
        SequencerView seeThrough(otherCenter);
        SequencerView opaque(otherCenter);
        // Both views show the same row on one centre, so a single click lights step 4 in both.
        for (SequencerView* view : {&seeThrough, &opaque}) {
            view->resize(600, 200);
            view->configure(row, Metronome(), settings, 0, true);
        }
        opaque.setBackdrop(look.backdrop);
        EngineNotifications::postSubdivisionPassed(otherCenter,
                                                   MetronomeNotificationEvent::subdivisionPassed("ROW", 0.0, 4));
        runner_->advance(1.0 / 60.0);

        // The reference: the backdrop filled into an opaque image, with the see-through view
        // rendered over it.
        QImage expected(opaque.size(), QImage::Format_RGB32);
        {
            QPainter painter(&expected);
            painter.fillRect(expected.rect(), look.backdrop);
            seeThrough.render(&painter, QPoint(), QRegion(), {});
        }
        const QImage shown = opaque.grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shown.size(), expected.size()) << look.what;
        int worst = 0;
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                const QRgb a = shown.pixel(x, y);
                const QRgb b = expected.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                  std::abs(qBlue(a) - qBlue(b))});
            }
        }
        // A tolerance of 2 per channel, for the two roundings of the see-through picture.
        EXPECT_LE(worst, 2) << look.what;
    }
    Look::setDarkAppearance(false);
}

// Over a backdrop a moving light repaints the display alone, nothing behind
// it, and shows what a display drawn afresh in that state shows.
TEST_F(SequencerViewTest, OverABackdropAMovingLightRepaintsNothingBehindIt)
{
    // The view sits at (10, 10) inside a larger parent. The parent must receive no paint when a
    // light moves, because the view paints its own backdrop.
    QWidget behind;
    behind.resize(620, 220);
    platform::NotificationCenter otherCenter;
    SequencerView view(center_, {}, &behind);
    view.setGeometry(10, 10, 600, 200);
    view.setBackdrop(QColor(60, 90, 200));
    Subdivision row = layer(false, 8);
    SequencerDisplaySettings settings;
    settings.measuresToDisplay = 2;
    view.configure(row, Metronome(), settings, 0, true);
    behind.setAttribute(Qt::WA_ShowWithoutActivating);
    behind.show();
    PaintedAreas paintedBehind(behind);
    PaintedAreas paintedView(view);
    // Drains the first-exposure paints of both widgets, so only the lights' paints are counted.
    for (int settle = 0; settle < 20; ++settle) {
        paintedBehind.take();
        paintedView.take();
    }
    for (std::int64_t position : {2, 5}) {
        passed("ROW", 0.0, position);
        runner_->advance(1.0 / 60.0);
        EXPECT_TRUE(paintedBehind.take().isEmpty()) << position;
        EXPECT_FALSE(paintedView.take().isEmpty()) << position;
    }

    SequencerView fresh(otherCenter);
    fresh.resize(view.size());
    fresh.setBackdrop(QColor(60, 90, 200));
    fresh.configure(row, Metronome(), settings, 0, true);
    EngineNotifications::postSubdivisionPassed(otherCenter,
                                               MetronomeNotificationEvent::subdivisionPassed("ROW", 0.0, 5));
    runner_->advance(1.0 / 60.0);
    // The view's image must equal a fresh view with the same backdrop lit at step 5.
    EXPECT_EQ(view.grab().toImage(), fresh.grab().toImage());
}

} // namespace
} // namespace tactivo
