#pragma once

#include "app/store/KeyboardType.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QLineEdit;

namespace tactivo {

namespace platform {
class AlertController;
} // namespace platform

// The single text field of the routers' text-input alert: the initial text
// (none: empty), a clear button while editing, and the keyboard type as input
// hints when one is given. Sentence capitalisation has no desktop counterpart.
void configureAlertTextField(QLineEdit& field, const std::optional<std::string>& text,
                             std::optional<KeyboardType> keyboardType);

// The confirming button's handler: hands the first field's text, empty text
// included, to the completion. An alert already released, or one without a
// field, calls nothing.
std::function<void()> submitAlertText(std::weak_ptr<platform::AlertController> alert,
                                      std::function<void(const std::string&)> completion);

} // namespace tactivo
