/*
 * Exercises GridSequencerRow through a Fixture that builds the row against a recording dispatch
 * and reconfigures it from a stored Subdivision whenever an action is recorded, as the store
 * would. Tests drive the row the way a user does: synthetic mouse drags on the volume knob, clicks
 * on the settings toggle and tiles, and slider positions in the settings strip. They then check
 * the recorded action descriptions, painted pixels, running animations and which tiles are
 * visible. Some tests switch the application palette to a dark one and refresh AppearanceService,
 * then put the light palette back so later tests start from the light look.
 */
#include "app/editors/grid/GridSequencerRow.h"

#include "app/editors/FormControls.h"
#include "app/editors/grid/GridSequencerSubdivisionSettingsRow.h"
#include "app/editors/grid/GridWidgets.h"
#include "platform/ui/AppearanceService.h"
#include "app/screens/main/SubdivisionView.h"
#include "app/store/ControlType.h"
#include "app/store/TactivoActions.h"
#include "tests/app/editors/EditorAnimationProbe.h"
#include "tests/app/editors/RecordingDispatch.h"
#include "tests/platform/ui/UserEvents.h"
#include "tests/support/MainQueueRunner.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

namespace tactivo {
namespace {

namespace user = platform::user;
using Kind = grid::SettingTile::Kind;

// Sequenced subdivision with id "S", four steps long, volume 0.5 and probability 37; every
// expected action in these tests names "S", so it must match this id.
Subdivision layer()
{
    Subdivision subdivision;
    subdivision.subdivisionID = "S";
    subdivision.numerator = 4;
    subdivision.denominator = 1;
    subdivision.isSequenced = true;
    subdivision.sequenceLengthInSubdivisions = 4;
    subdivision.volumeLevel = 0.5f;
    subdivision.probability = 37;
    return subdivision;
}

// A row on a recording dispatch; `stored` is what the store would rebuild
// the row with after each action.
struct Fixture {
    // Declared before row, so it is destroyed after the row that was built with it; members are
    // destroyed in reverse declaration order.
    platform::NotificationCenter center;
    testing::RecordingDispatch recorder;
    Subdivision stored = layer();
    Metronome metronome;
    std::unique_ptr<GridSequencerRow> row;

    Fixture()
    {
        row = std::make_unique<GridSequencerRow>(center, recorder.function(), nullptr);
        // Installed before the first configure so that every action the row dispatches immediately
        // reconfigures it from stored; tests that want a different store answer replace this hook.
        recorder.rebuild = [this] { row->configure(stored, metronome, 0, true); };
        row->resize(700, 300);
        row->configure(stored, metronome, 0, true);
    }
    // Updates stored as well as the row, so a rebuild after a later action keeps this subdivision
    // instead of reverting to layer().
    void set(const Subdivision& subdivision)
    {
        stored = subdivision;
        row->configure(stored, metronome, 0, true);
    }
    // Clicks the toggle only when the strip is not already open, because a second click would
    // close it; the returned reference assumes strip() is non-null in subdivisionSettings mode.
    GridSequencerSubdivisionSettingsRow& openStrip()
    {
        if (row->viewMode() != GridSequencerRow::ViewMode::subdivisionSettings)
            user::click(&row->settingsButton());
        return *row->strip();
    }
};

// One press, one move and one release, all at the horizontal centre, so only the vertical distance
// counts; from 30 to 5 is an upward drag of 25 pixels.
void drag(QWidget& target, double fromY, double toY)
{
    const QPointF start(target.width() / 2.0, fromY);
    const QPointF end(target.width() / 2.0, toY);
    QMouseEvent press(QEvent::MouseButtonPress, start, target.mapToGlobal(start), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&target, &press);
    QMouseEvent move(QEvent::MouseMove, end, target.mapToGlobal(end), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, end, target.mapToGlobal(end), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&target, &release);
}

// Description of the volume slider action for "S", built the same way the row builds it, so it
// compares equal to a recorded description.
std::string volume(float value)
{
    return TactivoActions::sliderChanged(ControlType::volume("S"), value).description();
}

// A coloured row paints a vertical gradient, while an uncoloured row in the dark look is flat grey
// with a transparent left block tint.
TEST(GridSequencerRowTest, BackgroundIsTheColoursGradientOrThePlainGrey)
{
    Fixture fixture;
    Subdivision coloured = layer();
    coloured.color = 0x336699;
    fixture.set(coloured);
    QImage image = fixture.row->grab().toImage();
    // The middle column keeps the samples away from the rounded corners.
    const int x = image.width() / 2;
    // Just inside the bottom and top edges: the darker end below, the base colour above.
    const QColor bottom = image.pixelColor(x, image.height() - 2);
    const QColor top = image.pixelColor(x, 1);
    EXPECT_NEAR(bottom.red(), 26, 3);
    EXPECT_NEAR(bottom.green(), 77, 3);
    EXPECT_NEAR(bottom.blue(), 128, 3);
    EXPECT_NEAR(top.red(), 51, 3);
    EXPECT_NEAR(top.green(), 102, 3);
    EXPECT_NEAR(top.blue(), 153, 3);

    // Back to layer(), which has no colour, so the plain grey applies.
    fixture.set(layer());
    const QPalette light = QApplication::palette();
    QPalette dark = light;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, Qt::white);
    QApplication::setPalette(dark);
    platform::AppearanceService::shared().refresh();
    // Without this guard, a palette change the service did not pick up would make the grey checks
    // compare against the light colour.
    ASSERT_TRUE(platform::AppearanceService::shared().isDark());
    image = fixture.row->grab().toImage();
    // Put back right after the grab; the image already holds the dark look.
    QApplication::setPalette(light);
    platform::AppearanceService::shared().refresh();
    EXPECT_EQ(image.pixelColor(x, image.height() - 2), QColor(51, 51, 51));
    EXPECT_EQ(image.pixelColor(x, 1), QColor(51, 51, 51));
    // The rounded corner leaves the very corner pixel to what lies behind.
    EXPECT_NE(image.pixelColor(0, 0), QColor(51, 51, 51));
    EXPECT_EQ(fixture.row->leftBlock().tint().alpha(), 0);
}

// The steps draw the row's fill under themselves: what shows is the
// see-through steps over the row as it paints itself, whatever its colour,
// size and look (within two units a channel: the see-through picture is
// rounded twice).
TEST(GridSequencerRowTest, StepsShowTheRowsOwnFillUnderThem)
{
    struct Case {
        const char* what;
        std::optional<std::int64_t> colour;
        int height;
        bool dark;
    };
    const Case cases[] = {
        {"coloured", 0x336699, 300, false},
        {"coloured, shorter", 0x993366, 180, false},
        {"plain, dark", std::nullopt, 300, true},
    };
    const QPalette light = QApplication::palette();
    // The palette is switched before the Fixture is built, so the row is configured and painted
    // under that look.
    for (const Case& look : cases) {
        if (look.dark) {
            QPalette dark = light;
            dark.setColor(QPalette::Window, QColor(30, 30, 30));
            dark.setColor(QPalette::WindowText, Qt::white);
            QApplication::setPalette(dark);
            platform::AppearanceService::shared().refresh();
        }
        Fixture fixture;
        // Sequencing is turned off while step data is kept, which is the see-through case the
        // comment above describes.
        Subdivision faint = layer();
        faint.isSequenced = false;
        faint.sequencerData = {{2, true}};
        faint.color = look.colour;
        fixture.set(faint);
        fixture.row->resize(700, look.height);
        const QImage shown = fixture.row->grab().toImage().convertToFormat(QImage::Format_RGB32);

        const grid::MeasureSequencerView& steps = fixture.row->sequencer();
        // Rendering with only DrawWindowBackground, and without DrawChildren, paints the row's own
        // fill without any child widgets, including the steps.
        QImage expected(fixture.row->size(), QImage::Format_ARGB32_Premultiplied);
        expected.fill(Qt::transparent);
        fixture.row->render(&expected, QPoint(), QRegion(), QWidget::DrawWindowBackground);
        platform::NotificationCenter otherCenter;
        // A separate view on its own center, given the steps' size and settings, is painted over
        // that fill at the steps' position to build the expected picture.
        SequencerView seeThrough(otherCenter);
        seeThrough.resize(steps.size());
        seeThrough.configure(faint, fixture.metronome, steps.settings(), 0, true);
        {
            QPainter painter(&expected);
            seeThrough.render(&painter, steps.pos(), QRegion(), {});
        }
        // Both pictures are converted to RGB32, so alpha is dropped and the comparison is by
        // colour alone.
        expected = expected.convertToFormat(QImage::Format_RGB32);
        if (look.dark) {
            QApplication::setPalette(light);
            platform::AppearanceService::shared().refresh();
        }
        // A NoBrush backdrop would mean the steps draw no fill under themselves, and the pixel
        // comparison would prove nothing.
        ASSERT_FALSE(steps.backdrop().style() == Qt::NoBrush) << look.what;
        // Largest single-channel difference found anywhere inside the steps' rectangle.
        int worst = 0;
        const QRect area = steps.geometry();
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const QRgb a = shown.pixel(x, y);
                const QRgb b = expected.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                  std::abs(qBlue(a) - qBlue(b))});
            }
        }
        EXPECT_LE(worst, 2) << look.what;
    }
}

// The knob sends values even below minVolumeLevel, but the strip's slider does not: it stays
// silent under 0.4.
TEST(GridSequencerRowTest, KnobSendsEveryValueTheStripSliderKeepsTheVolumeRule)
{
    Fixture fixture;
    Subdivision varying = layer();
    varying.volumeVariation = true;
    varying.minVolumeLevel = 0.4f;
    fixture.set(varying);

    // Up 25 points from 50: 75, and down to 20, below the minimum: sent all the same.
    drag(fixture.row->knob(), 30, 5);
    ASSERT_FALSE(fixture.recorder.descriptions.empty());
    EXPECT_EQ(fixture.recorder.descriptions.back(), volume(0.75f));
    // The row is reconfigured at 0.75, so the next drag starts there: 55 pixels down from 75 gives
    // 20.
    varying.volumeLevel = 0.75f;
    fixture.set(varying);
    drag(fixture.row->knob(), 5, 60);
    EXPECT_EQ(fixture.recorder.descriptions.back(), volume(0.2f));

    GridSequencerSubdivisionSettingsRow& strip = fixture.openStrip();
    // Cleared after opening the strip, so only what the slider sends is checked.
    fixture.recorder.descriptions.clear();
    FormSlider* slider = strip.volumeSlider();
    // Slider positions are in thousandths (600 gives 0.6), so 300 is 0.3, below the 0.4 minimum,
    // and nothing is recorded.
    slider->setSliderPosition(300);
    EXPECT_TRUE(fixture.recorder.descriptions.empty());
    slider->setSliderPosition(600);
    EXPECT_EQ(fixture.recorder.descriptions, std::vector<std::string>{volume(0.6f)});
}

// Muting blocks both volume controls: the knob drag records nothing and the strip slider is
// disabled.
TEST(GridSequencerRowTest, MutedKnobIsHalfSeenAndDoesNotTurn)
{
    Fixture fixture;
    Subdivision muted = layer();
    muted.isMuted = true;
    fixture.set(muted);
    drag(fixture.row->knob(), 30, 5);
    EXPECT_TRUE(fixture.recorder.descriptions.empty());
    EXPECT_EQ(fixture.row->knobOpacity(), 0.5);
    GridSequencerSubdivisionSettingsRow& strip = fixture.openStrip();
    EXPECT_FALSE(strip.volumeSlider()->isEnabled());
}

// Toggling the strip is view state only: the mode, the block's visibility and the button's
// rotation flip while no action is dispatched.
TEST(GridSequencerRowTest, SettingsButtonOpensAndClosesTheStripSendingNothing)
{
    Fixture fixture;
    EXPECT_TRUE(fixture.row->settingsBlock()->isHidden());
    user::click(&fixture.row->settingsButton());
    EXPECT_EQ(fixture.row->viewMode(), GridSequencerRow::ViewMode::subdivisionSettings);
    EXPECT_FALSE(fixture.row->settingsBlock()->isHidden());
    EXPECT_EQ(fixture.row->settingsButton().rotation(), 180.0);
    user::click(&fixture.row->settingsButton());
    EXPECT_EQ(fixture.row->viewMode(), GridSequencerRow::ViewMode::sequencerRow);
    EXPECT_TRUE(fixture.row->settingsBlock()->isHidden());
    EXPECT_EQ(fixture.row->settingsButton().rotation(), 0.0);
    EXPECT_TRUE(fixture.recorder.descriptions.empty());
}

// Every editor animation running in the row jumps to its last frame.
void finishAnimations(QWidget* top)
{
    for (QVariantAnimation* animation : testing::runningAnimations(top))
        animation->setCurrentTime(animation->duration());
    user::runDeferredDeletions();
}

TEST(GridSequencerRowTest, TheToggleTurnsAndTheStripFadesInAndOut)
{
    Fixture fixture;
    fixture.row->show();
    grid::SymbolButton& toggle = fixture.row->settingsButton();
    struct Step {
        const char* name;
        double from;
        double to;
    };
    // The close step relies on the strip the open step left open, so the order of the two steps
    // matters.
    for (const Step& step : {Step{"open", 0.0, 180.0}, Step{"close", 180.0, 0.0}}) {
        SCOPED_TRACE(step.name);
        const bool opening = step.to == 180.0;
        user::click(&toggle);
        // The state is there at once; the turn and the fade are the look.
        EXPECT_EQ(toggle.rotation(), step.to);
        EXPECT_EQ(fixture.row->settingsBlock()->isHidden(), !opening);
        QVariantAnimation* turn = testing::runningAnimationOf(&toggle, &toggle);
        ASSERT_NE(turn, nullptr);
        EXPECT_EQ(turn->duration(), 250);
        // Opening fades the settings block itself; closing fades a child named
        // editorFadingPicture, because the block is already hidden by then.
        QWidget* fading = opening ? static_cast<QWidget*>(fixture.row->settingsBlock())
                                  : fixture.row->findChild<QWidget*>(QStringLiteral("editorFadingPicture"));
        ASSERT_NE(fading, nullptr);
        QVariantAnimation* fade = testing::runningAnimationOf(fading, fading);
        ASSERT_NE(fade, nullptr);

        // Both animations are rewound to their first frame so the start can be sampled.
        turn->setCurrentTime(0);
        fade->setCurrentTime(0);
        EXPECT_EQ(toggle.drawnRotation(), step.from);
        // Under 5 drawn pixels counts as invisible and over 200 as visible; opening goes from the
        // first to the second, closing the reverse.
        const int firstFrame = testing::drawnPixels(fixture.row.get(), fading);
        turn->setCurrentTime(turn->duration() / 2);
        EXPECT_GT(toggle.drawnRotation(), 0.0);
        EXPECT_LT(toggle.drawnRotation(), 180.0);
        turn->setCurrentTime(turn->duration());
        EXPECT_EQ(toggle.drawnRotation(), step.to);
        if (opening) {
            fade->setCurrentTime(fade->duration());
            EXPECT_LT(firstFrame, 5);
            EXPECT_GT(testing::drawnPixels(fixture.row.get(), fading), 200);
        } else {
            EXPECT_GT(firstFrame, 200);
            fade->setCurrentTime(fade->duration());
            EXPECT_LT(testing::drawnPixels(fixture.row.get(), fading), 5);
        }
        // Ends everything still running, so the next step starts with no animation left over.
        finishAnimations(fixture.row.get());
        EXPECT_TRUE(testing::runningAnimations(fixture.row.get()).isEmpty());
    }
    EXPECT_TRUE(fixture.recorder.descriptions.empty());
}

// Whatever the rebuild changes, a tile that comes or goes fades only when
// the control that dispatched is an animated one.
TEST(GridSequencerRowTest, TilesFadeOnlyUnderTheAnimatedControls)
{
    struct Case {
        const char* name;
        std::function<void(GridSequencerSubdivisionSettingsRow&)> act;
        bool fades;
    };
    const std::vector<Case> cases{
        {"probability", [](auto& strip) { strip.probabilitySlider()->setSliderPosition(500); }, false},
        {"muted", [](auto& strip) { user::click(strip.mutedSwitch()); }, true},
        {"sequenced", [](auto& strip) { user::click(strip.sequencedSwitch()); }, true},
        {"sequence length", [](auto& strip) { user::click(strip.lengthStepper()->incrementButton()); }, false},
        {"swing", [](auto& strip) { user::click(strip.swingSwitch()); }, true},
        {"type", [](auto& strip) { user::click(strip.typePicker()->segment(1)); }, true},
        {"more settings", [](auto& strip) { user::click(strip.moreSettingsButton()); }, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Fixture fixture;
        fixture.row->show();
        GridSequencerSubdivisionSettingsRow& strip = fixture.openStrip();
        // The strip's own opening fade is finished first, so only animations started by the action
        // are counted.
        finishAnimations(fixture.row.get());
        // The store's answer takes the sequence length tile away.
        fixture.recorder.rebuild = [&fixture] {
            fixture.stored.isSequenced = false;
            fixture.row->configure(fixture.stored, fixture.metronome, 0, true);
        };
        test.act(strip);
        // Every action sends exactly one description and the rebuild hides the sequence length
        // tile each time; the only difference between cases is whether a fade runs (muted,
        // sequenced, swing and type).
        EXPECT_EQ(fixture.recorder.descriptions.size(), 1u);
        EXPECT_TRUE(strip.tile(Kind::sequenceLength)->isHidden());
        EXPECT_EQ(!testing::runningAnimations(fixture.row.get()).isEmpty(), test.fades);
    }
}

TEST(GridSequencerRowTest, StepsShowOneMeasureOfTheLoopedRowOnly)
{
    Fixture fixture;
    const SequencerDisplaySettings& settings = fixture.row->sequencer().settings();
    EXPECT_FALSE(settings.showMeasures);
    EXPECT_FALSE(settings.showBeats);
    EXPECT_TRUE(settings.showLoopedSubdivisionRow);
    EXPECT_EQ(settings.widthMode.kind, SequencerDisplaySettings::WidthMode::Kind::measureWidth);
    // In measureWidth mode the width setting equals the steps' own widget width, and the height is
    // a fixed 100.
    EXPECT_EQ(settings.widthMode.width, fixture.row->sequencer().width());
    EXPECT_EQ(fixture.row->sequencer().height(), 100);
}

TEST(GridSequencerRowTest, EachTileSendsItsAction)
{
    Fixture fixture;
    GridSequencerSubdivisionSettingsRow& strip = fixture.openStrip();
    fixture.recorder.descriptions.clear();
    // Probability 37 shows as 370 on the thousandths scale; position 500 below is sent as 0.5.
    EXPECT_EQ(strip.probabilitySlider()->value(), 370);

    // The default rebuild reconfigures from the unchanged layer() after each click, so every
    // switch starts from layer(): muted off sends true, sequenced on sends false, swing sends
    // true.
    strip.probabilitySlider()->setSliderPosition(500);
    user::click(strip.mutedSwitch());
    user::click(strip.sequencedSwitch());
    user::click(strip.swingSwitch());
    user::click(strip.typePicker()->segment(1));
    user::click(strip.moreSettingsButton());
    const std::vector<std::string> expected{
        TactivoActions::sliderChanged(ControlType::probability("S"), 0.5f).description(),
        TactivoActions::switchChanged(ControlType::muted("S"), true).description(),
        TactivoActions::switchChanged(ControlType::sequencer("S"), false).description(),
        TactivoActions::switchChanged(ControlType::swings("S"), true).description(),
        TactivoActions::segmentedChanged(ControlType::useMIDI("S"), 1).description(),
        TactivoActions::linkPressed(ControlType::subdivisionInfo("S")).description(),
    };
    EXPECT_EQ(fixture.recorder.descriptions, expected);
    EXPECT_EQ(strip.sequencedSwitch()->accessibleName(), "Seqeuncer");
}

TEST(GridSequencerRowTest, TilesFollowTheSubdivisionAndTheVolumeSliderIsRenewedByMuting)
{
    Fixture fixture;
    GridSequencerSubdivisionSettingsRow& strip = fixture.openStrip();
    EXPECT_EQ(strip.shownTiles(), (std::vector<Kind>{Kind::sliders, Kind::muted, Kind::sequenced, Kind::sequenceLength,
                                                     Kind::swing, Kind::type, Kind::moreSettings}));
    for (Kind kind : strip.shownTiles())
        EXPECT_EQ(strip.tile(kind)->findChildren<QFrame*>("gridTileDivider").size(), 1u);

    Subdivision odd = layer();
    odd.isSequenced = false;
    // Unsequenced removes the sequence length tile, and numerator 3 removes swing, matching the
    // rules test's tile cases.
    odd.numerator = 3;
    // The row keeps its open strip while its subdivision is edited.
    fixture.set(odd);
    ASSERT_EQ(fixture.row->strip(), &strip);
    EXPECT_EQ(strip.shownTiles(),
              (std::vector<Kind>{Kind::sliders, Kind::muted, Kind::sequenced, Kind::type, Kind::moreSettings}));

    // A taller tile coming back makes the strip taller, so no caption is cut.
    const int shortStrip = fixture.row->stripScroller()->maximumHeight();
    fixture.set(layer());
    EXPECT_GE(fixture.row->stripScroller()->maximumHeight(), strip.sizeHint().height());
    EXPECT_GT(fixture.row->stripScroller()->maximumHeight(), shortStrip);
    // Back to the short subdivision before checking what muting does.
    fixture.set(odd);

    // The QPointer nulls itself when the old slider is deleted, which lets the test observe the
    // deletion.
    const QPointer<FormSlider> before = strip.volumeSlider();
    odd.isMuted = true;
    fixture.set(odd);
    EXPECT_NE(strip.volumeSlider(), before.data());
    // The replaced slider goes away only once deferred deletions run.
    user::runDeferredDeletions();
    EXPECT_TRUE(before.isNull());
}

TEST(GridSequencerRowTest, SequenceLengthStepperAtItsEnds)
{
    struct Case {
        std::int64_t length;
        bool canGoDown;
        bool canGoUp;
        std::int64_t downIndex;
        std::int64_t upIndex;
    };
    // An index is a value minus one in the list 1 to 200: for length 4, down sends 3 at index 2
    // and up sends 5 at index 4; -1 marks a direction that is never clicked.
    const std::vector<Case> cases{
        {1, false, true, -1, 1},
        {4, true, true, 2, 4},
        {100, true, false, 98, -1},
        // Stored longer than the stepper reaches: shown as stored, nothing sent until a click.
        {150, true, false, 148, -1},
    };
    for (const Case& c : cases) {
        Fixture fixture;
        Subdivision subdivision = layer();
        subdivision.sequenceLengthInSubdivisions = c.length;
        fixture.set(subdivision);
        GridSequencerSubdivisionSettingsRow& strip = fixture.openStrip();
        EXPECT_EQ(strip.lengthNumeral()->text().toStdString(), std::to_string(c.length));
        EXPECT_TRUE(fixture.recorder.descriptions.empty()) << c.length;
        EXPECT_EQ(strip.lengthStepper()->decrementButton()->isEnabled(), c.canGoDown) << c.length;
        EXPECT_EQ(strip.lengthStepper()->incrementButton()->isEnabled(), c.canGoUp) << c.length;
        // Expected description of the stepper's radio action: the full list of values 1 to 200
        // with the chosen index.
        const auto sent = [&](std::int64_t index) {
            std::vector<PickerValue> lengths;
            for (std::int64_t value = 1; value <= 200; ++value)
                lengths.emplace_back(value);
            return TactivoActions::radioChanged(ControlType::sequenceLength("S"), {lengths}, {index}).description();
        };
        std::vector<std::string> expected;
        // The rebuild restores the stored length after the down click, so the up click also starts
        // from c.length and sends length + 1, not length.
        if (c.canGoDown) {
            user::click(strip.lengthStepper()->decrementButton());
            expected.push_back(sent(c.downIndex));
        }
        if (c.canGoUp) {
            user::click(strip.lengthStepper()->incrementButton());
            expected.push_back(sent(c.upIndex));
        }
        EXPECT_EQ(fixture.recorder.descriptions, expected) << c.length;
    }
}

} // namespace
} // namespace tactivo
