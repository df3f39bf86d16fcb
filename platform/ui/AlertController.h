#pragma once

#include "platform/ui/ViewController.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QDialog;
class QObject;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QBoxLayout;

namespace tactivo::platform {

// One button of an alert or action sheet.
struct AlertButton {
    enum class Style { defaultStyle, cancel, destructive };

    QString title;
    Style style = Style::defaultStyle;
    std::function<void()> handler;
};

// An alert or action sheet as a non-blocking dialog. Buttons keep the order
// they were added in, whatever their style. A tap dismisses the dialog, then
// runs the button's handler. In an alert with a text field, Enter taps the
// first button in default style; Escape taps the cancel button. A
// presentation is answered once: later clicks and keys do nothing.
class AlertController : public ViewController {
public:
    enum class Style { alert, actionSheet };

    AlertController(const QString& title, const QString& message, Style style);
    ~AlertController() override;

    Style preferredStyle() const { return style_; }
    QString title() const { return title_; }
    QString message() const { return message_; }

    void addAction(AlertButton button);
    const std::vector<AlertButton>& actions() const { return buttons_; }
    QPushButton* buttonAt(std::size_t index) const;

    // Alerts only; the field is shown above the buttons.
    QLineEdit* addTextField();
    const std::vector<QLineEdit*>& textFields() const { return textFields_; }

    // What a tap on the button at index does; out of range, or on an alert
    // already answered, does nothing.
    void tapAction(std::size_t index);

protected:
    QWidget* loadView() override;
    void showPresented(ViewController& presenter) override;

private:
    QDialog* dialog();
    void chooseDefaultButton();

    QString title_;
    QString message_;
    Style style_;
    std::vector<AlertButton> buttons_;
    std::vector<QPushButton*> buttonWidgets_;
    std::vector<QLineEdit*> textFields_;
    QVBoxLayout* fieldsLayout_ = nullptr;
    QBoxLayout* buttonsLayout_ = nullptr;
    bool answered_ = false;
    // The context of every connection to the dialog: the dialog outlives this
    // controller until the event loop frees it, and input queued meanwhile
    // must not reach a freed controller.
    std::unique_ptr<QObject> signalContext_;
};

} // namespace tactivo::platform
