/*
 * Sets up the text field of a text-input alert and builds the handler that reads that field back
 * when the alert is confirmed. configureAlertTextField runs when the field is created. The closure
 * from submitAlertText holds the alert only weakly, so a confirm that arrives after the alert is
 * released does nothing.
 */
#include "app/documents/AlertTextInput.h"

#include "platform/ui/AlertController.h"

#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

namespace tactivo {

namespace {

// Maps the keyboard type to Qt input-method hints; the default type falls through to no hints.
Qt::InputMethodHints hintsFor(KeyboardType type)
{
    switch (type) {
    case KeyboardType::numberPad:
        return Qt::ImhDigitsOnly;
    case KeyboardType::decimalPad:
        return Qt::ImhFormattedNumbersOnly;
    case KeyboardType::numbersAndPunctuation:
        return Qt::ImhPreferNumbers;
    case KeyboardType::defaultType:
        break;
    }
    return Qt::ImhNone;
}

} // namespace

void configureAlertTextField(QLineEdit& field, const std::optional<std::string>& text,
                             std::optional<KeyboardType> keyboardType)
{
    field.setText(text ? QString::fromStdString(*text) : QString());
    field.setClearButtonEnabled(true);
    if (!keyboardType)
        return;
    field.setInputMethodHints(hintsFor(*keyboardType));
    // A number pad types digits and one decimal point, nothing else.
    if (*keyboardType == KeyboardType::numberPad || *keyboardType == KeyboardType::decimalPad) {
        // Static, so the pattern is compiled once and shared by every field; the validator is
        // parented to the field and is freed with it.
        static const QRegularExpression number(QStringLiteral("[0-9]*\\.?[0-9]*"));
        field.setValidator(new QRegularExpressionValidator(number, &field));
    }
}

std::function<void()> submitAlertText(std::weak_ptr<platform::AlertController> alert,
                                      std::function<void(const std::string&)> completion)
{
    return [alert = std::move(alert), completion = std::move(completion)] {
        const auto shown = alert.lock();
        if (!shown || shown->textFields().empty() || !completion)
            return;
        completion(shown->textFields().front()->text().toStdString());
    };
}

} // namespace tactivo
