/*
 * Drives a shown TimeSignatureScreen through user clicks and direct model calls. It checks which
 * sections are visible, when Done is enabled, what the custom list and the common rows display,
 * and what Done and Cancel dispatch. TimeSignatureHarness connects the screen to a fake
 * subdivision manager and a RecordingDispatch whose rebuild hook reapplies the screen. Each test
 * runs with the fixture's MainQueueRunner. Deferred deletes are flushed by hand after clicks,
 * because rows removed during a click are deleted only then.
 */
#include "app/editors/TimeSignatureScreen.h"

#include "app/editors/FormControls.h"
#include "app/editors/NavigationHeader.h"
#include "app/editors/PickerWithKeyboard.h"
#include "app/screens/common/Look.h"
#include "core/model/Metronome.h"
#include "platform/ui/ViewController.h"
#include "tests/app/editors/RecordingDispatch.h"
#include "tests/platform/ui/UserEvents.h"
#include "tests/support/FakeSubdivisionManager.h"
#include "tests/support/MainQueueRunner.h"

#include <QApplication>
#include <QGraphicsEffect>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tactivo {
namespace {

namespace user = platform::user;
using Mode = TimeSignatureScreenViewModel::Mode;
using Integers = std::vector<std::int64_t>;

const std::string dismissAction = "route(type: dismiss)";

std::string changeAction(const std::string& numerators, const std::string& denominators)
{
    return "upDownValueEntered(type: upDown, upDownType: changeTimeSignature(ts: [" + numerators +
           "], denominators: [" + denominators + "]))";
}

// Builds a metronome holding the given lists, used to seed the fake manager.
Metronome withSignature(const Integers& numerators, const Integers& denominators)
{
    Metronome metronome;
    metronome.setTimeSignatureNumerators(numerators);
    metronome.setTimeSignatureDenominators(denominators);
    return metronome;
}

// The screen on a recording dispatch that re-applies it before a dispatch
// returns, as the store does.
struct TimeSignatureHarness {
    testing::RecordingDispatch recording;
    std::shared_ptr<testing::FakeSubdivisionManager> manager;
    std::unique_ptr<TimeSignatureScreen> screen;

    TimeSignatureHarness(const Integers& numerators, const Integers& denominators)
        : manager(testing::FakeSubdivisionManager::make(withSignature(numerators, denominators)))
    {
        // The model and the manager start from the same lists, so the screen opens on what the
        // metronome holds.
        auto model = std::make_shared<TimeSignatureScreenViewModel>(numerators, denominators);
        screen = std::make_unique<TimeSignatureScreen>(model, manager->source(), recording.function());
        // Assigned only after the screen exists, because the hook dereferences screen.
        recording.rebuild = [this] { screen->apply(); };
        screen->resize(400, 760);
        screen->show();
        // Showing the screen and processing events lets layout and visibility settle before tests
        // read isVisible.
        QApplication::processEvents();
    }

    TimeSignatureScreenViewModel& model() const { return *screen->viewModel(); }
    // Done is the header's trailing button and Cancel its leading one.
    QAbstractButton* done() const { return screen->header()->trailingButton(); }
    QAbstractButton* cancel() const { return screen->header()->leadingButton(); }

    // The fractions the custom list shows, top to bottom.
    std::vector<std::string> listed() const
    {
        std::vector<std::string> texts;
        for (int row = 0; row < screen->segmentList()->count(); ++row)
            texts.push_back(screen->segmentRow(row)->textLabel()->text().toStdString());
        return texts;
    }

    void pressDone() const
    {
        user::click(done());
        // Flushes rows deleted during the click, so later reads see only the rebuilt list.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

class TimeSignatureScreenTest : public ::testing::Test {
protected:
    testing::MainQueueRunner runner;
};

TEST_F(TimeSignatureScreenTest, DoneIsRefusedOnlyInCustomWithoutASegment)
{
    struct Case {
        std::string name;
        Integers numerators;
        Integers denominators;
        bool customShown;
        bool doneEnabled;
    };
    // Custom is shown for the compound and the empty lists, and Done is disabled only for the
    // empty one.
    const std::vector<Case> cases = {
        {"common", {6}, {8}, false, true},
        {"compound", {3, 2}, {4, 8}, true, true},
        {"no segment", {}, {}, true, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        TimeSignatureHarness harness(test.numerators, test.denominators);
        EXPECT_EQ(harness.screen->customSection()->isVisible(), test.customShown);
        EXPECT_EQ(harness.screen->addSegmentField()->isVisible(), test.customShown);
        EXPECT_EQ(harness.screen->commonSection()->isVisible(), !test.customShown);
        // Segment 0 of the type control stands for Common and segment 1 for Custom.
        EXPECT_EQ(harness.screen->typeControl()->segment(test.customShown ? 1 : 0)->isChecked(), true);
        EXPECT_EQ(harness.done()->isEnabled(), test.doneEnabled);
        // The graphics effect is switched on only while Done is disabled.
        EXPECT_EQ(harness.done()->graphicsEffect()->isEnabled(), !test.doneEnabled) << "drawn at half opacity";
    }

    // A disabled Done sends nothing; choosing Common enables it.
    TimeSignatureHarness harness({}, {});
    harness.pressDone();
    EXPECT_TRUE(harness.recording.descriptions.empty());
    // Clicking the Common segment changes the mode in the model alone.
    user::click(harness.screen->typeControl()->segment(0));
    EXPECT_TRUE(harness.screen->commonSection()->isVisible());
    EXPECT_TRUE(harness.done()->isEnabled());
    EXPECT_TRUE(harness.recording.descriptions.empty()) << "switching modes dispatches nothing";
    harness.pressDone();
    // With no selection ever made, common sends the fallback 4/4.
    EXPECT_EQ(harness.recording.descriptions, (std::vector<std::string>{changeAction("4", "4"), dismissAction}));

    // Deleting the only segment switches to Common with Done enabled.
    TimeSignatureHarness single({5}, {4});
    // Deleting the only row, 5/4, empties the segments, and the model then switches to common.
    user::click(single.screen->segmentRow(0)->deleteButton());
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(single.model().mode(), Mode::common);
    EXPECT_TRUE(single.screen->commonSection()->isVisible());
    EXPECT_TRUE(single.done()->isEnabled());
}

TEST_F(TimeSignatureScreenTest, TheCheckmarkAndTheAccentStandOnTheSelectedCommonRow)
{
    TimeSignatureHarness harness({9}, {8});
    const auto& rows = harness.screen->commonRows();
    ASSERT_EQ(rows.size(), TimeSignatureScreenViewModel::commonTimeSignatures().size());
    // Counts accent-coloured pixels in the rightmost 24 columns of the row's grab.
    const auto accentPixels = [](QWidget* row) {
        const QImage image = row->grab().toImage();
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = image.width() - 24; x < image.width(); ++x)
                count += image.pixelColor(x, y) == Look::accentBlueColor() ? 1 : 0;
        }
        return count;
    };
    const auto selectedRows = [&] {
        std::vector<std::string> texts;
        for (TimeSignatureCommonRow* row : rows) {
            // A row must show accent pixels exactly when it reports itself selected, so exactly
            // one row carries the accent.
            EXPECT_EQ(accentPixels(row) > 0, row->isSelected()) << row->text().toStdString();
            if (row->isSelected())
                texts.push_back(row->text().toStdString());
        }
        return texts;
    };
    EXPECT_EQ(selectedRows(), std::vector<std::string>{"9/8"});
    // The last common row is 12/8. Clicking it only changes the selection, and the later Done
    // sends it.
    user::click(rows.back());
    EXPECT_EQ(selectedRows(), std::vector<std::string>{"12/8"});
    EXPECT_TRUE(harness.recording.descriptions.empty());
    harness.pressDone();
    EXPECT_EQ(harness.recording.descriptions, (std::vector<std::string>{changeAction("12", "8"), dismissAction}));
}

TEST_F(TimeSignatureScreenTest, ADropInTheListChangesTheOrderDoneSends)
{
    struct Case {
        std::string name;
        int from;
        int to; // as the list's drop moves a row: counted before it leaves
        std::vector<std::string> listed;
        std::string numerators;
        std::string denominators;
    };
    // The list starts as 3/4, 2/8, 5/16. Because to is counted before the row leaves, moving row 0
    // to 3 puts it last.
    const std::vector<Case> cases = {
        {"first to the end", 0, 3, {"2/8", "5/16", "3/4"}, "2, 5, 3", "8, 16, 4"},
        {"last to the top", 2, 0, {"5/16", "3/4", "2/8"}, "5, 3, 2", "16, 4, 8"},
        {"second to the top", 1, 0, {"2/8", "3/4", "5/16"}, "2, 3, 5", "8, 4, 16"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        TimeSignatureHarness harness({3, 2, 5}, {4, 8, 16});
        QListWidget* list = harness.screen->segmentList();
        // What the list's drop does with a row dragged in InternalMove mode.
        ASSERT_TRUE(list->model()->moveRow(QModelIndex(), test.from, QModelIndex(), test.to));
        QApplication::processEvents();
        EXPECT_EQ(harness.listed(), test.listed);
        // Each item's UserRole equals its row after the move, so the stored offsets follow the new
        // order.
        for (int row = 0; row < list->count(); ++row)
            EXPECT_EQ(list->item(row)->data(Qt::UserRole).toInt(), row) << "rebuilt from the segments";
        harness.pressDone();
        EXPECT_EQ(harness.recording.descriptions,
                  (std::vector<std::string>{changeAction(test.numerators, test.denominators), dismissAction}));
    }
}

TEST_F(TimeSignatureScreenTest, DeletingOneOfTwoEqualRowsRemovesThatRow)
{
    // Rows 0 and 2 both read 4/4. Deleting either must remove that position, leaving 3/8 on the
    // other side of the surviving 4/4.
    for (int deleted : {0, 2}) {
        SCOPED_TRACE(deleted);
        TimeSignatureHarness harness({4, 3, 4}, {4, 8, 4});
        // QPointer notices the button's deletion without keeping it alive.
        const QPointer<QToolButton> button = harness.screen->segmentRow(deleted)->deleteButton();
        user::click(button);
        EXPECT_EQ(harness.listed(),
                  deleted == 0 ? (std::vector<std::string>{"3/8", "4/4"}) : (std::vector<std::string>{"4/4", "3/8"}));
        // The clicked button outlives its own click.
        EXPECT_FALSE(button.isNull());
        // The row's deletion is deferred, so the button is destroyed only when deferred deletes
        // are flushed.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(button.isNull());
        harness.pressDone();
        EXPECT_EQ(harness.recording.descriptions.front(),
                  deleted == 0 ? changeAction("3, 4", "8, 4") : changeAction("4, 3", "4, 8"));
    }
}

TEST_F(TimeSignatureScreenTest, TheAddSegmentPickerAddsOnDoneAndNothingOnCancel)
{
    TimeSignatureHarness harness({3}, {4});
    harness.model().setMode(Mode::custom);
    PickerWithKeyboard* field = harness.screen->addSegmentField();
    EXPECT_EQ(field->labels(), (QStringList{"Numerator", "Denominator"}));
    user::click(field);
    ASSERT_TRUE(field->isEditing());
    // The popup opens on the model's binding, rows 3 and 1, which read 4/4.
    EXPECT_EQ(field->popup()->selectedRows(), (std::vector<int>{3, 1}));
    // Numerator row 6 reads 7 and denominator row 3 reads 16.
    field->popup()->columns()[0]->selectRow(6);
    field->popup()->columns()[1]->selectRow(3);
    // Cancel discards the chosen rows, adding no segment and leaving the binding as it was.
    user::click(field->popup()->cancelButton());
    EXPECT_EQ(harness.listed(), std::vector<std::string>{"3/4"});
    EXPECT_EQ(harness.model().addSegmentBinding(), (std::vector<int>{3, 1}));

    user::click(field);
    field->popup()->columns()[0]->selectRow(6);
    field->popup()->columns()[1]->selectRow(3);
    user::click(field->popup()->doneButton());
    EXPECT_EQ(harness.listed(), (std::vector<std::string>{"3/4", "7/16"}));
    // Done on the popup adds the segment and stores the chosen rows as the new binding.
    EXPECT_EQ(harness.model().addSegmentBinding(), (std::vector<int>{6, 3}));
    // It opens again on the pair just added.
    user::click(field);
    EXPECT_EQ(field->popup()->selectedRows(), (std::vector<int>{6, 3}));
    user::click(field->popup()->doneButton());
    EXPECT_EQ(harness.listed(), (std::vector<std::string>{"3/4", "7/16", "7/16"}));
    // Adding segments changes only the model; nothing is dispatched before Done.
    EXPECT_TRUE(harness.recording.descriptions.empty());
}

TEST_F(TimeSignatureScreenTest, ChangesAppliedUnderTheRecordingDispatchDispatchNothing)
{
    TimeSignatureHarness harness({3, 2}, {4, 8});
    // Taken as a baseline, because construction and showing have already applied the screen.
    const int applied = harness.screen->applyCount();
    TimeSignatureScreenViewModel& model = harness.model();
    model.setMode(Mode::common);
    model.setSelectedTimeSignature({2, 2});
    model.setMode(Mode::custom);
    model.setAddSegmentBinding({0, 0});
    model.addSegment();
    model.moveSegments({2}, 0);
    model.removeSegments({1});
    // Trace: 3/4 and 2/8, then rows 0 and 0 add 1/2. Moving it to the top and removing offset 1
    // (the 3/4) leaves 1/2 and 2/8.
    EXPECT_EQ(harness.listed(), (std::vector<std::string>{"1/2", "2/8"}));
    // Each of the seven model calls reapplies the screen once.
    EXPECT_EQ(harness.screen->applyCount(), applied + 7);
    // The manager's announcement redraws the screen and changes nothing in it.
    harness.manager->setMetronome(withSignature({7}, {8}));
    EXPECT_EQ(harness.screen->applyCount(), applied + 8);
    EXPECT_EQ(harness.listed(), (std::vector<std::string>{"1/2", "2/8"}));
    EXPECT_TRUE(harness.recording.descriptions.empty());

    // Cancel sends only the dismiss, and the edited segments are never sent.
    user::click(harness.cancel());
    EXPECT_EQ(harness.recording.descriptions, std::vector<std::string>{dismissAction});
}

TEST_F(TimeSignatureScreenTest, ADismissFromDonesClickLeavesTheViewToTheEventLoop)
{
    // Presents the screen through makeController on a real view controller instead of the harness,
    // so a dismiss inside the dispatch really unpresents it.
    auto window = std::make_shared<platform::ViewController>(new QWidget);
    window->view()->resize(400, 760);
    window->view()->show();
    auto manager = testing::FakeSubdivisionManager::make(withSignature({3, 2}, {4, 8}));
    std::vector<std::string> sent;
    QPointer<QWidget> view;
    bool viewDuringDismiss = false;
    // On the dismiss action the dispatch dismisses the window and records whether the screen's
    // view still exists at that moment.
    const DispatchFunction dispatch = [&](const TactivoActions& action) {
        sent.push_back(action.description());
        if (sent.back() == dismissAction) {
            window->dismiss(false);
            viewDuringDismiss = !view.isNull();
        }
    };
    ASSERT_TRUE(window->present(
        TimeSignatureScreen::makeController(manager->currentMetronome.get(), manager->source(), dispatch), false));
    view = window->presentedViewController()->view();
    auto* screen = dynamic_cast<TimeSignatureScreen*>(view.data());
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->viewModel()->customSegments().size(), std::size_t{2});
    // The dismiss is dispatched from inside Done's click handler.
    user::click(screen->header()->trailingButton());
    EXPECT_EQ(sent, (std::vector<std::string>{changeAction("3, 2", "4, 8"), dismissAction}));
    EXPECT_EQ(window->presentedViewController(), nullptr);
    EXPECT_TRUE(viewDuringDismiss);
    // After the click the view is hidden and unpresented but not yet deleted. Only flushing
    // deferred deletes destroys it.
    EXPECT_FALSE(view.isNull());
    EXPECT_FALSE(view->isVisible());
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(view.isNull());
}

} // namespace
} // namespace tactivo
