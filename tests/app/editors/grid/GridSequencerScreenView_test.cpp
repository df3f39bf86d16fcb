/*
 * Tests the grid sequencer screen in two setups. GridFixture feeds the screen hand-built AppStates
 * through apply(). Its RecordingDispatch records the description of each action the screen
 * dispatches and re-applies the fixture's state on rebuild. These tests cover which rows exist,
 * paging with the chevrons, the fade between measures, ruler alignment and the add button.
 * ProgramFixture instead builds the screen through makeGridScreen on the program's real store.
 * Those tests check that the screen exists only while the grid tab is selected, and that the space
 * bar and the start/stop button each toggle playback once.
 */
#include "app/editors/grid/GridSequencerScreenView.h"

#include "app/editors/grid/GridSequencerRow.h"
#include "app/editors/grid/GridWidgets.h"
#include "app/screens/main/StartStopButton.h"
#include "app/store/ControlType.h"
#include "app/store/TactivoActions.h"
#include "app/store/TactivoStore.h"
#include "tests/app/editors/EditorAnimationProbe.h"
#include "tests/app/editors/RecordingDispatch.h"
#include "tests/app/screens/ProgramStore.h"
#include "tests/platform/ui/UserEvents.h"
#include "tests/support/MainQueueRunner.h"

#include <QImage>
#include <QLabel>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tactivo {
namespace {

namespace user = platform::user;

// Builds a sequenced layer with numerator/denominator clicks and a sequence of `length`
// subdivisions. The tests pick lengths so that a layer either ends on a measure line or partway
// through one.
Subdivision layer(std::string id, std::int64_t numerator, std::int64_t denominator, std::int64_t length)
{
    Subdivision subdivision;
    subdivision.subdivisionID = std::move(id);
    subdivision.numerator = numerator;
    subdivision.denominator = denominator;
    subdivision.isSequenced = true;
    subdivision.sequenceLengthInSubdivisions = length;
    return subdivision;
}

// Prepends a downbeat layer "D" (1/1, length 1) to the given layers. The first test expects no row
// for it, so rows come only from the layers passed in.
AppState gridState(std::vector<Subdivision> subdivisions)
{
    AppState state;
    state.navigationState.activeTab = AppNavigationState::Tab::grid;
    Subdivision downbeat = layer("D", 1, 1, 1);
    downbeat.isDownbeat = true;
    subdivisions.insert(subdivisions.begin(), downbeat);
    state.appMetronomeState.metronome.subdivisions = std::move(subdivisions);
    return state;
}

struct GridFixture {
    platform::NotificationCenter center;
    testing::RecordingDispatch recorder;
    AppState state;
    std::unique_ptr<GridSequencerScreenView> screen;

    // The screen is sized before the first apply, so the layout is known when the rows and page
    // bar are first decided.
    explicit GridFixture(AppState initial) : state(std::move(initial))
    {
        screen = std::make_unique<GridSequencerScreenView>(center, recorder.function(), nullptr);
        // Gives the recorder a callback that re-applies whatever fixture.state holds at the time.
        // Tests replace fixture.state by hand and then call apply themselves.
        recorder.rebuild = [this] { screen->apply(state); };
        screen->resize(600, 700);
        screen->apply(state);
    }
};

std::vector<std::string> ids(const GridSequencerScreenView& screen)
{
    std::vector<std::string> result;
    for (GridSequencerRow* row : screen.rows())
        result.push_back(row->subdivision().subdivisionID);
    return result;
}

// With an empty layer list there are no rows and no bar. A (2/1, 8) and B (3/1, 6) end on measure
// lines and show no bar. B shortened to 5 with 3 per measure ends partway through one, and the bar
// appears.
TEST(GridSequencerScreenViewTest, OnlyTheRegularLayersGetRowsAndTheBarShowsWhenOneDoesNotFit)
{
    GridFixture fixture(gridState({}));
    EXPECT_TRUE(fixture.screen->rows().empty());
    EXPECT_FALSE(fixture.screen->showsPageBar());

    fixture.state = gridState({layer("A", 2, 1, 8), layer("B", 3, 1, 6)});
    fixture.screen->apply(fixture.state);
    EXPECT_EQ(ids(*fixture.screen), (std::vector<std::string>{"A", "B"}));
    EXPECT_FALSE(fixture.screen->showsPageBar());

    fixture.state = gridState({layer("B", 3, 1, 5), layer("A", 2, 1, 8)});
    // The row is taken before the reorder. The later identity check shows that apply reuses rows
    // by subdivision ID and only moves them.
    GridSequencerRow* rowB = fixture.screen->row("B");
    fixture.screen->apply(fixture.state);
    EXPECT_EQ(ids(*fixture.screen), (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(fixture.screen->row("B"), rowB);
    EXPECT_TRUE(fixture.screen->showsPageBar());
}

TEST(GridSequencerScreenViewTest, ChevronsPageTheRowsButNeverTheRuler)
{
    // A (1/3, length 1) is the layer that calls for the page bar. On the first page previous is
    // disabled and next is enabled.
    GridFixture fixture(gridState({layer("A", 1, 3, 1), layer("B", 2, 1, 8)}));
    ASSERT_TRUE(fixture.screen->showsPageBar());
    EXPECT_FALSE(fixture.screen->previousButton().isEnabled());
    EXPECT_TRUE(fixture.screen->nextButton().isEnabled());
    EXPECT_EQ(fixture.screen->measureLabel().text(), "Measure 1");

    // Two clicks move to page 2, which the label shows as "Measure 3" because pages count from 0.
    // Every row follows the page, while the ruler stays on page 0.
    user::click(&fixture.screen->nextButton());
    user::click(&fixture.screen->nextButton());
    EXPECT_EQ(fixture.screen->measureLabel().text(), "Measure 3");
    EXPECT_TRUE(fixture.screen->previousButton().isEnabled());
    for (GridSequencerRow* row : fixture.screen->rows())
        EXPECT_EQ(row->sequencer().page(), 2);
    EXPECT_EQ(fixture.screen->ruler().page(), 0);
    EXPECT_TRUE(fixture.screen->nextButton().isEnabled());

    // The page stays when the bar goes away, and new rows show it too.
    fixture.state = gridState({layer("B", 2, 1, 8), layer("C", 4, 1, 4)});
    // B (8 of 2) and C (4 of 4) both end on measure lines, so the bar hides. The screen's page is
    // kept at 2 and handed to the newly built C row.
    fixture.screen->apply(fixture.state);
    EXPECT_FALSE(fixture.screen->showsPageBar());
    EXPECT_EQ(fixture.screen->page(), 2);
    for (GridSequencerRow* row : fixture.screen->rows())
        EXPECT_EQ(row->sequencer().page(), 2);

    // The hidden previous button still pages, down to 1. Paging is local to the screen and
    // dispatches no action.
    user::click(&fixture.screen->previousButton());
    EXPECT_EQ(fixture.screen->page(), 1);
    EXPECT_TRUE(fixture.recorder.descriptions.empty());
}

// The steps of a row where a click falls every three beats differ from
// measure to measure: the old measure's fade out over the new one's.
TEST(GridSequencerScreenViewTest, APageChangeFadesTheOldMeasureOutOverTheNew)
{
    GridFixture fixture(gridState({layer("A", 1, 3, 1)}));
    fixture.screen->show();
    GridSequencerRow* row = fixture.screen->row("A");
    ASSERT_NE(row, nullptr);
    // Grabs only the sequencer strip of row A from a rendering of the whole screen, so the images
    // compare the steps and nothing else.
    const auto steps = [&] {
        const QRect area(row->sequencer().mapTo(fixture.screen.get(), QPoint(0, 0)), row->sequencer().size());
        return fixture.screen->grab().toImage().copy(area);
    };
    const QImage firstMeasure = steps();
    for (const bool forward : {true, false}) {
        SCOPED_TRACE(forward ? "next" : "previous");
        const QImage before = steps();
        user::click(forward ? &fixture.screen->nextButton() : &fixture.screen->previousButton());
        // The rows show the new page at once.
        EXPECT_EQ(row->sequencer().page(), forward ? 1 : 0);
        const QList<QVariantAnimation*> running = testing::runningAnimations(fixture.screen.get());
        // Each page change starts exactly one 250 ms animation on the screen.
        ASSERT_EQ(running.size(), 1);
        EXPECT_EQ(running.front()->duration(), 250);
        // At time 0 the grab still equals the pre-click image, so the old measure is fully drawn
        // over the new one. At full duration the grab differs.
        running.front()->setCurrentTime(0);
        EXPECT_EQ(steps(), before);
        running.front()->setCurrentTime(running.front()->duration());
        EXPECT_NE(steps(), before);
        // Once the finished animation has been deleted through the deferred deletions, none is
        // left running.
        user::runDeferredDeletions();
        EXPECT_TRUE(testing::runningAnimations(fixture.screen.get()).isEmpty());
    }
    // Forward then back returns to page 0, which draws the same steps as at the start.
    EXPECT_EQ(steps(), firstMeasure);
    EXPECT_TRUE(fixture.recorder.descriptions.empty());
}

TEST(GridSequencerScreenViewTest, RulerShowsOnlyTheBeatsOfOneMeasureInLineWithTheSteps)
{
    GridFixture fixture(gridState({layer("A", 2, 1, 8)}));
    fixture.screen->show();
    // Three passes of posted events let the shown screen finish laying out before positions and
    // widths are measured.
    for (int pass = 0; pass < 3; ++pass)
        QCoreApplication::sendPostedEvents();
    const SequencerDisplaySettings& settings = fixture.screen->ruler().settings();
    EXPECT_FALSE(settings.showMeasures);
    EXPECT_FALSE(settings.showSubdivision);
    EXPECT_TRUE(settings.showBeats);
    EXPECT_EQ(settings.beatHeightFactor, 1.0);
    EXPECT_EQ(settings.widthMode.kind, SequencerDisplaySettings::WidthMode::Kind::measureWidth);
    GridSequencerRow* row = fixture.screen->rows().front();
    const int rulerLeft = fixture.screen->ruler().mapTo(fixture.screen.get(), QPoint(0, 0)).x();
    const int stepsLeft = row->sequencer().mapTo(fixture.screen.get(), QPoint(0, 0)).x();
    // The ruler's left edge and width must match the row's step strip exactly, so beats line up
    // with steps.
    EXPECT_EQ(rulerLeft, 10 + 96);
    EXPECT_EQ(stepsLeft, rulerLeft);
    EXPECT_EQ(fixture.screen->ruler().width(), row->sequencer().width());

    // Rows enough to scroll: the list's bar narrows the rows and the ruler alike.
    std::vector<Subdivision> many;
    // Eight 2/1 layers give enough rows to scroll. After relayout the ruler must still match the
    // first row's strip in x and width.
    for (int index = 0; index < 8; ++index)
        many.push_back(layer("L" + std::to_string(index), 2, 1, 8));
    fixture.state = gridState(many);
    fixture.screen->apply(fixture.state);
    for (int pass = 0; pass < 3; ++pass)
        QCoreApplication::sendPostedEvents();
    row = fixture.screen->rows().front();
    EXPECT_EQ(fixture.screen->ruler().width(), row->sequencer().width());
    EXPECT_EQ(fixture.screen->ruler().mapTo(fixture.screen.get(), QPoint(0, 0)).x(),
              row->sequencer().mapTo(fixture.screen.get(), QPoint(0, 0)).x());
}

TEST(GridSequencerScreenViewTest, AddButtonSendsOneLink)
{
    GridFixture fixture(gridState({layer("A", 2, 1, 8)}));
    EXPECT_EQ(fixture.screen->addButton().text(), "Add subdivision");
    user::click(&fixture.screen->addButton());
    // One click records exactly one action, a link press for addSubdivision.
    EXPECT_EQ(fixture.recorder.descriptions,
              std::vector<std::string>{TactivoActions::linkPressed(ControlType::addSubdivision()).description()});
}

// The page on the program's own store: tabs, space bar and start/stop.
struct ProgramFixture {
    testing::MainQueueRunner runner;
    platform::NotificationCenter center;
    testing::ProgramStore program;
    testing::DeferredDeletions deletions;
    std::shared_ptr<GridSequencerScreenHost> host;
    std::vector<std::string> starts;

    ProgramFixture()
    {
        // The screen host is built on the program's store and engine manager. Its wrapper holds no
        // screen until the grid tab is selected.
        host = makeGridScreen(program.store, program.engine->manager, center);
        host->view()->resize(500, 700);
        // Adds one regular layer, and running the pending main-queue work lets the dispatch take
        // effect before any test looks at rows.
        program.store->dispatch(TactivoActions::addSubdivision(layer("A", 2, 1, 8)));
        runner->runPending();
    }
    void select(AppNavigationState::Tab tab)
    {
        // Selecting a tab is dispatched to the store, and the pending work is run so the host can
        // create or drop its screen.
        program.store->dispatch(TactivoActions::tabSelected(tab));
        runner->runPending();
    }
};

TEST(GridSequencerScreenViewTest, LeavingTheTabDropsTheScreenAndComingBackStartsAfresh)
{
    ProgramFixture fixture;
    EXPECT_EQ(fixture.host->wrapper().screen(), nullptr);
    fixture.select(AppNavigationState::Tab::grid);
    QPointer<GridSequencerScreenView> first = fixture.host->wrapper().screen();
    ASSERT_NE(first, nullptr);
    ASSERT_FALSE(first->rows().empty());
    // Moves the first screen off page 0 and switches its first row's view mode. The second screen
    // must show neither.
    first->showNextPage();
    first->rows().front()->toggleSettings();

    fixture.select(AppNavigationState::Tab::wheel);
    EXPECT_EQ(fixture.host->wrapper().screen(), nullptr);
    // The left screen goes through deferred deletion. The QPointer goes null only after those
    // deletions run.
    user::runDeferredDeletions();
    EXPECT_TRUE(first.isNull());

    fixture.select(AppNavigationState::Tab::grid);
    GridSequencerScreenView* second = fixture.host->wrapper().screen();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->page(), 0);
    EXPECT_EQ(second->measureLabel().text(), "Measure 1");
    for (GridSequencerRow* row : second->rows())
        EXPECT_EQ(row->viewMode(), GridSequencerRow::ViewMode::sequencerRow);
}

TEST(GridSequencerScreenViewTest, SpaceAndTheButtonEachStartOrStopOnce)
{
    ProgramFixture fixture;
    fixture.select(AppNavigationState::Tab::grid);
    GridSequencerScreenView* screen = fixture.host->wrapper().screen();
    ASSERT_NE(screen, nullptr);
    const auto playing = [&] { return fixture.program.store->state()->appMetronomeState.metronomeState.isPlaying; };
    ASSERT_FALSE(playing());
    ASSERT_FALSE(screen->rows().empty());

    // No control of the page takes the focus, so a space bar reaches the key
    // host alone and no switch turns with it.
    screen->rows().front()->toggleSettings();
    // After toggleSettings every child widget, including the newly shown settings controls, must
    // refuse focus.
    for (QWidget* widget : screen->findChildren<QWidget*>())
        EXPECT_EQ(widget->focusPolicy(), Qt::NoFocus) << widget->metaObject()->className();
    // Two presses start and then stop playback. The store's isPlaying and the button's own state
    // must agree after each press.
    for (bool expected : {true, false}) {
        user::pressKey(fixture.host->view(), Qt::Key_Space);
        fixture.runner->runPending();
        EXPECT_EQ(playing(), expected);
        EXPECT_EQ(screen->startStopButton().isPlaying(), expected);
    }
    // Two button clicks do the same, one toggle per click.
    for (bool expected : {true, false}) {
        user::click(&screen->startStopButton());
        fixture.runner->runPending();
        EXPECT_EQ(playing(), expected);
    }
}

} // namespace
} // namespace tactivo
