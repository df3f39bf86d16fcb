/*
 * Tests how configureAlertTextField sets up an alert's text field for each keyboard type, how
 * submitAlertText passes the field's text on, or calls nothing when there is no alert or no field,
 * and how DocumentPickerDelegate turns picked files into import actions.
 */
#include "app/documents/AlertTextInput.h"

#include "app/shell/DocumentPickerDelegate.h"
#include "app/store/TactivoActions.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/DocumentPickerViewController.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace tactivo {
namespace {

using platform::AlertController;

TEST(AlertTextInputTest, TheFieldShowsItsTextWithAClearButtonAndAnEmptiedFieldPassesEmptyText)
{
    // A test case: the initial text, which may be absent, the keyboard type, the text expected in
    // the field, and the input hints expected.
    struct Case {
        std::optional<std::string> text;
        std::optional<KeyboardType> keyboard;
        QString shown;
        Qt::InputMethodHints hints;
    };
    // Without a keyboard type the field has no hints; a decimal pad allows formatted numbers and a
    // number pad allows digits only. Absent text and empty text both show empty.
    const std::vector<Case> cases{
        {"Groove", std::nullopt, "Groove", Qt::ImhNone},
        {std::nullopt, KeyboardType::decimalPad, "", Qt::ImhFormattedNumbersOnly},
        {"", KeyboardType::numberPad, "", Qt::ImhDigitsOnly},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.shown.toStdString());
        auto alert = std::make_shared<AlertController>("Rename", "", AlertController::Style::alert);
        QLineEdit& field = *alert->addTextField();
        configureAlertTextField(field, test.text, test.keyboard);
        EXPECT_EQ(field.text(), test.shown);
        EXPECT_TRUE(field.isClearButtonEnabled());
        EXPECT_EQ(field.inputMethodHints(), test.hints);

        std::vector<std::string> entered;
        // The callable is built before the field is cleared, so it must read the field's text when
        // it is called, not when it is made.
        const auto submit = submitAlertText(alert, [&](const std::string& text) { entered.push_back(text); });
        field.clear();
        submit();
        // Exactly one call, with the empty string: an emptied field is still submitted.
        EXPECT_EQ(entered, std::vector<std::string>{""});
    }
}

TEST(AlertTextInputTest, ANumberPadTakesDigitsAndOneDecimalPointOnly)
{
    struct Case {
        std::optional<KeyboardType> keyboard;
        QString typed;
        QString shown;
    };
    // The dot in "92.5.1" after the first one is dropped; the decimal pad drops the minus sign,
    // comma, space and letter; numbers-and-punctuation keeps the slash; and without a keyboard
    // type every character stays.
    const std::vector<Case> cases{
        {KeyboardType::numberPad, "12a0", "120"},   {KeyboardType::numberPad, "92.5.1", "92.51"},
        {KeyboardType::decimalPad, "-7,5 e", "75"}, {KeyboardType::numbersAndPunctuation, "4/4", "4/4"},
        {std::nullopt, "Groove 2", "Groove 2"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.typed.toStdString());
        auto alert = std::make_shared<AlertController>("Tempo", "", AlertController::Style::alert);
        QLineEdit& field = *alert->addTextField();
        configureAlertTextField(field, std::string(), test.keyboard);
        for (const QChar character : test.typed) {
            // The key code is 0 and the character is carried only as event text, so what gets
            // through depends on the field's filtering of the text alone.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(character));
            QApplication::sendEvent(&field, &press);
        }
        EXPECT_EQ(field.text(), test.shown);
    }
}

TEST(AlertTextInputTest, AnAlertAlreadyGoneOrWithoutAFieldCallsNothing)
{
    int calls = 0;
    auto counting = [&](const std::string&) { ++calls; };
    auto withoutField = std::make_shared<AlertController>("Rename", "", AlertController::Style::alert);
    // An alert with no text field: the returned callable must not call the handler.
    submitAlertText(withoutField, counting)();

    std::function<void()> submit;
    {
        // This alert's only shared pointer ends with the block, so submit runs after the alert is
        // gone.
        auto alert = std::make_shared<AlertController>("Rename", "", AlertController::Style::alert);
        configureAlertTextField(*alert->addTextField(), std::string("Groove"), std::nullopt);
        submit = submitAlertText(alert, counting);
    }
    submit();
    // Neither call reached the handler.
    EXPECT_EQ(calls, 0);
}

TEST(DocumentPickerDelegateTest, EveryPickedFileBecomesOneImportInPickingOrder)
{
    std::vector<std::string> actions;
    DocumentPickerDelegate delegate([&](const TactivoActions& action) { actions.push_back(action.description()); });
    platform::DocumentPickerViewController picker({"public.item"});
    // The actions keep the order of the picks, not a sorted order.
    delegate.documentPickerDidPickDocuments(picker, {"/in/c.metronome", "/in/a.playlist", "/in/b.metronome"});
    EXPECT_EQ(actions, (std::vector<std::string>{TactivoActions::importFile("/in/c.metronome").description(),
                                                 TactivoActions::importFile("/in/a.playlist").description(),
                                                 TactivoActions::importFile("/in/b.metronome").description()}));
    // An empty pick adds no action.
    delegate.documentPickerDidPickDocuments(picker, {});
    EXPECT_EQ(actions.size(), 3u);
}

} // namespace
} // namespace tactivo
