/*
 * Drives the audio export form the way a user would, with simulated clicks on its segments, picker
 * popups and buttons. Each test checks three outputs: the texts the form shows, the integers it
 * writes to a settings store kept in a temporary folder, and the descriptions of the actions it
 * hands to a recording dispatch. The fixture builds every view through open(), and all views in
 * one test share one store and one recorder, so a view opened later reads what an earlier one
 * wrote. Expected actions come from the same TactivoActions calls and are compared as description
 * strings in dispatch order.
 */
#include "app/editors/AudioExportView.h"

#include "app/editors/FormControls.h"
#include "app/editors/NavigationHeader.h"
#include "app/editors/PickerWithKeyboard.h"
#include "app/store/RouteTypes.h"
#include "app/store/TactivoActions.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/app/editors/RecordingDispatch.h"
#include "tests/platform/ui/UserEvents.h"
#include "tests/support/MainQueueRunner.h"
#include "tests/support/TemporaryFolder.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tactivo {
namespace {

namespace user = platform::user;

// Expected export action as text, with -1 for the length not in use: a time export of 60 seconds
// is audioExport(60, -1) and a 16-measure export is audioExport(-1, 16).
std::string audioExport(std::int64_t seconds, std::int64_t measures)
{
    return TactivoActions::sendMetronomeExportCommand(seconds, measures).description();
}

// The only action expected when an export is asked for with a run time of zero; no export action
// is sent with it.
std::string zeroTimeAlert()
{
    return TactivoActions::route(
               RouteTypes::showAlert("Error", "Please select a time longer than 0 minutes and 0 seconds"))
        .description();
}

class AudioExportViewTest : public ::testing::Test {
protected:
    std::unique_ptr<AudioExportView> open()
    {
        // Opens with the Time type, 16 measures and 60 seconds; on an empty store the tests expect
        // exactly these: the Time segment checked, "16 measures" and "1 min 0 seconds".
        auto view = std::make_unique<AudioExportView>(recorder.function(), AudioExportLengthType::time, 16, 60, store);
        view->resize(400, 600);
        view->show();
        return view;
    }

    std::optional<std::int64_t> stored(const std::string& key) const
    {
        auto value = store->objectForKey(key);
        // Empty both when the key was never written and when its value does not decode as a 64-bit
        // integer, which lets tests tell an untouched setting from a stored 0.
        return value ? value->tryDecode<std::int64_t>() : std::nullopt;
    }

    // Turns the picker's columns to the rows and presses Done, as a user does.
    static void choose(PickerWithKeyboard* row, const std::vector<int>& rows)
    {
        row->open();
        // Column i gets rows[i]; a shorter list leaves later columns as they are, and a longer one
        // makes at() throw.
        for (std::size_t column = 0; column < rows.size(); ++column)
            row->popup()->columns().at(column)->selectRow(rows[column]);
        user::click(row->popup()->doneButton());
    }

    static void press(FormSegmentedControl* control, int segment) { user::click(control->segment(segment)); }

    // Lets a test run pending main-queue work, the path by which a value written straight into the
    // store reaches an open view.
    testing::MainQueueRunner runner;
    testing::TemporaryFolder folder{"audio-export"};
    // A fresh file per test, so every test starts with no stored settings.
    std::shared_ptr<platform::UserDefaults> store = std::make_shared<platform::UserDefaults>(folder / "group.plist");
    testing::RecordingDispatch recorder;
};

TEST_F(AudioExportViewTest, FreshSettingsOpenOnOneMinuteAndExportSixtySeconds)
{
    auto view = open();
    EXPECT_EQ(view->header()->titleLabel()->text(), "Audio export");
    EXPECT_EQ(view->header()->trailingButton()->text(), "Close");
    EXPECT_EQ(view->section()->footerLabel()->text(),
              "Export an audio track of the current metronome. Chose the run time of the track using either number "
              "of measures or number of minutes/seconds");
    ASSERT_EQ(view->lengthTypeControl()->count(), 2);
    EXPECT_EQ(view->lengthTypeControl()->segment(0)->text(), "Time");
    EXPECT_EQ(view->lengthTypeControl()->segment(1)->text(), "Measures");
    EXPECT_TRUE(view->lengthTypeControl()->segment(0)->isChecked());
    EXPECT_TRUE(view->timeRow()->isVisibleTo(view.get()));
    EXPECT_FALSE(view->measuresRow()->isVisibleTo(view.get()));
    EXPECT_EQ(view->timeRow()->titleLabel()->text(), "Run time");
    EXPECT_EQ(view->timeRow()->valueLabel()->text(), "1 min 0 seconds");
    EXPECT_EQ(view->timeRow()->labels(), (QStringList{"Minutes", "Seconds"}));
    EXPECT_EQ(view->measuresRow()->labels(), QStringList{"Measures"});
    EXPECT_EQ(view->exportButton()->text(), "Export");
    EXPECT_TRUE(recorder.descriptions.empty());

    // Export is clicked before Close, and the recorder keeps that order: the export action comes
    // first and the dismiss route second.
    user::click(view->exportButton());
    user::click(view->header()->trailingButton());
    EXPECT_EQ(
        recorder.descriptions,
        (std::vector<std::string>{audioExport(60, -1), TactivoActions::route(RouteTypes::dismiss()).description()}));
    // Nothing was chosen, so nothing was written.
    EXPECT_FALSE(stored("exportLengthInTime"));
}

TEST_F(AudioExportViewTest, MeasuresSwapTheRowAndExportTheCount)
{
    auto view = open();
    // Switching the segment writes exportType at once, as 1 for Measures.
    press(view->lengthTypeControl(), 1);
    EXPECT_EQ(stored("exportType"), 1);
    EXPECT_TRUE(view->lengthTypeControl()->segment(1)->isChecked());
    EXPECT_TRUE(view->measuresRow()->isVisibleTo(view.get()));
    EXPECT_FALSE(view->timeRow()->isVisibleTo(view.get()));
    EXPECT_EQ(view->measuresRow()->valueLabel()->text(), "16 measures");
    ASSERT_EQ(view->measuresRow()->popup()->columns().size(), 1u);
    // One column of 1000 rows, where row r stands for r + 1 measures: row 0 is "1 measure" and row
    // 999 is "1000 measures".
    EXPECT_EQ(view->measuresRow()->popup()->columns()[0]->rows().size(), 1000);
    user::click(view->exportButton());
    EXPECT_EQ(recorder.descriptions, std::vector<std::string>{audioExport(-1, 16)});

    struct Case {
        int row;
        std::int64_t count;
        QString text;
    };
    for (const Case& test : {Case{0, 1, "1 measure"}, Case{1, 2, "2 measures"}, Case{999, 1000, "1000 measures"}}) {
        SCOPED_TRACE(test.row);
        // Cleared per case so the check below sees only that case's export.
        recorder.descriptions.clear();
        choose(view->measuresRow(), {test.row});
        EXPECT_EQ(stored("exportLengthInMeasures"), test.count);
        EXPECT_EQ(view->measuresRow()->valueLabel()->text(), test.text);
        user::click(view->exportButton());
        EXPECT_EQ(recorder.descriptions, std::vector<std::string>{audioExport(-1, test.count)});
    }

    // Back to Time: the seconds survived, and the count stays for later.
    press(view->lengthTypeControl(), 0);
    EXPECT_EQ(stored("exportType"), 0);
    EXPECT_EQ(view->timeRow()->valueLabel()->text(), "1 min 0 seconds");
    // Still 1000, the last case's count: switching back to Time leaves the stored measures
    // untouched.
    EXPECT_EQ(stored("exportLengthInMeasures"), 1000);
}

TEST_F(AudioExportViewTest, MinutesAndSecondsAreStoredAsSecondsAndExported)
{
    struct Case {
        int minutes;
        int seconds;
        std::int64_t stored;
        QString text;
    };
    auto view = open();
    // The stored value is minutes × 60 + seconds, so 2 and 5 give 125. A single second is worded
    // "1 second", and 15 min 59 is the highest pair, giving 959.
    for (const Case& test :
         {Case{2, 5, 125, "2 min 5 seconds"}, Case{0, 1, 1, "0 min 1 second"}, Case{1, 0, 60, "1 min 0 seconds"},
          Case{3, 1, 181, "3 min 1 second"}, Case{15, 59, 959, "15 min 59 seconds"}}) {
        SCOPED_TRACE(test.stored);
        recorder.descriptions.clear();
        choose(view->timeRow(), {test.minutes, test.seconds});
        EXPECT_EQ(stored("exportLengthInTime"), test.stored);
        EXPECT_EQ(view->timeRow()->valueLabel()->text(), test.text);
        // The popup reopens on the rows just chosen.
        EXPECT_EQ(view->timeRow()->popup()->selectedRows(), (std::vector<int>{test.minutes, test.seconds}));
        user::click(view->exportButton());
        EXPECT_EQ(recorder.descriptions, std::vector<std::string>{audioExport(test.stored, -1)});
    }
}

TEST_F(AudioExportViewTest, ZeroSecondsShowTheErrorAlertAndExportNothing)
{
    auto view = open();
    choose(view->timeRow(), {0, 0});
    EXPECT_EQ(view->timeRow()->valueLabel()->text(), "0 min 0 seconds");
    user::click(view->exportButton());
    EXPECT_EQ(recorder.descriptions, std::vector<std::string>{zeroTimeAlert()});
    // The form stays as it was.
    EXPECT_EQ(stored("exportLengthInTime"), 0);
    EXPECT_TRUE(view->timeRow()->isVisibleTo(view.get()));
}

TEST_F(AudioExportViewTest, ReopeningShowsTheLastChoices)
{
    {
        auto view = open();
        press(view->lengthTypeControl(), 1);
        choose(view->measuresRow(), {7});
        // The time row is chosen while it is hidden behind Measures, and its value is written all
        // the same.
        choose(view->timeRow(), {4, 30});
    }
    auto view = open();
    EXPECT_TRUE(view->lengthTypeControl()->segment(1)->isChecked());
    // Row 7 shows as 8 measures, one more than the row index.
    EXPECT_EQ(view->measuresRow()->valueLabel()->text(), "8 measures");
    press(view->lengthTypeControl(), 0);
    EXPECT_EQ(view->timeRow()->valueLabel()->text(), "4 min 30 seconds");
}

// The settings file is shared: a hand-edited value shows and exports clamped,
// never as an endless or negative run time.
TEST_F(AudioExportViewTest, StoredValuesOutsideThePickersAreShownAndSentClamped)
{
    struct Case {
        const char* name;
        platform::PropertyList type;
        platform::PropertyList measures;
        platform::PropertyList seconds;
        QString text;
        std::string action;
    };
    // Measures clamp into 1 to 1000 and seconds into 0 to 959. A negative time clamps to 0 and so
    // exports only the zero-time alert. A type other than 1, whether numeric or text, opens on
    // Time.
    const std::vector<Case> cases{
        {"no measures", std::int64_t{1}, std::int64_t{0}, std::int64_t{60}, "1 measure", audioExport(-1, 1)},
        {"negative measures", std::int64_t{1}, std::int64_t{-40}, std::int64_t{60}, "1 measure", audioExport(-1, 1)},
        {"too many measures", std::int64_t{1}, std::int64_t{5000}, std::int64_t{60}, "1000 measures",
         audioExport(-1, 1000)},
        {"too long", std::int64_t{0}, std::int64_t{16}, std::int64_t{100000}, "15 min 59 seconds",
         audioExport(959, -1)},
        {"negative time", std::int64_t{0}, std::int64_t{16}, std::int64_t{-5}, "0 min 0 seconds", zeroTimeAlert()},
        {"no such type", std::int64_t{7}, std::int64_t{16}, std::int64_t{90}, "1 min 30 seconds", audioExport(90, -1)},
        {"a text for a type", std::string("measures"), std::int64_t{16}, std::int64_t{90}, "1 min 30 seconds",
         audioExport(90, -1)},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Written before open() so the view reads them when it is built.
        store->set("exportType", test.type);
        store->set("exportLengthInMeasures", test.measures);
        store->set("exportLengthInTime", test.seconds);
        recorder.descriptions.clear();
        auto view = open();
        // Whichever row is visible is the one the stored type chose.
        const bool byMeasures = view->measuresRow()->isVisibleTo(view.get());
        EXPECT_EQ((byMeasures ? view->measuresRow() : view->timeRow())->valueLabel()->text(), test.text);
        user::click(view->exportButton());
        EXPECT_EQ(recorder.descriptions, std::vector<std::string>{test.action});
    }
}

TEST_F(AudioExportViewTest, AValueWrittenElsewhereShowsWithoutADispatch)
{
    auto view = open();
    store->set("exportType", platform::PropertyList(std::int64_t{1}));
    store->set("exportLengthInMeasures", platform::PropertyList(std::int64_t{3}));
    // Runs the main-queue work pending after the store writes before the view is checked.
    runner->runPending();
    EXPECT_TRUE(view->measuresRow()->isVisibleTo(view.get()));
    EXPECT_EQ(view->measuresRow()->valueLabel()->text(), "3 measures");
    // apply() after an outside change records no action.
    view->apply();
    EXPECT_TRUE(recorder.descriptions.empty());
}

} // namespace
} // namespace tactivo
