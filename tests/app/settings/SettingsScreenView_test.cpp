/*
 * Tests the settings screen through a Harness. The Harness gives each test its own property-list
 * settings file, a cloud folder that can be switched on or off, and a settable usage time. It
 * wires the view's dispatch into a RecordingDispatch whose rebuild re-applies the page. Tests
 * check which rows show, what each reads from the settings, and whether a change dispatches an
 * action or writes a key directly. Most tests call apply() or process events after writing
 * settings, so the page has redrawn before widgets are read.
 */
#include "app/settings/SettingsScreenView.h"

#include "app/editors/FormControls.h"
#include "app/editors/PickerWithKeyboard.h"
#include "app/editors/SettingsScreenCellSwitch.h"
#include "app/screens/wheel/CircleScreenView.h"
#include "app/screens/wheel/WheelGeometry.h"
#include "app/settings/AppIconChoice.h"
#include "app/store/ControlType.h"
#include "app/store/EngineNotifications.h"
#include "app/store/TactivoActions.h"
#include "platform/foundation/ConsoleCapture.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/QtMainRunner.h"
#include "tests/app/editors/RecordingDispatch.h"
#include "tests/platform/ui/UserEvents.h"
#include "tests/support/MainQueueRunner.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace tactivo {
namespace {

namespace user = platform::user;
using platform::PropertyList;

// Actions are compared as description strings, because the recorder keeps descriptions rather than
// actions.
std::string described(const TactivoActions& action)
{
    return action.description();
}

// The page over a settings file of its own, dispatching into a recorder
// that redraws the page as the store would.
struct Harness {
    // cloudFolder decides whether the cloud service returns a folder. An icons store, when given,
    // adds the app icon section. Without one the page has no APP ICON section.
    explicit Harness(bool cloudFolder = true, std::shared_ptr<AlternateIconStore> icons = nullptr)
    {
        settings = std::make_shared<platform::UserDefaults>(std::filesystem::path(folder.path().toStdString()) /
                                                            "group.plist");
        SettingsScreenServices services;
        // The services are lambdas over the harness's own fields. A test can later change
        // cloudAvailable or timeToday, and the page sees the new value the next time it calls the
        // service.
        services.settings = [this] { return settings; };
        services.cloudDriveURL = [this]() -> std::optional<std::filesystem::path> {
            if (!cloudAvailable)
                return std::nullopt;
            return std::filesystem::path(folder.path().toStdString()) / "cloud";
        };
        services.timeToday = [this] { return timeToday; };
        services.icons = std::move(icons);
        cloudAvailable = cloudFolder;
        view = std::make_shared<SettingsScreenView>(nullptr, recorder.function(), nullptr, std::move(services));
        // Assigned only after view exists, since the lambda dereferences view.
        recorder.rebuild = [this] { view->apply(); };
        // The page sits in a navigation controller so its link rows have a stack to push onto. The
        // fixed size gives the form a stable layout.
        navigation = std::make_shared<platform::NavigationController>(view);
        navigation->view()->resize(420, 900);
    }

    SettingsScreenCellSwitch* cell(const QString& title) const
    {
        // Null when no row has this title or the row is not a switch cell.
        return dynamic_cast<SettingsScreenCellSwitch*>(view->row(title));
    }
    // By type and name; the form's classes have no meta-object of their own.
    template <typename Widget> Widget* find(const QString& name) const
    {
        // Several widgets may share an object name. The first one whose dynamic type matches is
        // returned.
        for (QWidget* widget : view->view()->findChildren<QWidget*>(name)) {
            if (auto* found = dynamic_cast<Widget*>(widget))
                return found;
        }
        return nullptr;
    }
    template <typename Widget> std::vector<Widget*> all() const
    {
        std::vector<Widget*> found;
        for (QWidget* widget : view->view()->findChildren<QWidget*>()) {
            if (auto* match = dynamic_cast<Widget*>(widget))
                found.push_back(match);
        }
        return found;
    }
    // Segmented controls are told apart by accessible name, since the page holds several of them.
    FormSegmentedControl* segments(const QString& accessibleName) const
    {
        for (auto* control : all<FormSegmentedControl>()) {
            if (control->accessibleName() == accessibleName)
                return control;
        }
        return nullptr;
    }

    QTemporaryDir folder;
    std::shared_ptr<platform::UserDefaults> settings;
    bool cloudAvailable = true;
    double timeToday = 0;
    testing::RecordingDispatch recorder;
    std::shared_ptr<SettingsScreenView> view;
    std::shared_ptr<platform::NavigationController> navigation;
};

TEST(SettingsScreenView, SwitchRowsReadTheirKeyAndDispatchTheirControlType)
{
    struct Case {
        const char* title;
        std::optional<QString> caption;
        const char* key;
        ControlType type;
    };
    // Each case gives the row title, its caption if any, the settings key it reads, and the
    // control type it dispatches. A nullopt caption means the caption label must be hidden.
    const std::vector<Case> cases{
        {"Disable auto-lock", QStringLiteral("Disabling auto-lock prevents the screen from darkening or turning off"),
         "keepScreenOn", ControlType::disableAutolock()},
        {"Play in background", std::nullopt, "playInBackground", ControlType::playInBackground()},
        {"Mix with other audio",
         QStringLiteral("Allow Tactivo to mix with other audio sources (note: lock screen playback controls will not "
                        "be available if this is enabled)"),
         "mixWithOthers", ControlType::mixWithOthers()},
        {"Haptic feedback", QStringLiteral("Use haptic feecback for control row"), "useHapticFeedback",
         ControlType::hapticFeedback()},
        {"Show downbeat", QStringLiteral("Show a slider/button for the downbeat on the main screen"), "showDownbeat",
         ControlType::showDownbeat()},
        {"Auto-add 'Every beat'",
         QStringLiteral("When on, a special 'Every beat' subdivision is automatically added when changing the time "
                        "signature to something including a denominator other than 4"),
         "insertEveryBeatOnTimeSignatureChange", ControlType::insertEveryBeat()},
        {"Visual beat indicator", QStringLiteral("When on, the visual beat on the main screen is shown"),
         "showVisualMetronome", ControlType::showVisualMetronome()},
        {"Animate subdivisions",
         QStringLiteral("When on, the subdivisions icons above the sliders on the main screen animate when a "
                        "subdivision is played"),
         "animateSubdivisions", ControlType::animateSubdivisions()},
        {"Show inspector tab", std::nullopt, "showInspectorTab", ControlType::inspectorShowTab()},
        {"Show peak lines", QStringLiteral("Show peak lines when metronome is stopped"), "inspectorShowPeakLines",
         ControlType::inspectorShowPeakLines()},
        {"Show wheel tab", std::nullopt, "showWheelTab", ControlType::wheelShowTab()},
        {"Show grid tab", std::nullopt, "showGridTab", ControlType::gridShowTab()},
    };
    Harness harness;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.title);
        // Cleared for each row so the expected list holds only this row's two actions.
        harness.recorder.descriptions.clear();
        // For each stored value the page is re-applied and then the switch is clicked. Clicking
        // from true dispatches false, and clicking from false dispatches true, which gives the
        // expected pair in that order.
        for (bool stored : {true, false}) {
            harness.settings->set(test.key, PropertyList(stored));
            harness.view->apply();
            SettingsScreenCellSwitch* cell = harness.cell(QString::fromUtf8(test.title));
            ASSERT_NE(cell, nullptr);
            EXPECT_EQ(cell->switchControl()->isChecked(), stored);
            EXPECT_EQ(cell->captionLabel()->isHidden(), !test.caption);
            if (test.caption) {
                EXPECT_EQ(cell->captionLabel()->text(), *test.caption);
            }
            user::click(cell->switchControl());
        }
        EXPECT_EQ(harness.recorder.descriptions,
                  (std::vector<std::string>{described(TactivoActions::switchChanged(test.type, false)),
                                            described(TactivoActions::switchChanged(test.type, true))}));
    }
}

TEST(SettingsScreenView, BoundRowsWriteTheirKeyWithoutAnAction)
{
    Harness harness;
    struct Case {
        const char* title;
        const char* key;
        bool defaultValue;
    };
    // These rows have no stored value yet, so each shows its default. A click writes the flipped
    // value straight to the key.
    for (const Case& test : {Case{"Round tempo to 10s on hold", "tempoHoldRoundToTens", true},
                             Case{"Show subdivision circles", "wheelShowSubdivisionCircles", true},
                             Case{"Show subdivision geometric shapes", "wheelShowSubdivisionShapes", false},
                             Case{"Highlight primary node", "wheelHighlightPrimaryNode", true}}) {
        SCOPED_TRACE(test.title);
        SettingsScreenCellSwitch* cell = harness.cell(QString::fromUtf8(test.title));
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->switchControl()->isChecked(), test.defaultValue);
        user::click(cell->switchControl());
        EXPECT_EQ(harness.settings->boolForKey(test.key), !test.defaultValue);
    }

    FormSegmentedControl* direction = harness.segments(QStringLiteral("Direction"));
    FormSegmentedControl* indicator = harness.segments(QStringLiteral("Type"));
    ASSERT_TRUE(direction && indicator);
    EXPECT_TRUE(indicator->segment(1)->isChecked()); // spokes by default
    user::click(direction->segment(1));
    user::click(indicator->segment(2));
    // The segment index is stored as the integer: clicking segments 1 and 2 stores 1 and 2.
    EXPECT_EQ(harness.settings->integerForKey("wheelCircleDirection"), 1);
    EXPECT_EQ(harness.settings->integerForKey("wheelBeatIndicatorMode"), 2);

    auto* slider = harness.find<QSlider>(QStringLiteral("peakFactorSlider"));
    ASSERT_NE(slider, nullptr);
    // The slider works in hundredths: 70 reads as a factor of 0.70, and one single step up stores
    // 0.71.
    EXPECT_EQ(slider->value(), 70);
    slider->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_DOUBLE_EQ(harness.settings->objectForKey("inspectorPeakAmplificationFactor")->tryDecode<double>().value(),
                     0.71);
    // None of these controls dispatch anything; they only write the settings.
    EXPECT_TRUE(harness.recorder.descriptions.empty());
}

// The screen angle (degrees, y down) of the brightest spoke from the dial's
// centre: the white clock arm (the beat marks are drawn half transparent).
double drawnArmAngle(CircleScreenView& view)
{
    // Renders the wheel into an offscreen image the size of the view.
    QImage image(view.size(), QImage::Format_ARGB32);
    view.render(&image);
    // The dial is the square fitted to the dial area, moved to where that area sits in the view.
    const QRectF square = dialSquare(view.dialArea().size()).translated(view.dialArea().topLeft());
    double best = 0;
    double brightest = -1;
    // Samples 720 directions in half-degree steps. For each, it sums lightness at points from 10%
    // to 45% of the square's width out from the centre, so the samples stay inside the dial's edge
    // at 50%.
    for (int step = 0; step < 720; ++step) {
        const double angle = step * 0.5;
        const double radians = angle * std::numbers::pi / 180;
        double sum = 0;
        for (int along = 10; along <= 45; ++along)
            sum += image
                       .pixelColor((square.center() +
                                    QPointF(std::cos(radians), std::sin(radians)) * square.width() * along / 100.0)
                                       .toPoint())
                       .lightness();
        // A strict comparison keeps the first of two equally bright angles.
        if (sum > brightest) {
            brightest = sum;
            best = angle;
        }
    }
    return best;
}

// Each direction's title is the way the wheel's arm then turns on screen,
// rendered at two times of a beat.
TEST(SettingsScreenView, TheDirectionTitlesSayWhichWayTheArmTurns)
{
    Harness harness;
    FormSegmentedControl* direction = harness.segments(QStringLiteral("Direction"));
    ASSERT_NE(direction, nullptr);
    // Each segment is found by its title rather than its index, so the test checks what the titles
    // claim.
    for (const auto& [title, clockwise] : {std::pair{"Clockwise", true}, std::pair{"Counterclockwise", false}}) {
        SCOPED_TRACE(title);
        QAbstractButton* segment = nullptr;
        for (int index = 0; index < direction->count(); ++index) {
            if (direction->segment(index)->text() == QString::fromUtf8(title))
                segment = direction->segment(index);
        }
        ASSERT_NE(segment, nullptr);
        user::click(segment);

        // Time is advanced by hand through clock, so the two renders are exactly 0.3 s apart.
        testing::MainQueueRunner clock;
        platform::NotificationCenter center;
        CircleScreenView wheel(center, harness.settings);
        wheel.resize(420, 560);
        AppState state;
        // At 120 BPM one beat lasts 0.5 s.
        state.appMetronomeState.metronome.setTempo(120);
        state.appMetronomeState.metronome.subdivisions.clear(); // no rings over the arm
        state.appMetronomeState.metronomeState.isPlaying = true;
        wheel.apply(state);
        MetronomeState firstBeat;
        firstBeat.curBeatInMeasure = 0;
        // Posting the first beat gives the arm a known starting point.
        EngineNotifications::postBeatChanged(center, firstBeat);
        clock->advance(0.1);
        const double before = drawnArmAngle(wheel);
        clock->advance(0.3);
        const double after = drawnArmAngle(wheel);
        // Screen angles grow clockwise with y pointing down.
        const double turn = std::remainder(after - before, 360.0);
        // 0.3 s of a 0.5 s beat is 0.6 of a beat. At 90 degrees per beat that is 54 degrees,
        // allowed within 2.
        EXPECT_NEAR(std::abs(turn), 0.3 / 0.5 * 90, 2) << before << " to " << after;
        EXPECT_EQ(turn > 0, clockwise) << before << " to " << after;
    }
}

TEST(SettingsScreenView, TheMIDILatencyStepperMovesBy50BetweenItsLimits)
{
    Harness harness;
    // Input type 2 is the one that shows the MIDI rows, as the input-type test shows, so the
    // stepper exists.
    harness.settings->set("inspectorInputType", PropertyList(std::int64_t(2)));
    struct Case {
        std::int64_t stored;
        bool up;
        std::int64_t expected;
        const char* shown;
    };
    // Steps are 50 within -2000..5000: -150 goes up to -100, -1950 down to -2000, and 4950 up to
    // 5000. At -2000 going down and at 5000 going up, the value must stay where it is.
    for (const Case& test :
         {Case{-150, true, -100, "-150"}, Case{-2000, false, -2000, "-2000"}, Case{-1950, false, -2000, "-1950"},
          Case{5000, true, 5000, "5000"}, Case{4950, true, 5000, "4950"}}) {
        SCOPED_TRACE(test.stored);
        harness.settings->set("inspectorMidiLatencyCompensation", PropertyList(test.stored));
        // Updates queued by the write run before the page is re-applied.
        QApplication::processEvents();
        harness.view->apply();
        auto* stepper = harness.find<FormStepper>(QStringLiteral("midiLatencyStepper"));
        ASSERT_NE(stepper, nullptr);
        EXPECT_EQ(stepper->valueLabel()->text(), test.shown);
        QToolButton* button = test.up ? stepper->incrementButton() : stepper->decrementButton();
        // A disabled button is not clicked, so the limit cases check that the stored value is left
        // untouched.
        if (button->isEnabled())
            user::click(button);
        EXPECT_EQ(harness.settings->integerForKey("inspectorMidiLatencyCompensation"), test.expected);
    }
    EXPECT_TRUE(harness.recorder.descriptions.empty());
}

TEST(SettingsScreenView, ICloudSyncMigratesBeforeItSwitchesTheStore)
{
    Harness harness;
    SettingsScreenCellSwitch* cell = harness.cell(QStringLiteral("iCloud sync"));
    ASSERT_NE(cell, nullptr);
    // With a cloud folder available, the caption is the base sentence with a trailing space and
    // nothing after it.
    EXPECT_EQ(cell->captionLabel()->text(), "Use iCloud to store metronomes, playlists, and samples. ");
    EXPECT_TRUE(cell->switchControl()->isEnabled());

    platform::ConsoleCapture console;
    // Turning sync on dispatches the migration to the cloud before setUseCloud(true). The test
    // then writes useCloud itself and re-applies the page. The next click therefore turns sync off
    // and migrates to local first.
    user::click(cell->switchControl());
    harness.settings->set("useCloud", PropertyList(true));
    harness.view->apply();
    user::click(cell->switchControl());
    EXPECT_EQ(harness.recorder.descriptions,
              (std::vector<std::string>{described(TactivoActions::migrateSavedFilesToCloud()),
                                        described(TactivoActions::setUseCloud(true)),
                                        described(TactivoActions::migrateSavedFilesToLocal()),
                                        described(TactivoActions::setUseCloud(false))}));
    EXPECT_EQ(console.lines(), (std::vector<std::string>{".migrateSavedFilesToCloud", ".migrateSavedFilesToLocal"}));
}

TEST(SettingsScreenView, ICloudSyncFollowsTheCloudFolderAsItIsNow)
{
    // With no cloud folder, the caption adds setup instructions and a click dispatches nothing.
    Harness harness(false);
    SettingsScreenCellSwitch* cell = harness.cell(QStringLiteral("iCloud sync"));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->captionLabel()->text(),
              "Use iCloud to store metronomes, playlists, and samples. To enable this feature, please make sure that "
              "you have iCloud Drive on your device configured and Tactivo has permission to access the drive.");
    user::click(cell->switchControl());
    EXPECT_TRUE(harness.recorder.descriptions.empty());

    // Configured after the page was made: the next redraw offers it.
    harness.cloudAvailable = true;
    // The folder is asked for again on apply(), so the switch now works. The click dispatches two
    // actions: the migration and the store change.
    harness.view->apply();
    EXPECT_EQ(cell->captionLabel()->text(), "Use iCloud to store metronomes, playlists, and samples. ");
    user::click(cell->switchControl());
    EXPECT_EQ(harness.recorder.descriptions.size(), 2u);
}

TEST(SettingsScreenView, TheUsageFooterShowsFromHalfAMinute)
{
    struct Case {
        double seconds;
        const char* footer;
    };
    Harness harness;
    QLabel* footer = harness.view->usageFooterLabel();
    ASSERT_NE(footer, nullptr);
    EXPECT_EQ(harness.view->todayUsage(), -1.0);
    // Below 30 s the footer is empty and hidden. At 30 s it shows 0m. 3900 s is 1 h and 5 min.
    for (const Case& test : {Case{29, ""}, Case{30, "0m today"}, Case{3900, "1h 5m today"}}) {
        SCOPED_TRACE(test.seconds);
        harness.timeToday = test.seconds;
        // appear() reads timeToday again, so the footer follows each new value.
        harness.view->appear();
        EXPECT_EQ(footer->text(), test.footer);
        EXPECT_EQ(footer->isHidden(), QString(test.footer).isEmpty());
    }
}

TEST(SettingsScreenView, TheInputTypeStopsTheMetronomeAndSwapsTheRows)
{
    Harness harness;
    harness.settings->set("inspectorInputType", PropertyList(std::int64_t(1)));
    harness.view->apply();
    // A row counts as visible only if neither it nor its parent section is hidden.
    auto visible = [&](const char* title) {
        QWidget* row = harness.view->row(QString::fromUtf8(title));
        return row && row->parentWidget() && !row->parentWidget()->isHidden() && !row->isHidden();
    };
    EXPECT_TRUE(visible("Latency calibration"));
    EXPECT_FALSE(visible("MIDI channel"));
    EXPECT_FALSE(visible("MIDI latency (frames)"));

    FormSegmentedControl* input = harness.segments(QStringLiteral("Input type"));
    ASSERT_NE(input, nullptr);
    // Segment 1 maps to input type 2. The click stops the metronome first, then sends the
    // segmented change with value 2.
    user::click(input->segment(1));
    EXPECT_EQ(
        harness.recorder.descriptions,
        (std::vector<std::string>{described(TactivoActions::sendMetronomeStopCommand()),
                                  described(TactivoActions::segmentedChanged(ControlType::inspectorInputType(), 2))}));

    // The middleware stores it; the page follows the key without a dispatch.
    harness.recorder.descriptions.clear();
    harness.settings->set("inspectorInputType", PropertyList(std::int64_t(2)));
    QApplication::processEvents();
    EXPECT_FALSE(visible("Latency calibration"));
    EXPECT_TRUE(visible("MIDI channel"));
    EXPECT_TRUE(visible("MIDI latency (frames)"));
    EXPECT_TRUE(harness.recorder.descriptions.empty());

    harness.settings->set("inspectorInputType", PropertyList(std::int64_t(1)));
    QApplication::processEvents();
    EXPECT_TRUE(visible("Latency calibration"));
    EXPECT_FALSE(visible("MIDI channel"));
}

TEST(SettingsScreenView, TheMIDIChannelRowNamesTheStoredChannel)
{
    Harness harness;
    harness.settings->set("inspectorInputType", PropertyList(std::int64_t(2)));
    struct Case {
        std::int64_t stored;
        const char* shown;
    };
    // Channels are stored counting from 0 and shown counting from 1. -1, and any value outside
    // 0..15, shows All.
    for (const Case& test : {Case{-1, "All"}, Case{0, "1"}, Case{15, "16"}, Case{16, "All"}, Case{-7, "All"}}) {
        SCOPED_TRACE(test.stored);
        harness.settings->set("inspectorMidiChannel", PropertyList(test.stored));
        harness.view->apply();
        auto* picker = harness.find<PickerWithKeyboard>(QStringLiteral("MIDI channel"));
        ASSERT_NE(picker, nullptr);
        EXPECT_EQ(picker->titleLabel()->text(), "MIDI channel");
        EXPECT_EQ(picker->valueLabel()->text(), test.shown);
    }

    auto* picker = harness.find<PickerWithKeyboard>(QStringLiteral("MIDI channel"));
    platform::ConsoleCapture console;
    picker->open();
    ASSERT_NE(picker->popup(), nullptr);
    // Selecting row 16 and pressing Done dispatches a stop command, then channel value 15, one
    // less than the row. The console line prints the same 15.
    picker->popup()->columns().at(0)->selectRow(16);
    user::click(picker->popup()->doneButton());
    EXPECT_EQ(harness.recorder.descriptions,
              (std::vector<std::string>{
                  described(TactivoActions::sendMetronomeStopCommand()),
                  described(TactivoActions::segmentedChanged(ControlType::inspectorMidiChannel(), 15))}));
    EXPECT_EQ(console.lines(), std::vector<std::string>{"Listen on MIDI Channel: 15"});
}

TEST(SettingsScreenView, SlidersAndLinksDispatchTheirActions)
{
    Harness harness;
    FormSegmentedControl* sliders = nullptr;
    for (auto* control : harness.all<FormSegmentedControl>()) {
        // The slider-mode control is the two-segment one whose first segment is Probability.
        if (control->count() == 2 && control->segment(0)->text() == "Probability")
            sliders = control;
    }
    ASSERT_NE(sliders, nullptr);
    // slidersDoVolume set to true selects segment 1, so clicking segment 0 dispatches sliderMode
    // 0.
    harness.settings->set("slidersDoVolume", PropertyList(true));
    harness.view->apply();
    EXPECT_TRUE(sliders->segment(1)->isChecked());
    user::click(sliders->segment(0));
    // Help and Walkthrough dispatch linkPressed and the three exports dispatch buttonPressed, in
    // click order.
    for (const char* title : {"Help", "Walkthrough", "Export metronomes", "Export audio", "Export MIDI"})
        user::click(harness.find<QPushButton>(QString::fromUtf8(title)));
    EXPECT_EQ(harness.recorder.descriptions,
              (std::vector<std::string>{described(TactivoActions::segmentedChanged(ControlType::sliderMode(), 0)),
                                        described(TactivoActions::linkPressed(ControlType::help())),
                                        described(TactivoActions::linkPressed(ControlType::walkthrough())),
                                        described(TactivoActions::buttonPressed(ControlType::exportAll())),
                                        described(TactivoActions::buttonPressed(ControlType::exportAudio())),
                                        described(TactivoActions::buttonPressed(ControlType::exportMIDI()))}));
}

TEST(SettingsScreenView, LinksPushTheirPagesOnTheSettingsStack)
{
    Harness harness;
    // Each link pushes one page over the settings page, making a stack of 2. It is popped before
    // the next link, so every check starts from the root.
    for (const char* title : {"About", "Ableton Link", "Latency calibration"}) {
        SCOPED_TRACE(title);
        user::click(harness.find<QPushButton>(QString::fromUtf8(title)));
        QApplication::processEvents();
        EXPECT_EQ(harness.navigation->viewControllers().size(), 2u);
        EXPECT_NE(harness.view->lastPushed(), nullptr);
        harness.navigation->popViewController(false);
    }
    EXPECT_TRUE(harness.recorder.descriptions.empty());
}

TEST(SettingsScreenView, SectionsComeInOrderWithoutAnAppIconForThePlugIn)
{
    Harness harness;
    QStringList headers;
    for (FormSection* section : harness.view->sections())
        headers << section->headerLabel()->text();
    // The kit shows headers in capitals.
    EXPECT_EQ(headers, (QStringList{"", "", "ICLOUD", "DEVICE SETTINGS", "", "", "METRONOME SCREEN", "", "INSPECTOR",
                                    "CIRCLE VIEW", "GRID VIEW", "EXPORT"}));
}

TEST(SettingsScreenView, TheProgramsPageEndsWithTheAppIconChoice)
{
    QTemporaryDir folder;
    // A file-backed store in its own folder, so the section's choice can be checked by reading the
    // store back.
    auto icons = std::make_shared<FileAlternateIconStore>(std::filesystem::path(folder.path().toStdString()) / "icon");
    Harness harness(true, icons);
    const std::vector<FormSection*> sections = harness.view->sections();
    ASSERT_FALSE(sections.empty());
    EXPECT_EQ(sections.back()->headerLabel()->text(), "APP ICON");
    auto* choice = harness.find<AppIconSection>(QStringLiteral("appIconSection"));
    ASSERT_NE(choice, nullptr);
    EXPECT_TRUE(choice->picker()->segment(0)->isChecked());
    user::click(choice->picker()->segment(1));
    EXPECT_EQ(icons->alternateIconName(), std::optional<std::string>("HD-Icon"));
    EXPECT_TRUE(harness.recorder.descriptions.empty());
}

TEST(SettingsScreenView, AWriteFromAnotherProcessReachesThePageWithinASecond)
{
    // The store's watcher hands the other program's values to the main queue.
    const auto runner = std::make_shared<platform::QtMainRunner>();
    // Installed before the harness is built and cleared at the end, so later tests start without
    // this runner.
    platform::DispatchQueue::setMainRunner(runner);
    Harness harness;
    SettingsScreenCellSwitch* cell = harness.cell(QStringLiteral("Show grid tab"));
    ASSERT_NE(cell, nullptr);
    ASSERT_FALSE(cell->switchControl()->isChecked());
    {
        // A second UserDefaults over the same file plays the other process. synchronize() must
        // succeed, so the value is on disk before the wait begins.
        platform::UserDefaults other(harness.settings->file());
        other.set("showGridTab", PropertyList(true));
        ASSERT_TRUE(other.synchronize());
    }
    QElapsedTimer clock;
    clock.start();
    // Polls in slices of up to 20 ms for at most one second, until the switch turns on.
    while (!cell->switchControl()->isChecked() && clock.elapsed() < 1000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(cell->switchControl()->isChecked());
    EXPECT_TRUE(harness.recorder.descriptions.empty());
    platform::DispatchQueue::setMainRunner(nullptr);
}

} // namespace
} // namespace tactivo
