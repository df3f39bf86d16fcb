/*
 * Tests the subdivision settings form and its navigation wrapper against a fake subdivision
 * manager. The fixture builds the form over an observed manager and records every dispatched
 * action. It can also answer a dispatch as the store would, by replacing the manager's metronome
 * and re-applying the form. The tests cover which rows the subdivision's flags show and enable,
 * the step strip's width, the pickers' value texts, the remove confirmation, and the identifiers
 * sent once the subdivision is gone. They also cover rebuilds that must not dispatch, row fades,
 * and when a re-apply leaves the form untouched.
 */
#include "app/editors/SubdivisionSettingsScreenView.h"

#include "app/editors/FormControls.h"
#include "app/editors/NavigationHeader.h"
#include "app/editors/ObservedSubdivisionManager.h"
#include "app/editors/PickerWithKeyboard.h"
#include "app/editors/SubdivisionSettingsNavigationWrapper.h"
#include "app/store/TactivoActions.h"
#include "app/store/TactivoStore.h"
#include "tests/app/editors/EditorAnimationProbe.h"
#include "tests/support/FakeSubdivisionManager.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tactivo {
namespace {

using ShownRow = SubdivisionSettingsScreenView::ShownRow;

// "A|B~|C": rows A, B and C, B's control disabled.
std::vector<ShownRow> rows(const QString& list)
{
    std::vector<ShownRow> result;
    for (QString title : list.split('|')) {
        const bool disabled = title.endsWith('~');
        if (disabled)
            title.chop(1);
        result.push_back(ShownRow{title, !disabled});
    }
    return result;
}

// Turns rows back into the same notation, with a | after each row, so a mismatch shows as one
// readable string.
std::string text(const std::vector<ShownRow>& shown)
{
    std::string result;
    for (const auto& row : shown)
        result += row.title.toStdString() + (row.enabled ? "" : "~") + "|";
    return result;
}

// A 2/1 subdivision with a sequence of 8 steps, the base that every case edits.
Subdivision plain(std::string subdivisionID = "S")
{
    Subdivision subdivision;
    subdivision.subdivisionID = std::move(subdivisionID);
    subdivision.numerator = 2;
    subdivision.denominator = 1;
    subdivision.sequenceLengthInSubdivisions = 8;
    return subdivision;
}

Metronome metronomeWith(std::vector<Subdivision> subdivisions)
{
    Metronome metronome;
    metronome.subdivisions = std::move(subdivisions);
    return metronome;
}

// The form over a fake manager, with every dispatched action kept.
struct SettingsScreenFixture {
    std::shared_ptr<testing::FakeSubdivisionManager> manager;
    std::shared_ptr<ObservedSubdivisionManager> observed;
    std::vector<TactivoActions> actions;
    std::function<void(const TactivoActions&)> onDispatch;
    std::unique_ptr<SubdivisionSettingsScreenView> screen;

    // observed is built from manager->source(), which works only because manager is declared, and
    // so initialised, first.
    explicit SettingsScreenFixture(const Subdivision& subdivision, std::string subdivisionID = "S")
        : manager(testing::FakeSubdivisionManager::make(metronomeWith({subdivision}))),
          observed(std::make_shared<ObservedSubdivisionManager>(manager->source()))
    {
        // onDispatch runs after the action is recorded, so a test's answer can already see that
        // action in actions.
        screen = std::make_unique<SubdivisionSettingsScreenView>(observed, std::move(subdivisionID),
                                                                 [this](const TactivoActions& action) {
                                                                     actions.push_back(action);
                                                                     if (onDispatch)
                                                                         onDispatch(action);
                                                                 });
        // The first apply, with an empty list, builds the rows before any test reads them.
        screen->apply({});
    }

    std::vector<std::string> descriptions() const
    {
        std::vector<std::string> result;
        for (const auto& action : actions)
            result.push_back(action.description());
        return result;
    }
};

TEST(SubdivisionSettingsScreen, RowsFollowTheSubdivisionsFlagsInTheFormsOrder)
{
    struct Case {
        std::string name;
        std::function<void(Subdivision&)> edit;
        QString expected;
    };
    const QString common = "Mute|Volume variation|Volume|Subdivision Type|Sound";
    // A downbeat loses probability, sequencing, timing rows and removal, and every beat adds its
    // notice and loses sequencing and timing. MIDI swaps Sound for destination, channel and
    // program and shows the strip and length, with MIDI sequencer disabled. Muting disables the
    // volume rows, and variation replaces Volume with max, min and %. An odd numerator disables
    // Swing, swinging adds amount and match, a non-zero offset adds its type, and a colour adds
    // Clear color.
    const std::vector<Case> cases{
        {"downbeat",
         [](Subdivision& s) {
             s.subdivisionID = "downbeat";
             s.isDownbeat = true;
         },
         common + "|Display color"},
        {"every beat", [](Subdivision& s) { s.isEveryBeat = true; },
         "Every beat notice|Probability|" + common + "|Display color|Remove subdivision"},
        {"plain", [](Subdivision&) {},
         "Probability|" + common + "|Sequenced|Subdivision duration|Offset|Swing|Display color|Remove subdivision"},
        {"sequenced", [](Subdivision& s) { s.isSequenced = true; },
         "Probability|" + common +
             "|Sequenced|Step strip|Sequence length|Subdivision duration|Offset|Swing|Display color|"
             "Remove subdivision"},
        {"MIDI", [](Subdivision& s) { s.midiProperties.useMIDI = true; },
         "Probability|Mute|Volume variation|Volume|Subdivision Type|MIDI destination|MIDI channel|MIDI program|"
         "MIDI sequencer~|Step strip|Sequence length|Subdivision duration|Offset|Swing|Display color|"
         "Remove subdivision"},
        {"muted", [](Subdivision& s) { s.isMuted = true; },
         "Probability|Mute|Volume variation~|Volume~|Subdivision Type|Sound|Sequenced|Subdivision duration|Offset|"
         "Swing|Display color|Remove subdivision"},
        {"volume variation", [](Subdivision& s) { s.volumeVariation = true; },
         "Probability|Mute|Volume variation|Max volume|Min volume|% variation|Subdivision Type|Sound|Sequenced|"
         "Subdivision duration|Offset|Swing|Display color|Remove subdivision"},
        {"muted with volume variation",
         [](Subdivision& s) {
             s.volumeVariation = true;
             s.isMuted = true;
         },
         "Probability|Mute|Volume variation~|Max volume~|Min volume~|% variation~|Subdivision Type|Sound|Sequenced|"
         "Subdivision duration|Offset|Swing|Display color|Remove subdivision"},
        {"odd numerator", [](Subdivision& s) { s.numerator = 3; },
         "Probability|" + common + "|Sequenced|Subdivision duration|Offset|Swing~|Display color|Remove subdivision"},
        {"odd numerator that swings",
         [](Subdivision& s) {
             s.numerator = 3;
             s.swings = true;
         },
         "Probability|" + common +
             "|Sequenced|Subdivision duration|Offset|Swing~|Swing amount|Match swing amount|Display color|"
             "Remove subdivision"},
        {"even numerator that swings", [](Subdivision& s) { s.swings = true; },
         "Probability|" + common +
             "|Sequenced|Subdivision duration|Offset|Swing|Swing amount|Match swing amount|Display color|"
             "Remove subdivision"},
        {"offset",
         [](Subdivision& s) {
             s.offsetIncrement = 2;
             s.offsetNumerator = 1;
             s.offsetDenominator = 2;
         },
         "Probability|" + common +
             "|Sequenced|Subdivision duration|Offset|Offset type|Swing|Display color|Remove subdivision"},
        {"colour", [](Subdivision& s) { s.color = 0xFF336699; },
         "Probability|" + common +
             "|Sequenced|Subdivision duration|Offset|Swing|Display color|Clear color|Remove subdivision"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        Subdivision subdivision = plain();
        testCase.edit(subdivision);
        // The same form follows the change, as it does while open.
        SettingsScreenFixture fixture(plain(subdivision.subdivisionID), subdivision.subdivisionID);
        // The form is built from the plain subdivision and only then sees the edited one, so rows
        // must come and go on apply, not only at construction.
        fixture.manager->setMetronome(metronomeWith({subdivision}));
        fixture.screen->apply({});
        EXPECT_EQ(text(fixture.screen->shownRows()), text(rows(testCase.expected)));
        // Rebuilding the rows dispatches nothing, even where a control's value changes.
        EXPECT_TRUE(fixture.actions.empty());
    }
    // The identifier downbeat gets its own title; S gets the generic one.
    EXPECT_EQ(SubdivisionSettingsNavigationWrapper::title("downbeat"), "Downbeat settings");
    EXPECT_EQ(SubdivisionSettingsNavigationWrapper::title("S"), "Subdivision settings");
}

TEST(SubdivisionSettingsScreen, StripWidthCoversTheWholeBarsTheSequenceAndOffsetReach)
{
    struct Case {
        std::int64_t numerator, denominator, length, offsetIncrement, offsetNumerator, offsetDenominator;
        float measure;
        double width;
    };
    // Widths cover whole bars. 8 steps of a 2/1 subdivision fill exactly one 4-beat bar and give
    // 480, while 9 steps spill into a second bar and double that to 960.
    const std::vector<Case> cases{
        {2, 1, 8, 0, 1, 1, 4.0f, 480.0},
        {2, 1, 9, 0, 1, 1, 4.0f, 960.0},
        {2, 1, 8, 1, 1, 1, 4.0f, 960.0}, // a beat of offset pushes the last step into bar 2
        {3, 2, 3, 0, 1, 1, 3.0f, 270.0}, // S = 2, one bar of 4.5 steps
        // Zeros from a stored file give an empty strip, never a NaN.
        {0, 1, 8, 0, 1, 1, 4.0f, 0.0},
        {2, 0, 8, 0, 1, 1, 4.0f, 0.0},
        {2, 1, 8, 0, 1, 1, 0.0f, 0.0},
        {2, 1, -8, 0, 1, 1, 4.0f, 0.0},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(::testing::Message() << testCase.numerator << "/" << testCase.denominator << " x"
                                          << testCase.length << " in " << testCase.measure);
        Subdivision subdivision = plain();
        subdivision.numerator = testCase.numerator;
        subdivision.denominator = testCase.denominator;
        subdivision.sequenceLengthInSubdivisions = testCase.length;
        subdivision.offsetIncrement = testCase.offsetIncrement;
        subdivision.offsetNumerator = testCase.offsetNumerator;
        subdivision.offsetDenominator = testCase.offsetDenominator;
        EXPECT_EQ(SubdivisionSettingsScreenView::stripWidth(subdivision, testCase.measure), testCase.width);
    }
    // An increment of 2 with the fraction 1/2 gives an offset of 4.0 beats.
    EXPECT_EQ(SubdivisionSettingsScreenView::offsetInBeats([] {
                  Subdivision s;
                  s.offsetIncrement = 2, s.offsetNumerator = 1, s.offsetDenominator = 2;
                  return s;
              }()),
              4.0);

    // A stored numerator of 0 on a sequenced subdivision still builds the strip, with width 0 and
    // height 200.
    Subdivision stored = plain();
    stored.numerator = 0;
    stored.isSequenced = true;
    SettingsScreenFixture fixture(stored);
    EXPECT_EQ(fixture.screen->stripWidget()->width(), 0);
    EXPECT_EQ(fixture.screen->stripWidget()->height(), 200);
}

TEST(SubdivisionSettingsScreen, ValueTextsOfProgramChannelOffsetAndDuration)
{
    // Program -1 means none, and 0 through 127 show the number with its General MIDI name.
    EXPECT_EQ(SubdivisionSettingsScreenView::programText(-1), "None");
    EXPECT_EQ(SubdivisionSettingsScreenView::programText(0), "0: Acoustic Grand Piano");
    EXPECT_EQ(SubdivisionSettingsScreenView::programText(127), "127: Gunshot");
    // Beyond the list: the number, never an entry past its end.
    EXPECT_EQ(SubdivisionSettingsScreenView::programText(128), "128");
    EXPECT_EQ(SubdivisionSettingsScreenView::programText(-2), "-2");
    // Offsets of zero and below both show (none).
    EXPECT_EQ(SubdivisionSettingsScreenView::offsetText(0), "(none)");
    EXPECT_EQ(SubdivisionSettingsScreenView::offsetText(-3), "(none)");
    EXPECT_EQ(SubdivisionSettingsScreenView::offsetText(2), "2");

    Subdivision subdivision = plain();
    subdivision.midiProperties.useMIDI = true;
    subdivision.midiProperties.midiChannel = 9;
    subdivision.midiProperties.programNumber = 300;
    subdivision.numerator = 3;
    subdivision.denominator = 2;
    SettingsScreenFixture fixture(subdivision);
    const auto value = [&](const char* title) {
        return static_cast<PickerWithKeyboard*>(fixture.screen->control(title))->valueLabel()->text();
    };
    // Channel 9 shows one-based as 10. Program 300 lies outside the list and shows only its
    // number, and the duration shows numerator/denominator.
    EXPECT_EQ(value("MIDI channel"), "10");
    EXPECT_EQ(value("MIDI program"), "300");
    EXPECT_EQ(value("Subdivision duration"), "3/2");
    EXPECT_EQ(value("Offset"), "(none)");
}

TEST(SubdivisionSettingsScreen, RemovalAsksFirstAndItsConfirmationNeverTouchesTheForm)
{
    SettingsScreenFixture fixture(plain());
    // Pressing remove only asks first: it sends one route action carrying a confirmation alert,
    // and nothing is removed yet.
    fixture.screen->pressRemove();
    ASSERT_EQ(fixture.actions.size(), 1u);
    const auto* route = fixture.actions[0].as<TactivoActions::Route>();
    ASSERT_NE(route, nullptr);
    const auto* alert = route->type.as<RouteTypes::ShowConfirmationAlert>();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title, "Remove subdivision?");
    EXPECT_EQ(alert->message, "Are you sure you want to remove this subdivision?");
    EXPECT_EQ(alert->buttonTitle, "Remove");
    const auto confirm = alert->completionBlock;
    const auto cancel = alert->cancelBlock;

    // Cancelling adds no action.
    cancel(AlertAction{"Cancel", AlertAction::Style::cancel});
    EXPECT_EQ(fixture.actions.size(), 1u);

    // The router closes the form during the first dispatch.
    fixture.onDispatch = [&fixture](const TactivoActions& action) {
        if (action.kind() == TactivoActions::Kind::buttonPressed)
            fixture.screen.reset();
    };
    confirm(AlertAction{"Remove", AlertAction::Style::defaultStyle});
    EXPECT_EQ(fixture.screen, nullptr);
    const auto descriptions = fixture.descriptions();
    // Three actions in all: the alert's route, then the remove press, then the dismiss, which
    // still goes out after the form is gone.
    ASSERT_EQ(descriptions.size(), 3u);
    EXPECT_EQ(descriptions[1], "buttonPressed(type: removeButton(subdivisionID: \"S\"))");
    EXPECT_EQ(descriptions[2], "route(type: dismiss)");
}

TEST(SubdivisionSettingsScreen, ASubdivisionGoneWhileOpenSendsNewIdentifiersExceptForMatchSwingAndRemoval)
{
    Subdivision subdivision = plain();
    subdivision.swings = true;
    SettingsScreenFixture fixture(subdivision);
    // The form's subdivision S is replaced by another, so the form's look-ups fall back to a
    // default subdivision.
    fixture.manager->setMetronome(metronomeWith({plain("other")}));
    fixture.screen->apply({});
    // The default subdivision's sections, its sound unknown.
    EXPECT_EQ(static_cast<PickerWithKeyboard*>(fixture.screen->control("Sound"))->valueLabel()->text(), "(unknown)");

    // Setting the same value twice still dispatches twice.
    fixture.screen->bindings().probabilityBinding().set(0.5f);
    fixture.screen->bindings().probabilityBinding().set(0.5f);
    fixture.screen->pressClearColor();
    // Match swing and removal keep the form's own identifier S, unlike the probability and
    // clear-colour actions before them.
    fixture.screen->pressMatchSwing();
    fixture.screen->pressRemove();
    ASSERT_EQ(fixture.actions.size(), 5u);
    std::vector<std::string> identifiers;
    // The first four actions are slider changes or button presses; the fifth is the removal alert,
    // which is read separately below.
    for (int index = 0; index < 4; ++index) {
        const auto& action = fixture.actions[static_cast<std::size_t>(index)];
        const ControlType* type = nullptr;
        if (const auto* slider = action.as<TactivoActions::SliderChanged>())
            type = &slider->type;
        if (const auto* button = action.as<TactivoActions::ButtonPressed>())
            type = &button->type;
        ASSERT_NE(type, nullptr);
        identifiers.push_back(*type->subdivisionID());
    }
    EXPECT_NE(identifiers[0], "S");
    EXPECT_NE(identifiers[0], "other");
    EXPECT_NE(identifiers[0], identifiers[1]); // each look-up is a fresh default
    EXPECT_NE(identifiers[2], "S");
    EXPECT_EQ(identifiers[3], "S");
    const auto confirm =
        fixture.actions[4].as<TactivoActions::Route>()->type.as<RouteTypes::ShowConfirmationAlert>()->completionBlock;
    // Confirming appends the removal as the sixth action, still naming S.
    confirm(AlertAction{});
    EXPECT_EQ(fixture.actions[5].description(), "buttonPressed(type: removeButton(subdivisionID: \"S\"))");
}

TEST(SubdivisionSettingsScreen, AUserChangeDispatchesOnceAndTheRebuildUnderItDispatchesNothing)
{
    SettingsScreenFixture fixture(plain());
    // The store's answer: the middleware's change, then every view re-applied.
    fixture.onDispatch = [&fixture](const TactivoActions& action) {
        if (const auto* change = action.as<TactivoActions::SwitchChanged>()) {
            Subdivision changed = fixture.screen->subdivision();
            changed.isSequenced = change->value;
            fixture.manager->setMetronome(metronomeWith({changed}));
            fixture.screen->apply({});
        }
    };
    auto* sequenced = static_cast<FormSwitch*>(fixture.screen->control("Sequenced"));
    // The click dispatches, the answer rebuilds the form inside that dispatch, and the rebuilt
    // switch must not dispatch a second change.
    sequenced->click();
    EXPECT_EQ(fixture.descriptions(),
              std::vector<std::string>{"switchChanged(type: sequencer(subdivisionID: \"S\"), value: true)"});
    // After the rebuild the switch stays checked and the step strip, which shows only for a
    // sequenced subdivision, is visible.
    EXPECT_TRUE(sequenced->isChecked());
    EXPECT_FALSE(fixture.screen->control("Step strip")->isHidden());
}

// A switch or the type brings rows in and takes rows out at once; the rows
// that come fade in and those that go fade out over the quarter second. A
// change from elsewhere shows without a fade.
TEST(SubdivisionSettingsScreen, SwitchesAndTheTypeFadeTheRowsTheyShowOrHide)
{
    struct Case {
        std::string name;
        std::function<void(SubdivisionSettingsScreenView&)> act;
        std::function<void(Subdivision&)> change;
        QString appears;
        QString goes;
        bool fades;
    };
    // Each case names a row that must appear and one that must go. The last case has no act and
    // changes the manager directly, so it must run no fade.
    const std::vector<Case> cases{
        {"volume variation switch",
         [](SubdivisionSettingsScreenView& screen) {
             static_cast<FormSwitch*>(screen.control("Volume variation"))->click();
         },
         [](Subdivision& s) { s.volumeVariation = true; }, "Max volume", "Volume", true},
        {"type",
         [](SubdivisionSettingsScreenView& screen) {
             static_cast<FormSegmentedControl*>(screen.control("Subdivision Type"))->segment(1)->click();
         },
         [](Subdivision& s) { s.midiProperties.useMIDI = true; }, "MIDI channel", "Sound", true},
        {"change from elsewhere", {}, [](Subdivision& s) { s.volumeVariation = true; }, "Max volume", "Volume", false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        SettingsScreenFixture fixture(plain());
        fixture.screen->resize(420, 1600);
        fixture.screen->show();
        // Plays the store's part: it edits the form's current subdivision, installs it in the
        // manager and re-applies. It serves as the dispatch answer or is called directly.
        const auto answer = [&fixture, &test] {
            Subdivision changed = fixture.screen->subdivision();
            test.change(changed);
            fixture.manager->setMetronome(metronomeWith({changed}));
            fixture.screen->apply({});
        };
        fixture.onDispatch = [&answer](const TactivoActions&) { answer(); };
        QWidget* going = fixture.screen->control(test.goes);
        // Measured before the change, as the yardstick for the fading picture that later stands
        // where this row was.
        const int goingDrawn = testing::drawnPixels(fixture.screen.get(), going);
        if (test.act)
            test.act(*fixture.screen);
        else
            answer();
        QWidget* appearing = fixture.screen->control(test.appears);
        // The form is already in its new state.
        EXPECT_TRUE(appearing->isVisibleTo(fixture.screen.get()));
        EXPECT_FALSE(going->isVisibleTo(fixture.screen.get()));
        QVariantAnimation* fadeIn = testing::runningAnimationOf(appearing, fixture.screen.get());
        const QList<QVariantAnimation*> running = testing::runningAnimations(fixture.screen.get());
        // A change that the form's own controls did not start runs no animation at all.
        if (!test.fades) {
            EXPECT_TRUE(running.isEmpty());
            continue;
        }
        ASSERT_NE(fadeIn, nullptr);
        EXPECT_EQ(fadeIn->duration(), 250);
        // Every row that came or went, each with its own fade.
        EXPECT_GE(running.size(), 2);
        // First frame: the new row not yet drawn, the old one's picture where it stood.
        for (QVariantAnimation* animation : running)
            animation->setCurrentTime(0);
        EXPECT_LT(testing::drawnPixels(fixture.screen.get(), appearing), 5);
        // The going row is stood in for by a child picture named editorFadingPicture, which at the
        // first frame must show more than half the row's earlier pixels.
        auto* picture = fixture.screen->findChild<QWidget*>(QStringLiteral("editorFadingPicture"));
        ASSERT_NE(picture, nullptr);
        EXPECT_GT(testing::drawnPixels(fixture.screen.get(), picture), goingDrawn / 2);
        // Last frame: the new row drawn, the old one's picture gone.
        for (QVariantAnimation* animation : running)
            animation->setCurrentTime(animation->duration());
        EXPECT_GT(testing::drawnPixels(fixture.screen.get(), appearing), 50);
        // At the end the fade's graphics effect is taken off the row.
        EXPECT_EQ(appearing->graphicsEffect(), nullptr);
        // The picture is removed by deferred deletion, so it disappears only once DeferredDelete
        // events are delivered.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(fixture.screen->findChild<QWidget*>(QStringLiteral("editorFadingPicture")), nullptr);
    }
}

TEST(SubdivisionSettingsScreen, AnUnchangedMetronomeLeavesTheFormAsItIs)
{
    Subdivision subdivision = plain();
    subdivision.probability = 100;
    SettingsScreenFixture fixture(subdivision);
    // A probability of 100 puts the slider at its last position, FormSlider::positions.
    auto* probability = static_cast<FormSlider*>(fixture.screen->control("Probability"));
    ASSERT_EQ(probability->value(), FormSlider::positions);
    {
        // Blocking signals moves the slider without dispatching, which leaves a stale value that
        // any rebuild would overwrite.
        const QSignalBlocker blocker(probability);
        probability->setValue(0);
    }
    // With the same metronome and the same list, apply leaves the slider at 0.
    fixture.screen->apply({});
    EXPECT_EQ(probability->value(), 0);
    // A different list counts as a change, so the form is rebuilt and the slider returns to the
    // stored 100.
    fixture.screen->apply({"new.wav"});
    EXPECT_EQ(probability->value(), FormSlider::positions);
}

TEST(SubdivisionSettingsWrapper, DoneDismissesThroughTheRouterAndTheTitleNamesTheDownbeat)
{
    auto manager = testing::FakeSubdivisionManager::make(metronomeWith({plain()}));
    std::vector<std::string> descriptions;
    SubdivisionSettingsNavigationWrapper wrapper(
        std::make_shared<ObservedSubdivisionManager>(manager->source()), "S", {},
        [&](const TactivoActions& action) { descriptions.push_back(action.description()); });
    // view() builds the header and the form; header() and screen() are read only after it.
    wrapper.view();
    ASSERT_NE(wrapper.header(), nullptr);
    EXPECT_EQ(wrapper.header()->titleLabel()->text(), "Subdivision settings");
    // Done sends only a dismiss route.
    wrapper.header()->trailingButton()->click();
    EXPECT_EQ(descriptions, std::vector<std::string>{"route(type: dismiss)"});

    // The form follows the manager without being asked.
    Subdivision muted = plain();
    muted.isMuted = true;
    // No apply call here: the observed manager passes the change on, and the form disables Volume
    // for the muted subdivision.
    manager->setMetronome(metronomeWith({muted}));
    EXPECT_FALSE(wrapper.screen()->control("Volume")->isEnabled());
}

TEST(SubdivisionSettingsWrapper, TheStoresImportedSoundsComeFirstAndOtherStoreChangesLeaveTheForm)
{
    auto manager = testing::FakeSubdivisionManager::make(metronomeWith({plain()}));
    // A store whose state holds only the imported sounds.
    auto store = TactivoStore::make(
        [](const TactivoActions& action, const AppState* previous) {
            // Starts from the previous state, or a default one, and changes only the saved
            // samples; every other action, timer ticks included, returns a copy of the previous
            // state.
            AppState state = previous ? *previous : AppState();
            if (const auto* samples = action.as<TactivoActions::SetSavedSamples>())
                state.savedItemsState.samples = samples->items;
            return state;
        },
        {});
    SubdivisionSettingsNavigationWrapper wrapper(std::make_shared<ObservedSubdivisionManager>(manager->source()), "S",
                                                 store, store->dispatchFunction());
    wrapper.view();
    auto* sound = static_cast<PickerWithKeyboard*>(wrapper.screen()->control("Sound"));
    auto* probability = static_cast<FormSlider*>(wrapper.screen()->control("Probability"));

    FilesystemRepresentation sample;
    sample.filename = "mine.wav";
    // The store change reaches the form: the imported sample becomes the first row of the sound
    // picker's column.
    store->dispatch(TactivoActions::setSavedSamples({sample}));
    sound->open();
    ASSERT_FALSE(sound->popup()->columns().empty());
    EXPECT_EQ(sound->popup()->columns()[0]->rows().value(0), "mine.wav");
    sound->popup()->cancelButton()->click();

    {
        const QSignalBlocker blocker(probability);
        probability->setValue(0);
    }
    // Every beat changes the store; the form stays as it is.
    store->dispatch(TactivoActions::timerIncremented(1));
    // The blocked 0 survives the tick, which proves the form was not re-applied.
    EXPECT_EQ(probability->value(), 0);
    // The sounds' own name comes back when the form is applied for a change.
    Subdivision chosen = plain();
    chosen.sampleName = {"mine.wav"};
    // A metronome change re-applies the form: the sound label shows the chosen sample and the
    // slider returns to the stored probability.
    manager->setMetronome(metronomeWith({chosen}));
    EXPECT_EQ(sound->valueLabel()->text(), "mine.wav");
    EXPECT_EQ(probability->value(), FormSlider::positions);
}

} // namespace
} // namespace tactivo
