#include "app/documents/AlertTextInput.h"

#include "platform/ui/AlertController.h"

#include <QLineEdit>

namespace tactivo {

namespace {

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
    if (keyboardType)
        field.setInputMethodHints(hintsFor(*keyboardType));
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
