#pragma once

#include "platform/ui/ViewController.h"

#include <QString>

namespace tactivo {

// A tab whose screen is not built yet: one line that says what comes there.
class PlaceholderPage : public platform::ViewController {
public:
    explicit PlaceholderPage(QString text);

    const QString& text() const { return text_; }

protected:
    QWidget* loadView() override;

private:
    QString text_;
};

} // namespace tactivo
