#include "platform/ui/AlertController.h"

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace tactivo::platform {
namespace {

std::vector<QString> buttonTexts(const AlertController& alert)
{
    std::vector<QString> texts;
    for (std::size_t index = 0; index < alert.actions().size(); ++index)
        texts.push_back(alert.buttonAt(index)->text());
    return texts;
}

TEST(AlertControllerTest, ButtonsKeepTheOrderTheyWereAddedInWhateverTheirStyle)
{
    for (auto style : {AlertController::Style::alert, AlertController::Style::actionSheet}) {
        AlertController alert("Title", "Message", style);
        alert.addAction({"Cancel", AlertButton::Style::cancel, {}});
        alert.addAction({"Delete", AlertButton::Style::destructive, {}});
        alert.addAction({"Keep", AlertButton::Style::defaultStyle, {}});
        EXPECT_EQ(buttonTexts(alert), (std::vector<QString>{"Cancel", "Delete", "Keep"}));
        // The layout too, top to bottom or left to right.
        const auto widgets = alert.view()->findChildren<QPushButton*>();
        ASSERT_EQ(widgets.size(), 3);
        const auto position = [&](int index) {
            const QPoint point = alert.buttonAt(std::size_t(index))->pos();
            return style == AlertController::Style::actionSheet ? point.y() : point.x();
        };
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
    alert->addAction({"Okay", AlertButton::Style::defaultStyle, [&] {
                          events.push_back(root->presentedViewController() ? "handler while shown"
                                                                           : "handler after dismissal");
                      }});
    ASSERT_TRUE(root->present(alert, true));
    auto* dialog = qobject_cast<QDialog*>(alert->view());
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible()) << "open() returned with the dialog showing";
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);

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
    qobject_cast<QDialog*>(alert->view())->reject();
    EXPECT_EQ(tapped, std::vector<std::string>{"Cancel"});
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

TEST(AlertControllerTest, TextFieldsAreEditableAndATapOutOfRangeDoesNothing)
{
    AlertController alert("Name", "", AlertController::Style::alert);
    QLineEdit* field = alert.addTextField();
    field->setText("Groove");
    ASSERT_EQ(alert.textFields().size(), 1u);
    EXPECT_EQ(alert.textFields()[0]->text(), "Groove");
    alert.tapAction(3);
    EXPECT_EQ(alert.buttonAt(3), nullptr);
}

} // namespace
} // namespace tactivo::platform
