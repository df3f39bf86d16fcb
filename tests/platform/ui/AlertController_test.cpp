/*
 * Tests for AlertController, presented through a ViewController. Buttons keep the order they were
 * added in, both in actions() and in the laid-out view, for both styles. Presenting shows a
 * window-modal dialog without blocking, and a tap dismisses the alert before its handler runs.
 * Escape, reject(), closing the window or quitting the application runs the cancel-style action,
 * when there is one. An alert is answered once per presentation, even when a second input reaches
 * the dialog after the answer. Most tests leave the presenter as the alert's only owner, so the
 * alert is released at dismissal while the dialog itself lives on until runDeferredDeletions frees
 * it.
 */
#include "platform/ui/AlertController.h"

#include "tests/platform/ui/UserEvents.h"

#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <utility>

#include <gtest/gtest.h>

// Under AddressSanitizer freed memory is overwritten, so a read of a freed
// dialog inside Qt, which is not instrumented, faults instead of passing.
extern "C" const char* __asan_default_options();
// AddressSanitizer calls this hook at startup if it is defined. The option sets how many bytes of
// each freed block get filled, so a freed dialog of up to 4096 bytes is overwritten whole.
extern "C" const char* __asan_default_options()
{
    return "max_free_fill_size=4096";
}

namespace tactivo::platform {
namespace {

// Walks indices up to actions().size() and reads each button's text, so it relies on buttonAt
// returning a button for every index in that range.
std::vector<QString> buttonTexts(const AlertController& alert)
{
    std::vector<QString> texts;
    for (std::size_t index = 0; index < alert.actions().size(); ++index)
        texts.push_back(alert.buttonAt(index)->text());
    return texts;
}

TEST(AlertControllerTest, ButtonsKeepTheOrderTheyWereAddedInWhateverTheirStyle)
{
    // Ordering must not depend on style: a cancel button added first stays first, and a
    // destructive one stays in the middle.
    for (auto style : {AlertController::Style::alert, AlertController::Style::actionSheet}) {
        AlertController alert("Title", "Message", style);
        alert.addAction({"Cancel", AlertButton::Style::cancel, {}});
        alert.addAction({"Delete", AlertButton::Style::destructive, {}});
        alert.addAction({"Keep", AlertButton::Style::defaultStyle, {}});
        EXPECT_EQ(buttonTexts(alert), (std::vector<QString>{"Cancel", "Delete", "Keep"}));
        // The layout too, top to bottom or left to right.
        const auto widgets = alert.view()->findChildren<QPushButton*>();
        ASSERT_EQ(widgets.size(), 3);
        // An action sheet stacks its buttons, so their y coordinates are compared; an alert sets
        // them side by side, so their x coordinates are compared.
        const auto position = [&](int index) {
            const QPoint point = alert.buttonAt(std::size_t(index))->pos();
            return style == AlertController::Style::actionSheet ? point.y() : point.x();
        };
        // pos() reflects the layout only once it has run, so the view is sized and laid out before
        // the positions are read.
        alert.view()->adjustSize();
        EXPECT_LT(position(0), position(1));
        EXPECT_LT(position(1), position(2));
    }
}

TEST(AlertControllerTest, PresentingOpensWithoutBlockingAndATapDismissesBeforeTheHandlerRuns)
{
    auto root = std::make_shared<ViewController>();
    root->view()->show();
    auto alert = std::make_shared<AlertController>("Title", "Message", AlertController::Style::alert);
    std::vector<std::string> events;
    // The handler checks whether the root still has something presented, which shows whether
    // dismissal came before it.
    alert->addAction({"Okay", AlertButton::Style::defaultStyle, [&] {
                          events.push_back(root->presentedViewController() ? "handler while shown"
                                                                           : "handler after dismissal");
                      }});
    ASSERT_TRUE(root->present(alert, true));
    auto* dialog = qobject_cast<QDialog*>(alert->view());
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible()) << "open() returned with the dialog showing";
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);

    // The click is handled synchronously, so both dismissal and the handler have already happened
    // when click() returns.
    alert->buttonAt(0)->click();
    EXPECT_EQ(events, std::vector<std::string>{"handler after dismissal"});
    EXPECT_FALSE(dialog->isVisible());
}

TEST(AlertControllerTest, EscapeTapsTheCancelButton)
{
    auto root = std::make_shared<ViewController>();
    root->view()->show();
    auto alert = std::make_shared<AlertController>("", "", AlertController::Style::actionSheet);
    std::vector<std::string> tapped;
    alert->addAction({"One", AlertButton::Style::defaultStyle, [&] { tapped.push_back("One"); }});
    alert->addAction({"Cancel", AlertButton::Style::cancel, [&] { tapped.push_back("Cancel"); }});
    root->present(alert, true);
    // reject() is what QDialog does on Escape. It must run the cancel-style action, not "One", and
    // clear the root's presented controller.
    qobject_cast<QDialog*>(alert->view())->reject();
    EXPECT_EQ(tapped, std::vector<std::string>{"Cancel"});
    EXPECT_EQ(root->presentedViewController().get(), nullptr);
}

TEST(AlertControllerTest, TextFieldsAreEditableAndATapOutOfRangeDoesNothing)
{
    AlertController alert("Name", "", AlertController::Style::alert);
    QLineEdit* field = alert.addTextField();
    field->setText("Groove");
    ASSERT_EQ(alert.textFields().size(), 1u);
    EXPECT_EQ(alert.textFields()[0]->text(), "Groove");
    // With no actions, index 3 is out of range: the tap is ignored, and buttonAt reports the
    // missing button as nullptr.
    alert.tapAction(3);
    EXPECT_EQ(alert.buttonAt(3), nullptr);
}

// The presenter holds the only reference to the alert, as in the program, so
// dismissal releases it while Qt is still inside the dialog's own signals.
TEST(AlertControllerTest, AnAlertDismissedWithoutAButtonIsFreedOnlyOnceItsSignalsAreDone)
{
    // Three ways to dismiss without pressing a button. The quit way queues a zero-delay quit and
    // then enters the event loop, so the loop processes the application's quit while the dialog is
    // still open.
    const std::vector<std::pair<const char*, std::function<void(QDialog*)>>> ways = {
        {"Escape", [](QDialog* dialog) { user::pressKey(dialog, Qt::Key_Escape); }},
        {"close button", [](QDialog* dialog) { user::closeWindow(dialog); }},
        {"quit",
         [](QDialog*) {
             QTimer::singleShot(0, [] { QCoreApplication::quit(); });
             QApplication::exec();
         }},
    };
    // Without a cancel button nothing is run, so cancelled must stay 0; with one, its handler must
    // run exactly once.
    for (const bool withCancelButton : {true, false}) {
        for (const auto& [way, dismissAlert] : ways) {
            SCOPED_TRACE(std::string(way) + (withCancelButton ? " with a cancel button" : " without one"));
            auto root = std::make_shared<ViewController>();
            root->view()->show();
            std::weak_ptr<ViewController> weakAlert;
            QPointer<QDialog> dialog;
            int cancelled = 0;
            {
                // Scoped to this block, so after the block the presenter holds the only strong
                // reference.
                auto alert = std::make_shared<AlertController>("Title", "Message", AlertController::Style::alert);
                alert->addAction({"Okay", AlertButton::Style::defaultStyle, {}});
                if (withCancelButton)
                    alert->addAction({"Cancel", AlertButton::Style::cancel, [&] { ++cancelled; }});
                ASSERT_TRUE(root->present(alert, true));
                dialog = qobject_cast<QDialog*>(alert->view());
                weakAlert = alert;
            }
            ASSERT_TRUE(dialog && dialog->isVisible());
            dismissAlert(dialog);
            EXPECT_EQ(cancelled, withCancelButton ? 1 : 0);
            EXPECT_EQ(root->presentedViewController().get(), nullptr);
            // The alert must already be released by the presenter, while the dialog still exists.
            EXPECT_TRUE(weakAlert.expired());
            // Only after the deferred deletions run may the QPointer go null.
            user::runDeferredDeletions();
            EXPECT_TRUE(dialog.isNull()) << "the dialog is freed, not left behind";
        }
    }
}

// Input queued while the main thread is busy, or a double click, reaches the
// dialog after the first answer and before the event loop frees it.
TEST(AlertControllerTest, AnAlertIsAnsweredOnceAndNeverUsedAfterItsAnswer)
{
    struct Way {
        const char* name;
        std::function<void(QPointer<QDialog>, QPointer<QPushButton>)> answer;
    };
    const Way ways[] = {
        {"click Okay", [](QPointer<QDialog>, QPointer<QPushButton> okay) { user::click(okay); }},
        {"Return", [](QPointer<QDialog> dialog, QPointer<QPushButton>) { user::pressKey(dialog, Qt::Key_Return); }},
        {"Escape", [](QPointer<QDialog> dialog, QPointer<QPushButton>) { user::pressKey(dialog, Qt::Key_Escape); }},
    };
    // When the test keeps its own reference in held, dismissal must not free the alert; the checks
    // run both ways.
    for (const bool presenterHoldsTheOnlyReference : {true, false}) {
        for (const Way& first : ways) {
            for (const Way& second : ways) {
                SCOPED_TRACE(std::string(first.name) + ", then " + second.name +
                             (presenterHoldsTheOnlyReference ? ", the presenter lets go" : ", the alert is held"));
                auto root = std::make_shared<ViewController>();
                root->view()->show();
                std::vector<std::string> answers;
                std::shared_ptr<AlertController> held;
                std::weak_ptr<AlertController> weakAlert;
                QPointer<QDialog> dialog;
                QPointer<QPushButton> okay;
                {
                    auto alert = std::make_shared<AlertController>("Playlist changed elsewhere", "",
                                                                   AlertController::Style::alert);
                    alert->addAction({"Okay", AlertButton::Style::defaultStyle, [&] { answers.push_back("Okay"); }});
                    alert->addAction({"Cancel", AlertButton::Style::cancel, [&] { answers.push_back("Cancel"); }});
                    ASSERT_TRUE(root->present(alert, true));
                    dialog = qobject_cast<QDialog*>(alert->view());
                    // okay is guarded by QPointer, so the second answer's lambdas receive a null
                    // pointer rather than a dangling one if the button is gone.
                    okay = alert->buttonAt(0);
                    weakAlert = alert;
                    if (!presenterHoldsTheOnlyReference)
                        held = alert;
                }
                first.answer(dialog, okay);
                ASSERT_EQ(answers.size(), 1u);
                // The alert expires at the first answer only when the presenter owned it alone.
                // For example, with held set, weakAlert stays alive until held.reset().
                EXPECT_EQ(weakAlert.expired(), presenterHoldsTheOnlyReference);
                // The dialog waits for the event loop to free it; the second
                // answer reaches it before then.
                ASSERT_FALSE(dialog.isNull());
                // The second answer is one of click, Return or Escape, and may even repeat the
                // first. Whichever it is, it must add no entry to answers.
                second.answer(dialog, okay);
                EXPECT_EQ(answers.size(), 1u) << "answered once";
                EXPECT_EQ(root->presentedViewController().get(), nullptr);
                // After held is dropped nothing else may keep the alert, so the answered alert
                // holds no reference to itself.
                held.reset();
                EXPECT_TRUE(weakAlert.expired());
                user::runDeferredDeletions();
                EXPECT_TRUE(dialog.isNull());
            }
        }
    }
}

TEST(AlertControllerTest, AnAlertPresentedAgainAfterItsAnswerAnswersAgain)
{
    auto root = std::make_shared<ViewController>();
    root->view()->show();
    int answers = 0;
    auto alert = std::make_shared<AlertController>("Title", "", AlertController::Style::alert);
    alert->addAction({"Okay", AlertButton::Style::defaultStyle, [&] { ++answers; }});
    // Each presentation allows one answer: the second click of each pair is ignored. After
    // presentation 1 answers is 1, and after presentation 2 it is 2, so presenting again resets
    // the guard.
    for (int presentation = 1; presentation <= 2; ++presentation) {
        ASSERT_TRUE(root->present(alert, true));
        user::click(alert->buttonAt(0));
        user::click(alert->buttonAt(0));
        EXPECT_EQ(answers, presentation);
    }
}

TEST(AlertControllerTest, InATextEntryAlertEnterConfirmsAndEscapeCancels)
{
    struct Case {
        const char* key;
        int code;
        Qt::KeyboardModifiers modifiers;
        std::vector<std::string> expected;
    };
    // Return and keypad Enter, which Qt reports as Key_Enter with KeypadModifier, must both
    // confirm; Escape must cancel.
    const Case cases[] = {
        {"Return", Qt::Key_Return, Qt::NoModifier, {"confirmed Groove"}},
        {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, {"confirmed Groove"}},
        {"Escape", Qt::Key_Escape, Qt::NoModifier, {"cancelled"}},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.key);
        auto root = std::make_shared<ViewController>();
        root->view()->show();
        std::vector<std::string> events;
        QPointer<QLineEdit> field;
        QPointer<QDialog> dialog;
        {
            // Built as the router builds its text entry: the field, then the
            // button in default style, then Cancel.
            auto alert = std::make_shared<AlertController>("Rename", "Enter a name", AlertController::Style::alert);
            field = alert->addTextField();
            std::weak_ptr<AlertController> weakAlert = alert;
            // Capturing a weak_ptr keeps the alert's own action from holding a strong reference to
            // it. A shared_ptr there would form a cycle and the alert would never be freed.
            alert->addAction({"Okay", AlertButton::Style::defaultStyle, [&events, weakAlert] {
                                  // The expected "confirmed Groove" requires this lock to succeed:
                                  // the alert must still be alive while its handler runs, even
                                  // though dismissal came first.
                                  if (auto shown = weakAlert.lock())
                                      events.push_back("confirmed " + shown->textFields()[0]->text().toStdString());
                              }});
            alert->addAction({"Cancel", AlertButton::Style::cancel, [&events] { events.push_back("cancelled"); }});
            ASSERT_TRUE(root->present(alert, true));
            dialog = qobject_cast<QDialog*>(alert->view());
        }
        user::typeText(field, "Groove");
        ASSERT_EQ(field->text(), "Groove");
        // The key goes to the line edit, not the dialog, so Enter in the field must still reach
        // the button choice.
        user::pressKey(field, entry.code, entry.modifiers);
        EXPECT_EQ(events, entry.expected);
        EXPECT_EQ(root->presentedViewController().get(), nullptr);
        user::runDeferredDeletions();
        EXPECT_TRUE(dialog.isNull());
    }
}

TEST(AlertControllerTest, EnterPressesTheOneButtonOrTheOneQuestionBesideCancelButNeverPicksBetweenChoices)
{
    struct Case {
        const char* name;
        std::vector<AlertButton::Style> styles;
        std::vector<std::string> expected;
    };
    // Enter presses a button only when there is one clear answer. A single button is pressed. One
    // default-style button beside Cancel is pressed at whatever index it has: index 1 when Cancel
    // comes first. A destructive choice or two default choices leave Enter with no effect.
    const Case cases[] = {
        {"one Okay", {AlertButton::Style::defaultStyle}, {"tapped 0"}},
        {"Remove or Cancel", {AlertButton::Style::destructive, AlertButton::Style::cancel}, {}},
        {"two choices", {AlertButton::Style::defaultStyle, AlertButton::Style::defaultStyle}, {}},
        {"a question and Cancel", {AlertButton::Style::defaultStyle, AlertButton::Style::cancel}, {"tapped 0"}},
        {"Cancel and a question", {AlertButton::Style::cancel, AlertButton::Style::defaultStyle}, {"tapped 1"}},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        auto root = std::make_shared<ViewController>();
        root->view()->show();
        std::vector<std::string> events;
        QPointer<QDialog> dialog;
        {
            auto alert = std::make_shared<AlertController>("Metronome imported", "", AlertController::Style::alert);
            for (std::size_t index = 0; index < entry.styles.size(); ++index)
                alert->addAction({"Button", entry.styles[index],
                                  [&events, index] { events.push_back("tapped " + std::to_string(index)); }});
            ASSERT_TRUE(root->present(alert, true));
            dialog = qobject_cast<QDialog*>(alert->view());
        }
        ASSERT_FALSE(dialog.isNull());
        // An alert dialog is at least 270 pixels wide.
        EXPECT_GE(dialog->minimumWidth(), 270);
        user::pressKey(dialog, Qt::Key_Return, Qt::NoModifier);
        EXPECT_EQ(events, entry.expected);
        // Frees this case's dialog before the next case presents a new one.
        user::runDeferredDeletions();
    }
}

} // namespace
} // namespace tactivo::platform
