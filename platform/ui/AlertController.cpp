#include "platform/ui/AlertController.h"

#include <QBoxLayout>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

namespace tactivo::platform {

AlertController::AlertController(const QString& title, const QString& message, Style style)
    : title_(title), message_(message), style_(style), signalContext_(std::make_unique<QObject>())
{
    // The fields and buttons live in the dialog, so it is made at once.
    view();
}

AlertController::~AlertController() = default;

QWidget* AlertController::loadView()
{
    auto* dialog = new QDialog;
    dialog->setWindowTitle(title_);
    // As wide as a phone's alert, so a sentence is not wrapped word by word.
    dialog->setMinimumWidth(270);
    auto* layout = new QVBoxLayout(dialog);
    if (!title_.isEmpty()) {
        auto* label = new QLabel(title_);
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
        label->setAlignment(Qt::AlignHCenter);
        label->setWordWrap(true);
        label->setObjectName("title");
        layout->addWidget(label);
    }
    if (!message_.isEmpty()) {
        auto* label = new QLabel(message_);
        label->setAlignment(Qt::AlignHCenter);
        label->setWordWrap(true);
        label->setObjectName("message");
        layout->addWidget(label);
    }
    fieldsLayout_ = new QVBoxLayout;
    layout->addLayout(fieldsLayout_);
    // An action sheet is a column of buttons; an alert puts them in a row.
    buttonsLayout_ = style_ == Style::actionSheet ? static_cast<QBoxLayout*>(new QVBoxLayout)
                                                  : static_cast<QBoxLayout*>(new QHBoxLayout);
    layout->addLayout(buttonsLayout_);
    // Escape or the window's close button: the cancel button when there is one.
    QObject::connect(dialog, &QDialog::rejected, signalContext_.get(), [this] {
        if (answered_)
            return;
        for (std::size_t index = 0; index < buttons_.size(); ++index) {
            if (buttons_[index].style == AlertButton::Style::cancel) {
                tapAction(index);
                return;
            }
        }
        answered_ = true;
        dismiss(false);
    });
    return dialog;
}

void AlertController::showPresented(ViewController& presenter)
{
    answered_ = false;
    ViewController::showPresented(presenter);
}

QDialog* AlertController::dialog()
{
    return static_cast<QDialog*>(view());
}

void AlertController::addAction(AlertButton button)
{
    dialog();
    auto* widget = new QPushButton(button.title);
    widget->setAutoDefault(false);
    // An alert answers Enter, Escape and clicks; the space bar presses none
    // of its buttons. An action sheet's choices keep the focus, so the
    // keyboard can pick one.
    if (style_ == Style::alert)
        widget->setFocusPolicy(Qt::NoFocus);
    if (button.style == AlertButton::Style::cancel) {
        QFont font = widget->font();
        font.setBold(true);
        widget->setFont(font);
    }
    const std::size_t index = buttons_.size();
    QObject::connect(widget, &QPushButton::clicked, signalContext_.get(), [this, index] { tapAction(index); });
    buttonsLayout_->addWidget(widget);
    buttons_.push_back(std::move(button));
    buttonWidgets_.push_back(widget);
    chooseDefaultButton();
}

QPushButton* AlertController::buttonAt(std::size_t index) const
{
    return index < buttonWidgets_.size() ? buttonWidgets_[index] : nullptr;
}

QLineEdit* AlertController::addTextField()
{
    dialog();
    auto* field = new QLineEdit;
    fieldsLayout_->addWidget(field);
    textFields_.push_back(field);
    chooseDefaultButton();
    return field;
}

void AlertController::chooseDefaultButton()
{
    // An alert that asks for text confirms it with Enter: its first button
    // in default style is the dialog's default button. An alert with one
    // button only tells something: Enter closes it.
    if (style_ != Style::alert)
        return;
    if (textFields_.empty()) {
        // Otherwise its one button in default style, when it has one such
        // button beside Cancel ("Turn on" in a question); choices and
        // destructive buttons are never pressed by Enter.
        const auto defaults = std::count_if(buttons_.begin(), buttons_.end(), [](const AlertButton& button) {
            return button.style == AlertButton::Style::defaultStyle;
        });
        for (std::size_t index = 0; index < buttonWidgets_.size(); ++index)
            buttonWidgets_[index]->setDefault(
                buttonWidgets_.size() == 1 ||
                (defaults == 1 && buttons_[index].style == AlertButton::Style::defaultStyle));
        return;
    }
    for (std::size_t index = 0; index < buttons_.size(); ++index) {
        if (buttons_[index].style == AlertButton::Style::defaultStyle) {
            buttonWidgets_[index]->setDefault(true);
            return;
        }
    }
}

void AlertController::tapAction(std::size_t index)
{
    if (index >= buttons_.size() || answered_)
        return;
    answered_ = true;
    // Dismissal may drop the last reference to this alert.
    const std::shared_ptr<ViewController> keep = weak_from_this().lock();
    const std::function<void()> handler = buttons_[index].handler;
    dismiss(true);
    if (handler)
        handler();
}

} // namespace tactivo::platform
