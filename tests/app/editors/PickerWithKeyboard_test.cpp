/*
 * Tests PickerWithKeyboard, a row that opens a popup of picker columns and writes the chosen rows
 * through a Binding. Harness stores the selection, records every write, counts the row's callback,
 * and re-applies the row on each write, as the store's rebuild does. A test clicks the row to open
 * the popup, turns columns with synthetic mouse clicks, and finishes with Done, Cancel or Escape.
 * It then compares the recorded writes with the expected selection, including stored indices that
 * fall outside their column, and checks resized columns, custom content, title fitting, and a row
 * released by its own dispatch.
 */
#include "app/editors/PickerWithKeyboard.h"

#include "app/editors/GeneralMIDIPrograms.h"
#include "app/editors/QVLabel.h"
#include "tests/platform/ui/UserEvents.h"
#include "tests/support/MainQueueRunner.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tactivo {
namespace {

namespace user = platform::user;

// rows(3) gives "row 0", "row 1", "row 2".
QStringList rows(int count, const QString& prefix = "row ")
{
    QStringList list;
    for (int index = 0; index < count; ++index)
        list << prefix + QString::number(index);
    return list;
}

QStringList toList(const std::vector<std::string>& texts)
{
    QStringList list;
    for (const std::string& text : texts)
        list << QString::fromStdString(text);
    return list;
}

// The stored selection behind the row, written only through the binding; every
// write re-applies the row, as the store's rebuild does before a dispatch returns.
struct Harness {
    std::vector<int> stored;
    // Each value the binding's setter received, in order.
    std::vector<std::vector<int>> writes;
    // How often the row's callback ran; Done runs it once.
    int callbacks = 0;
    QString title = "Time signature";
    std::vector<QStringList> items;
    std::unique_ptr<PickerWithKeyboard> row;

    explicit Harness(std::vector<QStringList> columns, std::vector<int> selection, QWidget* content = nullptr)
        : stored(std::move(selection)), items(std::move(columns))
    {
        row = std::make_unique<PickerWithKeyboard>(
            QStringList{"Numerator", "Denominator"}, [this] { ++callbacks; }, content);
        row->resize(360, 44);
        row->show();
        // Applied at construction, so the row shows the stored selection before any test step.
        apply();
    }

    Binding<std::vector<int>> binding()
    {
        // The getter returns a copy of stored. The setter re-applies the row before returning,
        // which the release test relies on.
        return {[this] { return stored; },
                [this](const std::vector<int>& value) {
                    writes.push_back(value);
                    stored = value;
                    apply();
                }};
    }
    // The value text is always "4/4".
    void apply() { row->apply(title, "4/4", items, binding()); }

    PickerColumn* column(std::size_t index) const { return row->popup()->columns().at(index); }
    std::vector<int> shown() const { return row->popup()->selectedRows(); }

    // A user's click on a row of a column.
    void turn(std::size_t index, int to) const
    {
        PickerColumn* wheel = column(index);
        // Pending events are processed first, so the row rectangle read below reflects the
        // laid-out column.
        QApplication::processEvents();
        // Scrolled into view first, so the click lands on the wanted row inside the viewport.
        wheel->scrollTo(wheel->model()->index(to, 0));
        const QPoint at = wheel->visualRect(wheel->model()->index(to, 0)).center();
        const QPoint global = wheel->viewport()->mapToGlobal(at);
        // Press and release are sent straight to the viewport and handled before this returns.
        QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(wheel->viewport(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(wheel->viewport(), &release);
    }
};

class PickerWithKeyboardTest : public ::testing::Test {
protected:
    testing::MainQueueRunner runner;
};

TEST_F(PickerWithKeyboardTest, DoneWritesEveryColumnAndCancelWritesNothing)
{
    enum class Finish { done, cancel, escape };
    struct Case {
        std::string name;
        std::vector<QStringList> items;
        std::vector<int> selections;
        std::vector<std::pair<std::size_t, int>> turns;
        bool type = false;
        Finish finish = Finish::done;
        std::optional<std::vector<int>> written; // none: nothing written, no callback
    };
    const std::vector<QStringList> twoColumns = {rows(16), toList({"1", "2", "4", "8", "16"})};
    const std::vector<Case> cases = {
        {"done unchanged", twoColumns, {3, 2}, {}, false, Finish::done, std::vector<int>{3, 2}},
        {"done after turning", twoColumns, {3, 2}, {{0, 6}, {1, 4}}, false, Finish::done, std::vector<int>{6, 4}},
        {"cancel", twoColumns, {3, 2}, {{0, 6}}, false, Finish::cancel, std::nullopt},
        {"escape", twoColumns, {3, 2}, {{1, 0}}, false, Finish::escape, std::nullopt},
        {"short selections", twoColumns, {5}, {}, false, Finish::done, std::vector<int>{5, 0}},
        {"extra selections ignored", twoColumns, {1, 1, 9}, {}, false, Finish::done, std::vector<int>{1, 1}},
        {"no columns", {}, {}, {}, false, Finish::done, std::vector<int>{}},
        {"typed keys ignored", twoColumns, {3, 2}, {}, true, Finish::done, std::vector<int>{3, 2}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Harness harness(test.items, test.selections);
        EXPECT_FALSE(harness.row->isEditing());
        user::click(harness.row.get());
        ASSERT_TRUE(harness.row->isEditing());
        // The popup has one column per item list, none when there are no lists.
        ASSERT_EQ(harness.row->popup()->columns().size(), test.items.size());
        for (const auto& [column, to] : test.turns)
            harness.turn(column, to);
        if (test.type) {
            for (QWidget* target :
                 {static_cast<QWidget*>(harness.column(0)), static_cast<QWidget*>(harness.row->popup())}) {
                user::typeText(target, "8x");
                user::pressKey(target, Qt::Key_Backspace);
            }
        }
        // The turned wheels, kept to check that cancelling leaves them as they are.
        const std::vector<int> turned = harness.shown();
        switch (test.finish) {
        case Finish::done:
            user::click(harness.row->popup()->doneButton());
            break;
        case Finish::cancel:
            user::click(harness.row->popup()->cancelButton());
            break;
        case Finish::escape:
            // Escape on a column finishes like Cancel.
            user::pressKey(harness.column(0), Qt::Key_Escape);
            break;
        }
        EXPECT_FALSE(harness.row->isEditing());
        if (test.written) {
            EXPECT_EQ(harness.writes, std::vector<std::vector<int>>{*test.written});
            EXPECT_EQ(harness.callbacks, 1);
        } else {
            EXPECT_TRUE(harness.writes.empty());
            EXPECT_EQ(harness.callbacks, 0);
            // The wheels stay turned until the next apply sets them again.
            EXPECT_EQ(harness.shown(), turned);
            harness.apply();
            // Applying again sets the wheels back to the stored selection.
            EXPECT_EQ(harness.shown(), test.selections);
        }
    }
}

// A stored sequence length of 0 reads row -1, one of 350 steps row 349; a
// program above 127 reads a row past the list of 129 choices.
TEST_F(PickerWithKeyboardTest, AnIndexOutsideItsColumnShowsTheNearestRowAndDoneKeepsIt)
{
    struct Case {
        std::vector<int> stored;
        std::vector<int> shown;
        std::vector<std::pair<std::size_t, int>> turns;
        std::vector<int> written;
    };
    const Case cases[] = {
        {{-1, 129}, {0, 128}, {}, {-1, 129}},
        {{349, 500}, {199, 128}, {}, {349, 500}},
        {{-7, 10}, {0, 10}, {}, {-7, 10}},
        {{349, 10}, {199, 10}, {{1, 3}}, {349, 3}},
        {{349, 10}, {199, 10}, {{0, 150}}, {150, 10}},
        // The nearest row shown is picked once the user presses it.
        {{349, 10}, {199, 10}, {{0, 199}}, {199, 10}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(::testing::PrintToString(test.stored) + " " + ::testing::PrintToString(test.turns));
        // 200 rows, so a stored 349 lies past the end and reads row 199.
        Harness harness({rows(200), toList(midiPatchChoices())}, test.stored);
        EXPECT_EQ(harness.shown(), test.shown);
        user::click(harness.row.get());
        for (const auto& [column, to] : test.turns)
            harness.turn(column, to);
        user::click(harness.row->popup()->doneButton());
        EXPECT_EQ(harness.writes, std::vector<std::vector<int>>{test.written});
        EXPECT_EQ(harness.callbacks, 1);
    }
}

TEST_F(PickerWithKeyboardTest, ColumnsKeepTheirRowWhenTheirItemsChange)
{
    Harness harness({rows(10), rows(10)}, {7, 8});
    harness.items = {rows(20), rows(5), rows(0)};
    harness.stored = {};
    // The first column keeps 7 of its 20 rows and the second, now 5 rows, clamps 8 to 4.
    harness.apply();
    // A shorter column stands on its last row; an empty one on none.
    EXPECT_EQ(harness.shown(), (std::vector<int>{7, 4, -1}));
    harness.items = {rows(3)};
    harness.apply();
    // The dropped columns are freed by deferred deletion, which runs here before the check.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The single remaining column of 3 rows clamps 7 to 2.
    EXPECT_EQ(harness.shown(), std::vector<int>{2});
}

TEST_F(PickerWithKeyboardTest, ContentReplacesTheRowTextsButTheBarKeepsTheTitle)
{
    auto* content = new QLabel("custom fraction 7/8");
    Harness harness({rows(4)}, {1}, content);
    EXPECT_EQ(harness.row->content(), content);
    // With content given, the row has no title label of its own.
    EXPECT_EQ(harness.row->titleLabel(), nullptr);
    for (const QLabel* label : harness.row->findChildren<QLabel*>()) {
        // Only labels in the row's window count, which leaves out the popup.
        if (label->window() == harness.row->window()) {
            EXPECT_NE(label->text(), harness.title);
            EXPECT_NE(label->text(), "4/4");
        }
    }
    EXPECT_EQ(harness.row->popup()->titleLabel()->text(), harness.title);
    // The column labels passed at construction are kept.
    EXPECT_EQ(harness.row->labels(), (QStringList{"Numerator", "Denominator"}));

    Harness plain({rows(4)}, {1});
    EXPECT_EQ(plain.row->titleLabel()->text(), plain.title);
    EXPECT_EQ(plain.row->valueLabel()->text(), "4/4");
}

TEST_F(PickerWithKeyboardTest, ALongTitleShrinksBetweenCancelAndDone)
{
    Harness harness({rows(4)}, {1});
    harness.title = "A picker title longer than its bar";
    harness.apply();
    harness.row->open();
    // Processed so the popup is laid out before the title's size is read.
    QApplication::processEvents();
    QVLabel* title = harness.row->popup()->titleLabel();
    // The unshrunk size, against which the fitted size is compared.
    const int base = QFontInfo(title->font()).pixelSize();
    EXPECT_LT(title->fittedPixelSize(), base);
    // It shrinks no further than a legible size; beyond that it is cut.
    EXPECT_GE(title->fittedPixelSize(), 11);
    QFont fitted = title->font();
    fitted.setPixelSize(title->fittedPixelSize());
    if (title->fittedPixelSize() > 11) {
        EXPECT_LE(QFontMetricsF(fitted).horizontalAdvance(title->text()), title->contentsRect().width());
    }
    // The title stays between Cancel and Done.
    EXPECT_LE(title->geometry().right(), harness.row->popup()->doneButton()->geometry().left());
    EXPECT_GE(title->geometry().left(), harness.row->popup()->cancelButton()->geometry().right());
}

TEST_F(PickerWithKeyboardTest, TheRowMayBeReleasedByTheDispatchItsDoneRuns)
{
    Harness harness({rows(4)}, {1});
    // The store's rebuild drops the row (a screen frees it later, never inside its signal).
    auto binding = harness.binding();
    PickerWithKeyboard* row = harness.row.get();
    // The setter releases the harness's ownership and schedules deletion, so the row is freed
    // after it finishes handling Done.
    row->apply(harness.title, "4/4", harness.items, {binding.get, [&](const std::vector<int>& value) {
                                                         harness.writes.push_back(value);
                                                         harness.row.release()->deleteLater();
                                                     }});
    row->open();
    user::click(row->popup()->doneButton());
    // The deferred deletion runs; the checks show that one write of {1} and one callback happened
    // before the row was freed.
    user::runDeferredDeletions();
    EXPECT_EQ(harness.writes, std::vector<std::vector<int>>{{1}});
    EXPECT_EQ(harness.callbacks, 1);
}

} // namespace
} // namespace tactivo
