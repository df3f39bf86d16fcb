/*
 * Drives the main metronome screen's widgets with synthetic mouse, wheel and key events, advancing
 * a test main-queue runner in place of real time. Each control gets a RecordingDispatch, so the
 * tests can compare the descriptions of the actions it sends. The covered widgets are the up-down
 * steppers and their hold ladder, the paged controls field and page dots, the beat indicator
 * (painted into images and into a paint device that counts operations), the subdivision slider,
 * knob, icon, context menu and highlight flashes, the start-stop button and the screen's keys. A
 * second fixture, MainScreenOnTheStore, wires the screen to the program's real store and router.
 * This lets a dispatch go through the reducers and back into apply before it returns, which is how
 * the menu and double-click lifetime cases are checked.
 */
#include "app/screens/common/Look.h"
#include "app/screens/main/BeatIndicatorView.h"
#include "app/screens/main/ControlsField.h"
#include "app/screens/main/MetronomeMainViewController.h"
#include "app/screens/main/StartStopButton.h"
#include "app/screens/main/SubdivisionView.h"
#include "app/screens/main/UpDownComponent.h"
#include "app/store/EngineNotifications.h"
#include "app/store/SharedDefaults.h"
#include "app/store/TactivoActions.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/app/screens/ProgramStore.h"
#include "tests/support/MainQueueRunner.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QPointer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace tactivo {
namespace {

// Keeps every dispatched action, described.
struct RecordingDispatch {
    // Actions in the order they were dispatched. Tests clear this between cases.
    std::vector<TactivoActions> actions;
    // The lambda captures this, so the recorder must outlive every widget given the function.
    DispatchFunction function()
    {
        return [this](const TactivoActions& action) { actions.push_back(action); };
    }
    // Descriptions are strings, which makes comparing against expected actions give readable
    // failure output.
    std::vector<std::string> descriptions() const
    {
        std::vector<std::string> texts;
        for (const TactivoActions& action : actions)
            texts.push_back(action.description());
        return texts;
    }
};

// button is always LeftButton, and buttons is the state after the event. A release therefore
// passes NoButton, as a real release would. The global position is mapped from the widget, so
// handlers that read globalPosition see consistent values.
void mouse(QWidget& widget, QEvent::Type type, QPointF at, Qt::MouseButtons buttons = Qt::LeftButton)
{
    QMouseEvent event(type, at, widget.mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &event);
}
void press(QWidget& widget, QPointF at)
{
    mouse(widget, QEvent::MouseButtonPress, at);
}
void move(QWidget& widget, QPointF at)
{
    mouse(widget, QEvent::MouseMove, at);
}
void release(QWidget& widget, QPointF at)
{
    mouse(widget, QEvent::MouseButtonRelease, at, Qt::NoButton);
}

// Builds the description that an up or down step of the given kind and size would produce, for
// comparing against what a stepper sent.
std::string upDown(UpDownControlTypes kind, std::int64_t step)
{
    return TactivoActions::upDownPressed(ControlType::upDown(), kind, step).description();
}

// Builds a subdivision carrying only an id and a ratio; every other field keeps its default.
Subdivision makeSubdivision(std::string id, std::int64_t numerator, std::int64_t denominator)
{
    Subdivision subdivision;
    subdivision.subdivisionID = std::move(id);
    subdivision.numerator = numerator;
    subdivision.denominator = denominator;
    return subdivision;
}

// Every test here owns a main-queue runner, which advance() moves forward in time and runPending()
// drains, and a recorder for dispatched actions.
class MainScreenWidgets : public ::testing::Test {
protected:
    testing::MainQueueRunner runner;
    RecordingDispatch recorded;
};

// Steppers

TEST_F(MainScreenWidgets, ArrowTapStepsOnceAndAHeldArrowClimbsTheTimerLadder)
{
    UpDownComponent timer(UpDownControlTypes::metronomeTimer, recorded.function());
    timer.resize(195, 70);
    timer.show();
    // The centre of the up arrow's rect, taken after the resize, so the press lands on the arrow
    // in this layout.
    const QPointF up = timer.upButtonRect().center();

    press(timer, up);
    // 0.2 s is shorter than the long-press delay, so the release counts as a tap and sends a
    // single step of 1.
    runner->advance(0.2);
    release(timer, up);
    EXPECT_EQ(recorded.descriptions(), std::vector<std::string>{upDown(UpDownControlTypes::metronomeTimer, 1)});

    recorded.actions.clear();
    press(timer, up);
    runner->advance(0.5); // the long press begins: first step at once
    // Nine more half-second ticks follow the first step, giving ten steps in all. The expected
    // ladder has three steps of 10, then five of 60, then two of 300, so the step size grows the
    // longer the arrow is held.
    runner->advance(0.5 * 9);
    release(timer, up);
    runner->advance(2.0); // nothing after the release
    std::vector<std::string> expected;
    for (std::int64_t step : {10, 10, 10, 60, 60, 60, 60, 60, 300, 300})
        expected.push_back(upDown(UpDownControlTypes::metronomeTimer, step));
    EXPECT_EQ(recorded.descriptions(), expected);
}

TEST_F(MainScreenWidgets, HoldRepeatsOnlyForTheRepeatingKinds)
{
    struct Case {
        UpDownControlTypes kind;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {UpDownControlTypes::tempo,
         {upDown(UpDownControlTypes::tempo, -10), upDown(UpDownControlTypes::tempo, -10),
          upDown(UpDownControlTypes::tempo, -10)}},
        // No hold: the release is an ordinary tap.
        {UpDownControlTypes::countoff, {upDown(UpDownControlTypes::countoff, -1)}},
    };
    for (const Case& c : cases) {
        RecordingDispatch local;
        UpDownComponent component(c.kind, local.function());
        component.resize(195, 70);
        component.show();
        const QPointF down = component.downButtonRect().center();
        press(component, down);
        // For tempo, the long press fires at 0.5 s and then every half second, so 1.5 s gives
        // three steps of -10. Countoff has no hold, so the same 1.5 s press ends as one tap of -1
        // at the release.
        runner->advance(1.5);
        release(component, down);
        runner->advance(1.0);
        EXPECT_EQ(local.descriptions(), c.expected) << describe(c.kind);
    }
}

TEST_F(MainScreenWidgets, WideAndNarrowStepperLayouts)
{
    UpDownComponent component(UpDownControlTypes::tempo);
    component.resize(500, 70);
    component.show();
    // At 500 wide each arrow is a fixed 40 px, the value button at least 100, and the three sit
    // edge to edge, with the value centred at x 250.
    EXPECT_EQ(component.downButtonRect().width(), 40);
    EXPECT_GE(component.valueButtonRect().width(), 100);
    EXPECT_EQ(component.downButtonRect().right(), component.valueButtonRect().left());
    EXPECT_NEAR(component.valueButtonRect().center().x(), 250, 0.5);
    component.resize(195, 70);
    component.show();
    // At 195 wide the three buttons share 195 - 12 = 183 px equally, 61 each. The up button's
    // right edge is then at 189, 6 px in from the edge.
    const double third = (195 - 12) / 3.0;
    EXPECT_DOUBLE_EQ(component.downButtonRect().width(), third);
    EXPECT_DOUBLE_EQ(component.valueButtonRect().width(), third);
    EXPECT_DOUBLE_EQ(component.upButtonRect().right(), 195 - 6);
}

TEST_F(MainScreenWidgets, ValueButtonTapsAndLongPressesPerKind)
{
    struct Case {
        UpDownControlTypes kind;
        bool longPress;
        std::string expectedStart;
    };
    // Per kind, a tap (0.1 s) and a long press (0.6 s) on the value button send different actions,
    // matched on the start of the description. Time signature taps to a link but long-presses to
    // typed entry. Audible bars does the reverse, and its long press reaches the inaudible bars
    // button.
    const std::vector<Case> cases = {
        {UpDownControlTypes::timeSignature, false, "linkPressed(type: timeSignatureButton"},
        {UpDownControlTypes::timeSignature, true, "buttonPressed(type: upDownValueButton"},
        {UpDownControlTypes::audibleBars, false, "buttonPressed(type: upDownValueButton"},
        {UpDownControlTypes::audibleBars, true, "buttonPressed(type: inaudibleBarsButton"},
        {UpDownControlTypes::inaudibleBars, true, "buttonPressed(type: inaudibleBarsButton"},
        {UpDownControlTypes::tempo, true, "buttonPressed(type: upDownValueButton"},
        {UpDownControlTypes::countoff, false, "buttonPressed(type: upDownValueButton"},
    };
    for (const Case& c : cases) {
        RecordingDispatch local;
        UpDownComponent component(c.kind, local.function());
        component.resize(195, 70);
        component.show();
        const QPointF value = component.valueButtonRect().center();
        press(component, value);
        runner->advance(c.longPress ? 0.6 : 0.1);
        release(component, value);
        ASSERT_EQ(local.actions.size(), 1u) << describe(c.kind);
        // rfind(prefix, 0) returns 0 only when the description begins with the expected prefix.
        EXPECT_EQ(local.actions[0].description().rfind(c.expectedStart, 0), 0u) << local.actions[0].description();
    }
}

TEST_F(MainScreenWidgets, TempoValueTapsMakeATapTempoOnTheClock)
{
    UpDownComponent tempo(UpDownControlTypes::tempo, recorded.function());
    tempo.resize(195, 70);
    tempo.show();
    // The waits are measured before each tap. The taps 0.5 s apart give 60 / 0.5 = 120. The 2 s
    // gap sends nothing and does not enter the next result. The tap 0.75 s later gives 60 / 0.75 =
    // 80.
    for (double wait : {0.0, 0.5, 2.0, 0.75}) {
        runner->advance(wait);
        tempo.executeValueButtonPress();
    }
    EXPECT_EQ(recorded.descriptions(), (std::vector<std::string>{upDown(UpDownControlTypes::tapTempo, 120),
                                                                 upDown(UpDownControlTypes::tapTempo, 80)}));
}

TEST_F(MainScreenWidgets, TapsOnTheTempoAndItsKeyAreTimedByTheirEventsStamps)
{
    // Stamped 1.2 s apart, handled 1.3 s then 1.1 s apart by a busy main thread.
    const std::vector<std::pair<double, std::uint64_t>> taps{{0.0, 40000}, {1.3, 41200}, {1.1, 42400}};
    const std::vector<std::string> fifty{upDown(UpDownControlTypes::tapTempo, 50),
                                         upDown(UpDownControlTypes::tapTempo, 50)};

    UpDownComponent tempo(UpDownControlTypes::tempo, recorded.function());
    tempo.resize(195, 70);
    tempo.show();
    const QPointF value = tempo.valueButtonRect().center();
    for (const auto& [handledAfter, stamp] : taps) {
        runner->advance(handledAfter);
        press(tempo, value);
        QMouseEvent up(QEvent::MouseButtonRelease, value, tempo.mapToGlobal(value), Qt::LeftButton, Qt::NoButton,
                       Qt::NoModifier);
        // Only the release carries the stamp, so the tap is timed at the release of the value
        // button.
        up.setTimestamp(stamp);
        QCoreApplication::sendEvent(&tempo, &up);
    }
    EXPECT_EQ(recorded.descriptions(), fifty) << "the tempo's value button";

    recorded.actions.clear();
    // The first dispatch is left empty and the recorder is passed as the host dispatch, which is
    // where the screen's key taps go.
    MetronomeScreenView screen(platform::NotificationCenter::defaultCenter(), {}, recorded.function());
    for (const auto& [handledAfter, stamp] : taps) {
        runner->advance(handledAfter);
        QKeyEvent key(QEvent::KeyPress, Qt::Key_T, Qt::NoModifier, QStringLiteral("t"));
        key.setTimestamp(stamp);
        QCoreApplication::sendEvent(&screen, &key);
    }
    EXPECT_EQ(recorded.descriptions(), fifty) << "the main screen's t key";
}

TEST_F(MainScreenWidgets, TypedEntryAnswersWithValuesOrTheKindsMessage)
{
    UpDownComponent component(UpDownControlTypes::timeSignature, recorded.function());
    // A long press on the time signature's value asks for typed entry. The request's title, empty
    // default text, keyboard type and completion block travel inside the ButtonPressed action.
    component.executeValueButtonLongPress();
    ASSERT_EQ(recorded.actions.size(), 1u);
    const auto* pressed = recorded.actions[0].as<TactivoActions::ButtonPressed>();
    ASSERT_NE(pressed, nullptr);
    const auto* request = pressed->type.as<ControlType::UpDownValueButton>();
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->title, "Time signature");
    EXPECT_EQ(request->defaultText, std::optional<std::string>(""));
    EXPECT_EQ(request->keyboardType, std::optional<KeyboardType>(KeyboardType::numbersAndPunctuation));

    const auto completion = request->completionBlock;
    recorded.actions.clear();
    // "3/4+2/8" is split into numerators {3, 2} and denominators {4, 8}. "4/0" has a zero
    // denominator and must answer with the alert rather than a value.
    completion("3/4+2/8");
    completion("4/0");
    EXPECT_EQ(
        recorded.descriptions(),
        (std::vector<std::string>{
            TactivoActions::upDownValueEntered(ControlType::upDown(),
                                               UpDownValueType::changeTimeSignature({3, 2}, {4, 8}))
                .description(),
            TactivoActions::route(RouteTypes::showAlert("Not valid", "Please enter valid numbers between 0 and 200"))
                .description()}));
}

// Controls field and page control

TEST_F(MainScreenWidgets, FieldPlacesTenSteppersInStripOrderTwoToAPage)
{
    ControlsField field;
    field.resize(390, 70);
    field.show();
    // Ten steppers 195 wide give 1950 of content, two to a 390-wide page.
    EXPECT_EQ(field.contentSize().width(), 1950);
    for (std::size_t i = 0; i < 10; ++i)
        EXPECT_EQ(field.stepper(i).type(), controlsStripOrder[i]);
    // Stepper 3 starts at 3 × 195 = 585, the second half of page 2.
    EXPECT_EQ(field.stepper(3).geometry(), QRect(585, 0, 195, 70));
}

TEST_F(MainScreenWidgets, FieldWritesTextsAndLeavesUnchangedTempoAndMeterAlone)
{
    ControlsField field(recorded.function());
    field.resize(390, 70);
    field.show();
    Metronome metronome;
    // A default Metronome shows tempo 80 and a simple meter, so the time signature arrows stay
    // visible.
    field.updateUpDowns(metronome, {});
    EXPECT_EQ(field.stepper(0).valueText(), "80");
    EXPECT_FALSE(field.stepper(1).arrowsHidden());

    // Overwriting the tempo text tests whether an update with an unchanged tempo writes it again.
    // The text must still read stale after the countoff-only change.
    field.stepper(0).setValueText("stale");
    metronome.countoffLength = 3;
    field.updateUpDowns(metronome, {});
    EXPECT_EQ(field.stepper(0).valueText(), "stale");
    EXPECT_EQ(field.stepper(8).valueText(), "3");

    metronome.setTempo(92.5);
    metronome.setTimeSignatureNumerators({3, 5});
    metronome.setTimeSignatureDenominators({4, 8});
    field.updateUpDowns(metronome, {});
    EXPECT_EQ(field.stepper(0).valueText(), "92.5");
    // A two-part meter such as 3/4+5/8 cannot be stepped, so the time signature stepper hides its
    // arrows. Going back to a single 4/4 shows them again.
    EXPECT_TRUE(field.stepper(1).arrowsHidden());
    metronome.setTimeSignatureNumerators({4});
    metronome.setTimeSignatureDenominators({4});
    field.updateUpDowns(metronome, {});
    EXPECT_FALSE(field.stepper(1).arrowsHidden());
    // updateUpDowns only writes texts; none of these updates may dispatch an action.
    EXPECT_TRUE(recorded.actions.empty());
}

TEST_F(MainScreenWidgets, ScreenPageFollowsTheStripAndThePageControl)
{
    MetronomeScreenView screen(platform::NotificationCenter::defaultCenter());
    screen.resize(402, 700);
    screen.show();
    screen.apply(AppState());
    ControlsField& field = screen.controlsField();
    const double pageWidth = field.width();

    field.followPage(0);
    // A scroll resting at 1.5 pages reports page 2.
    QWheelEvent wheel(QPointF(10, 10), field.mapToGlobal(QPointF(10, 10)),
                      QPoint(static_cast<int>(-1.5 * pageWidth), 0), QPoint(), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&field, &wheel);
    // The page is read when the scroll ends, so this call is what makes the screen and its dots
    // report the new page.
    field.scrollDidEndDecelerating();
    EXPECT_EQ(screen.controlsFieldPage(), 2);
    EXPECT_EQ(screen.pageControl().currentPage(), 2);

    ControlsPageControl& dots = screen.pageControl();
    // dotRect(3) is the fourth dot, counting from zero. Releasing on it moves the field to page 3,
    // so the scroll target is 3 × the page width.
    const QPointF fourth = dots.dotRect(3).center();
    release(dots, fourth);
    EXPECT_EQ(screen.controlsFieldPage(), 3);
    EXPECT_DOUBLE_EQ(field.scrollTarget(), 3 * pageWidth);
}

// Beat indicator

QImage paintIndicator(const std::vector<std::int64_t>& numerators, const std::vector<std::int64_t>& denominators,
                      std::int64_t lit)
{
    // A 100 by 26 image matches the widths in the comments below: cells start 2 px in from the
    // left.
    QImage image(100, 26, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    BeatIndicatorView::draw(painter, QRectF(0, 0, 100, 26), numerators, denominators, lit);
    return image;
}

TEST_F(MainScreenWidgets, IndicatorCellsOutlinesAndLitBeatForACompoundMeter)
{
    // 3/4 + 2/8 in 100: quarters 20 wide from x 2, 26, 50; eighths 10 wide from 74 and 88.
    const QImage image = paintIndicator({3, 2}, {4, 8}, 3);
    // The probes cover the first cell's grey outline at 3, a cell body in blue, a transparent gap
    // at 24, the second segment's outline at 75, and the lit beat 3 in white at 79. Beat 3 counts
    // from zero, so it is the first eighth. The probe at 89,1 checks that cell colour reaches the
    // top row.
    const QRgb blue = Look::accentBlueColor().rgb();
    const QRgb outline = qRgb(200, 200, 200);
    struct Probe {
        int x, y;
        QRgb colour;
    };
    const std::vector<Probe> probes = {
        {3, 13, outline}, {12, 13, blue}, {24, 13, 0},       {27, 13, blue},
        {45, 13, blue},   {60, 13, blue}, {75, 13, outline}, {79, 13, qRgb(255, 255, 255)},
        {86, 13, 0},      {92, 13, blue}, {89, 1, blue},
    };
    for (const Probe& p : probes)
        EXPECT_EQ(image.pixel(p.x, p.y) & (p.colour == 0 ? 0xFF000000u : 0xFFFFFFFFu), p.colour == 0 ? 0u : p.colour)
            << p.x << "," << p.y;
}

TEST_F(MainScreenWidgets, IndicatorDrawsNothingForListsItCannotMeasure)
{
    struct Case {
        std::vector<std::int64_t> numerators;
        std::vector<std::int64_t> denominators;
    };
    const std::vector<Case> cases = {
        {{4}, {0}}, {{4}, {-4}}, {{3, 2}, {4}}, {{4}, {4, 8}}, {{}, {}}, {{0}, {4}}, {{-1, 4}, {4, 4}},
    };
    for (const Case& c : cases) {
        const QImage image = paintIndicator(c.numerators, c.denominators, 0);
        bool blank = true;
        for (int y = 0; y < image.height() && blank; ++y)
            for (int x = 0; x < image.width() && blank; ++x)
                blank = qAlpha(image.pixel(x, y)) == 0;
        EXPECT_TRUE(blank) << c.numerators.size() << "/" << c.denominators.size();
    }
    // A simple meter never outlines its first cell: 4/4 cells start at 2, 27, 52, 77.
    const QImage plain = paintIndicator({4}, {4}, -1);
    EXPECT_EQ(plain.pixel(3, 13), Look::accentBlueColor().rgb());
    EXPECT_EQ(qAlpha(plain.pixel(24, 13)), 0);
    EXPECT_EQ(plain.pixel(27, 13), Look::accentBlueColor().rgb());
}

// Counts what a drawing paints: the indicator fills one rectangle per cell.
class CountingPaintDevice : public QPaintDevice {
public:
    // A paint engine that draws nothing. Each rectangle in a drawRects call adds one to painted,
    // as does each path or polygon, so a test can count what a drawing asked for.
    struct Engine : QPaintEngine {
        Engine() : QPaintEngine(QPaintEngine::AllFeatures) { }
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override { }
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override { }
        void drawRects(const QRectF*, int count) override { painted += count; }
        void drawRects(const QRect*, int count) override { painted += count; }
        void drawPath(const QPainterPath&) override { ++painted; }
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override { ++painted; }
        Type type() const override { return QPaintEngine::User; }
        std::int64_t painted = 0;
    };

    QPaintEngine* paintEngine() const override { return &engine; }
    // The device reports 100 by 26 at 32-bit depth with a pixel ratio of 1, matching the image
    // used by paintIndicator. Every other metric, such as DPI, reads 96.
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return 100;
        case PdmHeight:
            return 26;
        case PdmDepth:
            return 32;
        case PdmDevicePixelRatio:
        case PdmDevicePixelRatioScaled:
            // Qt reads the scaled ratio as the ratio times devicePixelRatioFScale(), so with a
            // ratio of 1 it is the scale itself.
            return metric == PdmDevicePixelRatio ? 1 : static_cast<int>(devicePixelRatioFScale());
        default:
            return 96;
        }
    }

    mutable Engine engine;
};

std::int64_t indicatorPaints(const std::vector<std::int64_t>& numerators, const std::vector<std::int64_t>& denominators)
{
    // The painter lives in its own block so that it ends before the count is read.
    CountingPaintDevice device;
    {
        QPainter painter(&device);
        BeatIndicatorView::draw(painter, QRectF(0, 0, 100, 26), numerators, denominators, 0);
    }
    return device.engine.painted;
}

TEST_F(MainScreenWidgets, IndicatorPaintsNoMoreCellsThanItHasPixels)
{
    struct Case {
        std::vector<std::int64_t> numerators;
        std::vector<std::int64_t> denominators;
        std::int64_t paints;
    };
    // For example 3/4+2/8 has five cells plus one outline for each segment's first cell: 5 + 2 =
    // 7. 12/8 is twelve cells. The zero cases expect nothing at all to be drawn.
    const std::vector<Case> cases = {
        {{4}, {4}, 4},
        {{12}, {8}, 12},
        // Two segments: each first cell also gets its outline.
        {{3, 2}, {4, 8}, 7},
        // Gaps that leave a cell less than a pixel: the strip, then the lit beat.
        {{24}, {4}, 2},
        {{199}, {4}, 2},
        // And the first segment's outline, which covers the second's start.
        {{199, 199}, {199, 1}, 3},
        {{200}, {4}, 0},
        {{100'000}, {4}, 0},
        {{3, 100'000}, {4, 4}, 0},
        {{4}, {200}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(indicatorPaints(c.numerators, c.denominators), c.paints) << c.numerators.back();

    // However many segments a list holds, the 100-pixel strip paints fewer
    // things than it has pixels.
    for (const std::int64_t beats : {std::int64_t{199}, std::int64_t{1}}) {
        // A hundred thousand segments of 199/1 or 1/4 each. Whatever the layout does, the expected
        // count stays between 3 and 100.
        const std::vector<std::int64_t> numerators(100'000, beats);
        const std::vector<std::int64_t> denominators(100'000, beats == 1 ? 4 : 1);
        const std::int64_t paints = indicatorPaints(numerators, denominators);
        EXPECT_GT(paints, 2) << beats;
        EXPECT_LE(paints, 100) << beats;
    }
}

TEST_F(MainScreenWidgets, IndicatorTooFullForItsCellsIsOneStripWithTheLitBeatAndOutlines)
{
    const QRgb blue = Look::accentBlueColor().rgb();
    const QRgb white = qRgb(255, 255, 255);
    const QRgb outline = qRgb(200, 200, 200);
    struct Probe {
        int x;
        QRgb colour;
    };
    struct Case {
        std::vector<std::int64_t> numerators;
        std::vector<std::int64_t> denominators;
        std::int64_t lit;
        std::vector<Probe> probes;
    };
    // 96 pixels between the margins: a quarter is 96/199 of a pixel, and the
    // lit beat a whole one.
    const std::vector<Case> cases = {
        {{199}, {4}, 99, {{1, 0}, {2, blue}, {30, blue}, {49, blue}, {50, white}, {51, blue}, {97, blue}, {98, 0}}},
        {{100, 99}, {4, 4}, 150, {{3, outline}, {30, blue}, {51, outline}, {60, blue}, {74, white}, {97, blue}}},
    };
    for (const Case& c : cases) {
        const QImage image = paintIndicator(c.numerators, c.denominators, c.lit);
        for (const Probe& p : c.probes)
            EXPECT_EQ(image.pixel(p.x, 13) & (p.colour == 0 ? 0xFF000000u : 0xFFFFFFFFu), p.colour == 0 ? 0u : p.colour)
                << c.numerators.size() << " segments, x " << p.x;
    }
}

// Slider and knob

TEST_F(MainScreenWidgets, SliderDragsToTheTouchHeightAndSendsSinglePrecision)
{
    SubdivisionView column(recorded.function());
    column.resize(40, 300);
    column.show();
    // verticalRow with probability mode, so the slider's drags send probability changes for
    // subdivision A.
    column.configure(makeSubdivision("A", 3, 1), SubdivisionView::Configuration::verticalRow,
                     SubdivisionView::SliderMode::slidersDoProbability);
    SubdivisionVerticalSlider& slider = column.slider();
    const double h = slider.height();
    // Pressing at 0.63 of the height sends (100 − 63) / 100 = 0.37, computed in float, as the
    // test's own expression shows. Dragging far above the top must clamp to 1.0, and far below the
    // bottom to 0.0.
    press(slider, {10, h * 0.63});
    move(slider, {10, -50});
    move(slider, {10, h + 50});
    ASSERT_EQ(recorded.actions.size(), 3u);
    const auto* first = recorded.actions[0].as<TactivoActions::SliderChanged>();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->type.kind(), ControlType::Kind::probability);
    EXPECT_EQ(*first->type.subdivisionID(), "A");
    EXPECT_EQ(first->value, static_cast<float>(100.0 - 0.63 * 100.0) / 100.0f);
    EXPECT_EQ(recorded.actions[1].as<TactivoActions::SliderChanged>()->value, 1.0f);
    EXPECT_EQ(recorded.actions[2].as<TactivoActions::SliderChanged>()->value, 0.0f);
}

TEST_F(MainScreenWidgets, KnobDragIsMeasuredFromTheTouchDown)
{
    SubdivisionKnob knob;
    knob.resize(40, 40);
    knob.show();
    std::vector<double> written;
    knob.setOnChange([&](double value) { written.push_back(value); });
    // The knob starts at 25. Values rise one unit per pixel moved up from the touch-down point at
    // y 100: y 60 gives 25 + 40 = 65, y 10 would give 115 and is clamped to 100, and y 40 gives
    // 85. The press itself writes the starting 25.
    knob.configure(25, true, 1.0);
    press(knob, {20, 100});
    move(knob, {20, 60});
    move(knob, {25, 10});
    move(knob, {20, 40});
    release(knob, {20, 40});
    EXPECT_EQ(written, (std::vector<double>{25, 65, 100, 85}));

    written.clear();
    knob.configure(10, true, 1.0);
    // From 10, a drag 200 px down clamps at 0. pointerAngle(50) is −90, the value the test pins
    // for the midpoint.
    press(knob, {20, 0});
    move(knob, {20, 200});
    EXPECT_EQ(written, (std::vector<double>{10, 0}));
    EXPECT_DOUBLE_EQ(SubdivisionKnob::pointerAngle(50), -90);
}

TEST_F(MainScreenWidgets, ColumnEnabledStatesAndValuesPerSubdivision)
{
    struct Case {
        bool muted, downbeat, volumeMode;
        double sliderValue;
        bool sliderEnabled, knobEnabled;
    };
    // Fields: muted, downbeat and volumeMode, then the expected slider value, slider enabled and
    // knob enabled. A muted column disables both and shows 100. A downbeat disables the slider in
    // probability mode and the knob in volume mode. The slider shows the volume (0.4 as 40) or the
    // probability (70) according to the mode.
    const std::vector<Case> cases = {
        {true, false, true, 100, false, false}, {false, true, true, 40, true, false},
        {false, true, false, 100, false, true}, {false, false, false, 70, true, true},
        {false, false, true, 40, true, true},
    };
    for (const Case& c : cases) {
        Subdivision subdivision = makeSubdivision("B", 2, 1);
        subdivision.isMuted = c.muted;
        subdivision.isDownbeat = c.downbeat;
        subdivision.volumeLevel = 0.4f;
        subdivision.probability = 70;
        SubdivisionView column(recorded.function());
        column.resize(40, 300);
        column.show();
        column.configure(subdivision, SubdivisionView::Configuration::verticalRow,
                         c.volumeMode ? SubdivisionView::SliderMode::slidersDoVolume
                                      : SubdivisionView::SliderMode::slidersDoProbability);
        SCOPED_TRACE(std::to_string(c.muted) + std::to_string(c.downbeat) + std::to_string(c.volumeMode));
        EXPECT_NEAR(column.slider().value(), c.sliderValue, 1e-4);
        EXPECT_EQ(column.sliderEnabled(), c.sliderEnabled);
        EXPECT_EQ(column.knobEnabled(), c.knobEnabled);
        EXPECT_EQ(column.blockOpacity(), c.muted ? 0.5 : 1.0);
        recorded.actions.clear();
        // A press on each control that is enabled must send exactly one action; a disabled control
        // must send none.
        press(column.slider(), {5, 5});
        press(column.knob(), {20, 20});
        EXPECT_EQ(recorded.actions.size(), (c.sliderEnabled ? 1u : 0u) + (c.knobEnabled ? 1u : 0u));
    }
}

// Icon, menus, flash

std::vector<std::string> menuTitles(const Subdivision& subdivision)
{
    std::vector<std::string> titles;
    // No dispatch is passed, since only the titles are read.
    for (const SubdivisionMenuEntry& entry : subdivisionContextMenuEntries(subdivision, {}))
        titles.push_back(entry.title);
    return titles;
}

TEST_F(MainScreenWidgets, ContextMenuEntriesPerKindOfSubdivision)
{
    Subdivision plain = makeSubdivision("P", 3, 1);
    Subdivision downbeat = plain;
    downbeat.isDownbeat = true;
    downbeat.isMuted = true;
    Subdivision everyBeat = plain;
    everyBeat.isEveryBeat = true;
    Subdivision midi = plain;
    midi.midiProperties.useMIDI = true;
    Subdivision sequenced = plain;
    sequenced.isSequenced = true;
    const std::vector<std::string> rest = {"Duplicate", "Move up", "Move down", "Remove subdivision"};
    auto with = [&](std::vector<std::string> head) {
        head.insert(head.end(), rest.begin(), rest.end());
        return head;
    };
    // The first entries depend on the subdivision's flags. Every-beat and MIDI subdivisions lose
    // the sequencer entry. A muted downbeat offers only Unmute.
    EXPECT_EQ(menuTitles(plain), with({"Mute", "Enable sequencer"}));
    EXPECT_EQ(menuTitles(sequenced), with({"Mute", "Disable sequencer"}));
    EXPECT_EQ(menuTitles(downbeat), std::vector<std::string>{"Unmute"});
    EXPECT_EQ(menuTitles(everyBeat), with({"Mute"}));
    EXPECT_EQ(menuTitles(midi), with({"Mute"}));
}

TEST_F(MainScreenWidgets, ContextMenuActions)
{
    const Subdivision plain = makeSubdivision("P", 3, 1);
    std::vector<SubdivisionMenuEntry> entries = subdivisionContextMenuEntries(plain, recorded.function());
    for (SubdivisionMenuEntry& entry : entries)
        entry.trigger();
    // Entries run Mute, sequencer, Duplicate, Move up, Move down, Remove. Triggering all six and
    // then Duplicate once more gives seven actions, with the second copy at index 6.
    entries[2].trigger(); // duplicate again
    ASSERT_EQ(recorded.actions.size(), 7u);
    EXPECT_EQ(recorded.actions[0].description(),
              TactivoActions::switchChanged(ControlType::muted("P"), true).description());
    EXPECT_EQ(recorded.actions[1].description(),
              TactivoActions::switchChanged(ControlType::sequencer("P"), true).description());
    EXPECT_EQ(recorded.actions[3].description(),
              TactivoActions::buttonPressed(ControlType::reorderSubdivision("P", -1)).description());
    EXPECT_EQ(recorded.actions[4].description(),
              TactivoActions::buttonPressed(ControlType::reorderSubdivision("P", 2)).description());
    const auto& copy1 = recorded.actions[2].as<TactivoActions::AddSubdivision>()->subdivision;
    const auto& copy2 = recorded.actions[6].as<TactivoActions::AddSubdivision>()->subdivision;
    // Each duplicate must get a new 36-character id that differs from the original and from the
    // other copy, while keeping the 3/1 ratio.
    EXPECT_NE(copy1.subdivisionID, "P");
    EXPECT_NE(copy1.subdivisionID, copy2.subdivisionID);
    EXPECT_EQ(copy1.subdivisionID.size(), 36u);
    EXPECT_EQ(copy1.numerator, 3);

    // Remove does not delete at once: it routes to a confirmation alert. Only answering that alert
    // with Remove sends the removeButton action.
    const auto* confirm = recorded.actions[5].as<TactivoActions::Route>()->type.as<RouteTypes::ShowConfirmationAlert>();
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->title, "Remove subdivision?");
    const auto remove = confirm->completionBlock;
    recorded.actions.clear();
    remove(AlertAction{"Remove"});
    EXPECT_EQ(recorded.descriptions(),
              std::vector<std::string>{TactivoActions::buttonPressed(ControlType::removeButton("P")).description()});
}

// A row of columns listening on its own centre, flashes switched on.
struct FlashingRow {
    platform::NotificationCenter center;
    SubdivisionRow row;

    explicit FlashingRow(const std::vector<Subdivision>& subdivisions)
    {
        // Flashes run only while animateSubdivisions is true in the shared defaults, so it is set
        // before the row subscribes.
        sharedDefaults()->set("animateSubdivisions", platform::PropertyList(true));
        row.resize(400, 500);
        row.show();
        row.apply(subdivisions, SubdivisionView::SliderMode::slidersDoVolume, &center);
        // Pending events are processed, so showing and laying out the row are done before any
        // highlight is posted.
        QCoreApplication::processEvents();
    }
    SubdivisionIcon& icon(const std::string& id) { return row.column(id)->icon(); }
};

TEST_F(MainScreenWidgets, AHighlightLightsOnlyTheColumnItNamesAfterItsRealDelay)
{
    Subdivision green = makeSubdivision("F", 3, 1);
    green.color = 0x00FF00;
    std::vector<Subdivision> columns = {green};
    for (int i = 0; i < 7; ++i)
        columns.push_back(makeSubdivision("G" + std::to_string(i), i + 2, 1));
    FlashingRow flashing(columns);
    SubdivisionIcon& icon = flashing.icon("F");

    struct Case {
        std::string id;
        std::any delay;
        bool flashes;
    };
    // Only a double delay flashes. An int64, a float or a missing delay, or an id naming no
    // column, all leave the icon dark.
    const std::vector<Case> cases = {
        {"F", 0.25, true},   {"other", 0.25, false},   {"F", std::int64_t(0), false},
        {"F", 0.25f, false}, {"F", std::any(), false},
    };
    for (const Case& c : cases) {
        platform::UserInfo info{{EngineNotifications::subdivisionIDKey, c.id}};
        if (c.delay.has_value())
            info[EngineNotifications::delayKey] = c.delay;
        flashing.center.post(EngineNotifications::subdivisionHighlight, info);
        // One delivery for the row, however many columns it holds.
        EXPECT_EQ(runner->pendingCount(), 1u) << c.id;
        // With a 0.25 s delay the icon is still dark at 0.2 s, lit by 0.3 s, and dark again by 0.5
        // s.
        runner->advance(0.2);
        EXPECT_FALSE(icon.isFlashing());
        runner->advance(0.1);
        EXPECT_EQ(icon.isFlashing(), c.flashes) << c.id;
        if (c.flashes) {
            EXPECT_EQ(icon.borderColor(), QColor(0, 255, 0));
        }
        for (int i = 0; i < 7; ++i)
            EXPECT_FALSE(flashing.icon("G" + std::to_string(i)).isFlashing()) << c.id;
        runner->advance(0.2);
        EXPECT_FALSE(icon.isFlashing());
    }

    // Stopping removes a flash still waiting for its click.
    EngineNotifications::postSubdivisionHighlight(flashing.center, "F", 0.5);
    flashing.center.post(EngineNotifications::metronomeEnding);
    runner->advance(1.0);
    EXPECT_FALSE(icon.isFlashing());

    // With animations switched off, a highlight that is already due must not light the icon.
    sharedDefaults()->set("animateSubdivisions", platform::PropertyList(false));
    EngineNotifications::postSubdivisionHighlight(flashing.center, "F", 0.1);
    runner->advance(0.15);
    EXPECT_FALSE(icon.isFlashing());
}

// Counts Paint events reaching the widget it filters, and returns false so that painting still
// happens.
struct PaintCounter : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

TEST_F(MainScreenWidgets, AFlashRepaintsItsIconOnlyWhenTheBorderLightsOrClears)
{
    // The filters only see paints that reach each icon on its own. G receives no highlight, so any
    // paint counted for it means a flash repainted too much.
    FlashingRow flashing({makeSubdivision("F", 9, 1), makeSubdivision("G", 2, 1)});
    PaintCounter paints;
    PaintCounter others;
    flashing.icon("F").installEventFilter(&paints);
    flashing.icon("G").installEventFilter(&others);
    // Paints as the event loop would after each step.
    auto step = [&](double seconds) {
        runner->advance(seconds);
        QCoreApplication::processEvents();
        const int painted = paints.count;
        paints.count = 0;
        return painted;
    };

    // Three clicks 30 ms apart: each flash holds the border for 120 ms.
    for (int click = 0; click < 3; ++click)
        EngineNotifications::postSubdivisionHighlight(flashing.center, "F", 0.1 + 0.03 * click);
    // runPending delivers the three posted highlights at once, so they are scheduled before any
    // time passes.
    runner->runPending();
    // One wake-up waits for the border to light; the flashes make one span.
    EXPECT_EQ(runner->pendingCount(), 1u);
    EXPECT_EQ(step(0.1), 1); // lit
    EXPECT_EQ(step(0.03), 0);
    EXPECT_EQ(step(0.03), 0);
    EXPECT_EQ(step(0.1), 0); // the first two end, the third still holds it
    EXPECT_TRUE(flashing.icon("F").isFlashing());
    EXPECT_EQ(step(0.05), 1); // cleared
    EXPECT_FALSE(flashing.icon("F").isFlashing());
    EXPECT_EQ(others.count, 0);

    // Stopping clears a lit border once, and a stop with nothing lit draws nothing.
    EngineNotifications::postSubdivisionHighlight(flashing.center, "F", 0.0);
    // A zero delay lights the border within the first 10 ms, which costs one paint.
    EXPECT_EQ(step(0.01), 1);
    flashing.center.post(EngineNotifications::metronomeEnding);
    // The stop clears the lit border with one paint even though no time passes.
    EXPECT_EQ(step(0.0), 1);
    flashing.center.post(EngineNotifications::metronomeEnding);
    EXPECT_EQ(step(0.5), 0);
}

TEST_F(MainScreenWidgets, AHiddenIconWaitsForNoFlashAndCatchesUpWhenShown)
{
    FlashingRow flashing({makeSubdivision("F", 3, 1)});
    SubdivisionIcon& icon = flashing.icon("F");
    struct Case {
        const char* name;
        double hiddenFor;
        bool lit;
        std::size_t wakeUps;
    };
    // The flash holds the border from 0.1 s to 0.22 s; shown, the icon wakes for its next change.
    const std::vector<Case> cases = {
        {"before", 0.05, false, 1u}, {"during", 0.15, true, 1u}, {"after", 0.3, false, 0u}};
    // Each case hides the row, posts a flash at 0.1 s and waits, then shows the row. While hidden,
    // nothing is scheduled. Once shown, the icon is lit if the flash is still running and wakes
    // only if a change is still to come. The final 0.3 s wait ends every flash before the next
    // case.
    for (const Case& c : cases) {
        flashing.row.hide();
        EngineNotifications::postSubdivisionHighlight(flashing.center, "F", 0.1);
        runner->runPending();
        EXPECT_EQ(runner->pendingCount(), 0u) << c.name;
        runner->advance(c.hiddenFor);
        flashing.row.show();
        EXPECT_EQ(icon.isFlashing(), c.lit) << c.name;
        EXPECT_EQ(runner->pendingCount(), c.wakeUps) << c.name;
        runner->advance(0.3);
        EXPECT_FALSE(icon.isFlashing()) << c.name;
    }
}

TEST_F(MainScreenWidgets, IconShowsGlyphOrRatio)
{
    SubdivisionIcon icon;
    icon.resize(40, 40);
    icon.show();
    Subdivision downbeat = makeSubdivision("D1", 1, 1);
    downbeat.isDownbeat = true;
    // A 1/1 downbeat shows the quarter glyph with inset 3. Its label is D.
    icon.configure(downbeat);
    EXPECT_TRUE(icon.showsImage());
    EXPECT_EQ(icon.imageInset(), 3);
    EXPECT_EQ(icon.labelText(), "D");
    // 5/4 has no glyph, so the icon shows its ratio as text.
    icon.configure(makeSubdivision("X", 5, 4));
    EXPECT_FALSE(icon.showsImage());
    EXPECT_EQ(icon.labelText(), "5/4");
    // The icon was built without a dispatch, so a tap on it must send nothing.
    release(icon, {20, 20});
    EXPECT_EQ(recorded.actions.size(), 0u); // no dispatch given
}

// The icon as drawn on a transparent image.
QImage iconPixels(SubdivisionIcon& icon)
{
    QImage image(icon.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // render paints the widget as it would appear, onto a transparent image the size of the icon.
    icon.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

// The disc with its label placed by QPainter::drawText itself.
QImage discWithText(QSize size, const QString& text, int pixelSize)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF bounds(QPointF(0, 0), QSizeF(size));
    painter.setPen(Qt::NoPen);
    // The disc is filled with grey 187,187,187 and the label drawn in black, centred, so the icon
    // must match these exactly.
    painter.setBrush(QColor(187, 187, 187));
    painter.drawEllipse(bounds);
    QFont font;
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(bounds, Qt::AlignCenter, text);
    return image;
}

TEST_F(MainScreenWidgets, IconLabelIsLaidOutAgainForANewTextSizeOrFont)
{
    SubdivisionIcon icon;
    icon.resize(40, 40);
    icon.show();
    // A label wider than the disc gets a smaller font.
    auto pixelSizeFor = [&icon](const QString& text) {
        QFont font;
        font.setPixelSize(17);
        const double natural = QFontMetricsF(font).horizontalAdvance(text);
        // Text that fits at 17 px keeps 17. Otherwise the size shrinks by the overflow: with an
        // advance of 50 on a 40-wide icon, 17 × 40 / 50 = 13.6 truncates to 13. It never goes
        // below 6.
        return natural > icon.width() ? std::max(6, static_cast<int>(17 * icon.width() / natural)) : 17;
    };
    auto expectDrawnAsDrawText = [&](const std::string& what) {
        const QString text = icon.labelText();
        EXPECT_EQ(icon.labelLayout().text.text(), text) << what;
        // Both the cached layout's text and every rendered pixel must match a fresh drawText at
        // the expected size. A stale layout from the previous label or width would fail here.
        EXPECT_EQ(iconPixels(icon), discWithText(icon.size(), text, pixelSizeFor(text))) << what;
    };

    icon.configure(makeSubdivision("X", 5, 4));
    expectDrawnAsDrawText("5/4");
    icon.configure(makeSubdivision("X", 7, 8));
    expectDrawnAsDrawText("7/8 in place of 5/4");
    icon.configure(makeSubdivision("X", 128, 64));
    EXPECT_LT(icon.labelLayout().font.pixelSize(), 17);
    expectDrawnAsDrawText("a shrunk 128/64");
    // A wider disc leaves more room, so the shrunk size must be worked out again for 60 px.
    icon.resize(60, 60);
    EXPECT_EQ(icon.labelLayout().font.pixelSize(), pixelSizeFor("128/64"));
    expectDrawnAsDrawText("128/64 on a wider disc");

    const QFont original = QApplication::font();
    QFont bold = original;
    bold.setBold(true);
    // Changing the application font must relayout the label in the new font once pending events
    // are processed. The original font is restored at the end.
    QApplication::setFont(bold);
    QCoreApplication::processEvents();
    EXPECT_TRUE(icon.labelLayout().font.bold());
    expectDrawnAsDrawText("in the new application font");
    QApplication::setFont(original);
    QCoreApplication::processEvents();
    EXPECT_FALSE(icon.labelLayout().font.bold());
}

// Screen

AppState stateWith(std::vector<Subdivision> subdivisions, bool playing = false, std::int64_t beat = -1)
{
    // A state holding only the given subdivisions, the playing flag and the current beat; -1 means
    // no beat.
    AppState state;
    state.appMetronomeState.metronome.subdivisions = std::move(subdivisions);
    state.appMetronomeState.metronomeState.isPlaying = playing;
    state.appMetronomeState.metronomeState.curBeatInMeasure = beat;
    return state;
}

TEST_F(MainScreenWidgets, RowKeepsColumnsByIdentifierAndPutsDownbeatsFirst)
{
    const std::shared_ptr<platform::UserDefaults> defaults = sharedDefaults();
    // With showDownbeat on, the downbeat column comes first even though the list gives it second.
    defaults->set("showDownbeat", platform::PropertyList(true));
    MetronomeScreenView screen(platform::NotificationCenter::defaultCenter());
    screen.resize(400, 700);
    screen.show();
    Subdivision downbeat = makeSubdivision("DB", 1, 1);
    downbeat.isDownbeat = true;
    screen.apply(stateWith({makeSubdivision("A", 2, 1), downbeat, makeSubdivision("B", 3, 1)}));
    SubdivisionRow& row = screen.subdivisionRow();
    SubdivisionView* a = row.column("A");
    ASSERT_NE(a, nullptr);
    std::vector<SubdivisionView*> order = row.columnsInOrder();
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[0], row.column("DB"));
    EXPECT_LT(order[0]->x(), order[1]->x());

    // A beat, then an edit of A: the same column objects remain.
    screen.apply(stateWith({makeSubdivision("A", 2, 1), downbeat, makeSubdivision("B", 3, 1)}, true, 2));
    // Applying a new state must keep the column object for each id that remains, even when its
    // fields change. B's column goes once B leaves the list.
    EXPECT_EQ(row.column("A"), a);
    EXPECT_EQ(screen.beatIndicator().highlightedBeat(), 2);
    Subdivision louder = makeSubdivision("A", 2, 1);
    louder.volumeLevel = 0.5f;
    screen.apply(stateWith({louder, downbeat}));
    EXPECT_EQ(row.column("A"), a);
    EXPECT_EQ(row.column("B"), nullptr);

    defaults->set("showDownbeat", platform::PropertyList(false));
    screen.apply(stateWith({louder, downbeat}));
    // With showDownbeat turned off the downbeat gets no column, leaving only A's.
    EXPECT_EQ(row.column("DB"), nullptr);
    EXPECT_EQ(row.columnsInOrder().size(), 1u);
}

TEST_F(MainScreenWidgets, ApplyNeverDispatches)
{
    // The recorder is passed both as the controls' dispatch and as the host dispatch, so any
    // action apply caused by either path would be seen.
    MetronomeScreenView screen(platform::NotificationCenter::defaultCenter(), recorded.function(), recorded.function());
    screen.resize(400, 700);
    screen.show();
    for (int beat = 0; beat < 4; ++beat)
        screen.apply(stateWith({makeSubdivision("A", 2, 1)}, true, beat));
    EXPECT_TRUE(recorded.actions.empty());
}

TEST_F(MainScreenWidgets, StartStopActsOnTheFlagItsTitleShows)
{
    struct Case {
        bool playing;
        MetronomeInputType input;
        std::string title;
        std::string action;
    };
    // The title and the action follow the same flag: playing shows STOP and sends stop, otherwise
    // START sends start with the configured input type.
    const std::vector<Case> cases = {
        {true, MetronomeInputType::audio, "STOP", TactivoActions::sendMetronomeStopCommand().description()},
        {false, MetronomeInputType::none, "START",
         TactivoActions::sendMetronomeStartCommand(MetronomeInputType::none).description()},
        {false, MetronomeInputType::midi, "START",
         TactivoActions::sendMetronomeStartCommand(MetronomeInputType::midi).description()},
    };
    for (const Case& c : cases) {
        RecordingDispatch local;
        StartStopButton button(local.function());
        button.resize(300, 60);
        button.show();
        button.configure(c.playing, c.input);
        EXPECT_EQ(button.title().toStdString(), c.title);
        press(button, {150, 30});
        release(button, {150, 30});
        EXPECT_EQ(local.descriptions(), std::vector<std::string>{c.action});
    }
}

TEST_F(MainScreenWidgets, HostKeysOneActionEachAndSpaceOncePerPress)
{
    // Without the host's dispatch, keys are taken and send nothing.
    EXPECT_TRUE(MetronomeScreenView(platform::NotificationCenter::defaultCenter(), recorded.function())
                    .handleKey(Qt::Key_Space, Qt::NoModifier, false));
    EXPECT_TRUE(recorded.actions.empty());
    MetronomeScreenView screen(platform::NotificationCenter::defaultCenter(), {}, recorded.function());
    screen.resize(400, 700);
    screen.show();
    screen.apply(AppState());

    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        bool autoRepeat;
        std::vector<std::string> actions;
    };
    const std::string toggle = TactivoActions::sendMetronomeToggleCommand().description();
    // Up and Down step the tempo by 5, and minus and equals by 1. Shift with plus also steps by 1.
    // Left and right send nothing. Space toggles only on a fresh press, not on an auto-repeat. A
    // digit is forwarded as a key command.
    const std::vector<Case> cases = {
        {Qt::Key_Up, Qt::NoModifier, false, {upDown(UpDownControlTypes::tempo, 5)}},
        {Qt::Key_Down, Qt::NoModifier, false, {upDown(UpDownControlTypes::tempo, -5)}},
        {Qt::Key_Minus, Qt::NoModifier, false, {upDown(UpDownControlTypes::tempo, -1)}},
        {Qt::Key_Equal, Qt::NoModifier, false, {upDown(UpDownControlTypes::tempo, 1)}},
        {Qt::Key_Plus, Qt::ShiftModifier, false, {upDown(UpDownControlTypes::tempo, 1)}},
        {Qt::Key_Left, Qt::NoModifier, false, {}},
        {Qt::Key_Right, Qt::NoModifier, false, {}},
        {Qt::Key_Space, Qt::NoModifier, false, {toggle}},
        {Qt::Key_Space, Qt::NoModifier, true, {}},
        {Qt::Key_7, Qt::NoModifier, false, {TactivoActions::keyCommandPressed("7").description()}},
    };
    for (const Case& c : cases) {
        recorded.actions.clear();
        QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers, QString(), c.autoRepeat);
        QCoreApplication::sendEvent(&screen, &event);
        EXPECT_EQ(recorded.descriptions(), c.actions) << c.key;
    }

    bool posted = false;
    // A synchronous observer sets posted inside handleKey itself. It is removed before the
    // assertions so that later tests do not run it.
    const platform::ObserverToken token = platform::NotificationCenter::defaultCenter().addObserver(
        "enterTempo", platform::Delivery::synchronous, [&](const platform::Notification&) { posted = true; });
    recorded.actions.clear();
    screen.handleKey(Qt::Key_T, Qt::ControlModifier, false);
    platform::NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_TRUE(posted);
    EXPECT_TRUE(recorded.actions.empty());
}

// The screen on the program's own store: every control's dispatch runs the
// chain, the reducers and this screen's apply before it returns, so the
// control that dispatched is reconfigured under its own handler.
class MainScreenOnTheStore : public MainScreenWidgets {
protected:
    MainScreenOnTheStore()
    {
        // The store holds the default metronome before the screen is made, so the first apply
        // shows real subdivisions such as quarter.
        program.store->dispatch(TactivoActions::setMetronome(Metronome::defaultMetronome()));
        controller = makeMainScreen(program.store, center);
        screen().resize(402, 740);
        screen().show();
    }

    MetronomeScreenView& screen() { return controller->screen(); }
    Metronome metronome() const { return program.store->state()->appMetronomeState.metronome; }
    // A press immediately followed by a release at the same point, with no time passing, which is
    // always a tap.
    static void click(QWidget& widget, QPointF at)
    {
        press(widget, at);
        release(widget, at);
    }

    platform::NotificationCenter center;
    testing::ProgramStore program;
    // deletions presumably relates to widgets freed through deleteLater, since the tests below
    // send DeferredDelete events; its role is not shown here.
    testing::DeferredDeletions deletions;
    std::shared_ptr<MetronomeMainViewController> controller;
};

TEST_F(MainScreenOnTheStore, StartThenStopFollowTheEnginesReport)
{
    StartStopButton& button = screen().startStopButton();
    const QPointF middle = QRectF(button.rect()).center();
    for (const char* title : {"STOP", "START", "STOP", "START"}) {
        click(button, middle);
        // The title changes only after the engine's report runs on the main queue, not at the
        // click itself.
        runner->runPending(); // the engine reports on the main queue
        EXPECT_EQ(button.title().toStdString(), title);
    }
}

TEST_F(MainScreenOnTheStore, ArrowsAndAHeldArrowStepTheTempo)
{
    UpDownComponent& tempo = screen().controlsField().stepper(0);
    ASSERT_EQ(tempo.type(), UpDownControlTypes::tempo);
    click(tempo, tempo.upButtonRect().center());
    click(tempo, tempo.upButtonRect().center());
    click(tempo, tempo.downButtonRect().center());
    // Two steps up and one down leave the tempo at 121.
    EXPECT_EQ(metronome().bpm(), 121);
    press(tempo, tempo.upButtonRect().center());
    runner->advance(1.5); // a step of 10 at the long press, then one every half second
    release(tempo, tempo.upButtonRect().center());
    // Holding for 1.5 s adds 10 at 0.5, 1.0 and 1.5 s: 121 + 30 = 151. Both the store's tempo and
    // the stepper's text must show it.
    EXPECT_EQ(metronome().bpm(), 151);
    EXPECT_EQ(tempo.valueText(), "151");
}

TEST_F(MainScreenOnTheStore, TypedEntriesReachTheMetronome)
{
    struct Case {
        std::size_t stepper;
        bool longPress;
        std::string typed;
        std::string shown;
    };
    // Stepper 0 is tempo, opened for typing by a long press. Stepper 8, the countoff, opens for
    // typing with a tap.
    const std::vector<Case> cases = {
        {0, true, "133", "133"},
        {8, false, "3", "3"},
    };
    for (const Case& c : cases) {
        UpDownComponent& stepper = screen().controlsField().stepper(c.stepper);
        const QPointF value = stepper.valueButtonRect().center();
        press(stepper, value);
        runner->advance(c.longPress ? 0.6 : 0.1);
        release(stepper, value);
        const RouteTypes::ShowTextInputAlert* entry = program.router->lastTextEntry();
        ASSERT_NE(entry, nullptr) << describe(stepper.type());
        const auto confirm = entry->completionBlock;
        // Routes are cleared before confirming so that any route the confirmation adds would not
        // mix with the old ones.
        program.router->routes.clear();
        confirm(c.typed);
        EXPECT_EQ(stepper.valueText().toStdString(), c.shown) << describe(stepper.type());
    }
}

TEST_F(MainScreenOnTheStore, CtrlTOpensTheTempoEntry)
{
    screen().handleKey(Qt::Key_T, Qt::ControlModifier, false);
    // The Ctrl-T notification reaches the controller only when the main queue runs, so the entry
    // is read after runPending.
    runner->runPending(); // the notification arrives on the main queue
    const RouteTypes::ShowTextInputAlert* entry = program.router->lastTextEntry();
    ASSERT_NE(entry, nullptr);
    const auto confirm = entry->completionBlock;
    program.router->routes.clear();
    confirm("133");
    EXPECT_EQ(metronome().bpm(), 133);
}

TEST_F(MainScreenOnTheStore, ColumnSliderAndAddBarDispatchIntoTheScreen)
{
    SubdivisionView* column = screen().subdivisionRow().column("quarter");
    ASSERT_NE(column, nullptr);
    SubdivisionVerticalSlider& slider = column->slider();
    // Dragging from 0.75 to 0.5 of the height leaves the probability at 50. It is stored on
    // subdivision 1, the quarter, and the slider shows 50 again after the store's apply.
    press(slider, {10, slider.height() * 0.75});
    move(slider, {10, slider.height() * 0.5});
    release(slider, {10, slider.height() * 0.5});
    EXPECT_EQ(metronome().subdivisions.at(1).probability, 50);
    EXPECT_DOUBLE_EQ(column->slider().value(), 50);

    const std::size_t routes = program.router->routes.size();
    AddSubdivisionBar& bar = screen().addSubdivisionBar();
    click(bar, QRectF(bar.rect()).center());
    // Tapping the add bar adds no route here. It changes the navigation location to the
    // addSubdivision link instead.
    EXPECT_EQ(program.router->routes.size(), routes);
    EXPECT_EQ(program.store->state()->navigationState.location,
              TactivoActions::linkPressed(ControlType::addSubdivision()).description());
}

TEST_F(MainScreenOnTheStore, ASubdivisionRemovedFromItsOwnMenuGoesOnceItsHandlerHasReturned)
{
    QPointer<SubdivisionView> column = screen().subdivisionRow().column("quarter");
    ASSERT_TRUE(column);
    SubdivisionIcon& icon = column->icon();
    const QPoint centre = icon.rect().center();
    QContextMenuEvent request(QContextMenuEvent::Mouse, centre, icon.mapToGlobal(centre));
    QCoreApplication::sendEvent(&icon, &request);
    auto* menu = icon.findChild<QMenu*>();
    ASSERT_NE(menu, nullptr);
    QAction* remove = nullptr;
    for (QAction* action : menu->actions())
        if (action->text() == "Remove subdivision")
            remove = action;
    ASSERT_NE(remove, nullptr);

    // confirmAtOnce makes the router answer the confirmation alert straight away, so the removal
    // runs inside the menu's own click handler.
    program.router->confirmAtOnce = true;
    click(*menu, menu->actionGeometry(remove).center());
    EXPECT_EQ(metronome().subdivisions.size(), 1u);
    EXPECT_EQ(screen().subdivisionRow().column("quarter"), nullptr);
    // Out of the row at once, freed only from the event loop.
    ASSERT_TRUE(column);
    EXPECT_TRUE(column->isHidden());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(column);
}

TEST_F(MainScreenOnTheStore, ADoubleClickOnALayerMenuEntryActsOnceThoughItsSecondClickReachesTheClosedMenu)
{
    struct Case {
        const char* entry;
        std::vector<std::string> layers;
    };
    // After eighth and triplet are added the order is downbeat, quarter, eighth, triplet. One Move
    // down swaps quarter and eighth, and one Duplicate appends a single copy. A second action from
    // the stray click would move or copy again.
    const Case cases[] = {
        {"Move down", {"downbeat", "eighth", "quarter", "triplet"}},
        {"Duplicate", {"downbeat", "eighth", "quarter", "triplet", "copy"}},
    };
    program.store->dispatch(TactivoActions::addSubdivision(makeSubdivision("eighth", 2, 1)));
    program.store->dispatch(TactivoActions::addSubdivision(makeSubdivision("triplet", 3, 1)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        SubdivisionView* column = screen().subdivisionRow().column("quarter");
        ASSERT_NE(column, nullptr);
        SubdivisionIcon& icon = column->icon();
        const QPoint centre = icon.rect().center();
        QContextMenuEvent request(QContextMenuEvent::Mouse, centre, icon.mapToGlobal(centre));
        QCoreApplication::sendEvent(&icon, &request);
        QMenu* menu = nullptr;
        // Each case opens a new menu, and the previous one may not be freed yet, so only the
        // visible menu is taken.
        for (QMenu* candidate : icon.findChildren<QMenu*>())
            if (candidate->isVisible())
                menu = candidate;
        ASSERT_NE(menu, nullptr);
        QAction* entry = nullptr;
        for (QAction* action : menu->actions())
            if (action->text() == c.entry)
                entry = action;
        ASSERT_NE(entry, nullptr);

        // A busy main thread reads both clicks at once: the second reaches
        // the menu the first closed, before it is freed.
        const QPointF at = menu->actionGeometry(entry).center();
        click(*menu, at);
        EXPECT_FALSE(menu->isVisible());
        mouse(*menu, QEvent::MouseButtonDblClick, at);
        release(*menu, at);
        std::vector<std::string> layers;
        for (const Subdivision& layer : metronome().subdivisions)
            layers.push_back(layer.subdivisionID.size() > 8 ? "copy" : layer.subdivisionID);
        EXPECT_EQ(layers, c.layers);
        // Freeing closed menus and removed columns now keeps them from piling up into the next
        // case.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Renders the screen to PNG files in TACTIVO_RENDER_DIR, for looking at.
TEST_F(MainScreenWidgets, RendersTheDefaultAndABusyScreen)
{
    MetronomeScreenView screen(platform::NotificationCenter::defaultCenter());
    screen.resize(402, 740);
    screen.show();
    AppState idle;
    idle.appMetronomeState.metronome = Metronome::defaultMetronome();
    screen.apply(idle);
    const QImage first = screen.grab().toImage();
    // The start bar is blue under its title's line.
    EXPECT_EQ(first.pixelColor(20, 740 - 10).rgb(), Look::accentBlueColor().rgb());

    AppState busy = idle;
    Metronome& metronome = busy.appMetronomeState.metronome;
    metronome.setTimeSignatureNumerators({3, 2});
    metronome.setTimeSignatureDenominators({4, 8});
    Subdivision triplet = makeSubdivision("T", 3, 1);
    triplet.color = 0xC0392B;
    triplet.volumeLevel = 0.6f;
    Subdivision eighths = makeSubdivision("E", 2, 1);
    eighths.isSequenced = true;
    eighths.probability = 40;
    Subdivision five = makeSubdivision("Q", 5, 4);
    five.isMuted = true;
    five.isEveryBeat = true;
    metronome.subdivisions.insert(metronome.subdivisions.end(), {triplet, eighths, five});
    metronome.metronomeTimerInSeconds = 300;
    busy.appMetronomeState.metronomeState.isPlaying = true;
    busy.appMetronomeState.metronomeState.curBeatInMeasure = 3;
    busy.appMetronomeState.metronomeState.metronomePlayedForTimeInSeconds = 42;
    screen.apply(busy);
    const QImage second = screen.grab().toImage();
    // Images are written only when TACTIVO_RENDER_DIR is set; the file names carry the appearance,
    // or default when none is set.
    if (const char* folder = std::getenv("TACTIVO_RENDER_DIR")) {
        const char* appearance = std::getenv("TACTIVO_APPEARANCE");
        const QString suffix = QString::fromUtf8(appearance ? appearance : "default");
        first.save(QString::fromUtf8(folder) + "/main-default-" + suffix + ".png");
        second.save(QString::fromUtf8(folder) + "/main-busy-" + suffix + ".png");
        // Page 5 counts from zero as 4, and false presumably skips any animation so the grab shows
        // the page at once.
        screen.controlsField().followPage(4, false);
        screen.grab().toImage().save(QString::fromUtf8(folder) + "/main-page5-" + suffix + ".png");
        screen.resize(402, 330);
        screen.grab().toImage().save(QString::fromUtf8(folder) + "/main-short-" + suffix + ".png");
    }
    // The row must show one column fewer than the metronome has subdivisions; this holds whether
    // or not images were saved.
    EXPECT_EQ(screen.subdivisionRow().columnsInOrder().size(), metronome.subdivisions.size() - 1);
}

} // namespace
} // namespace tactivo
