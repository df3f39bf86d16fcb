#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace tactivo {

// A settings row: a button centred over the row with a centred caption under
// it. The cell keeps no state: tapping runs the action it was last given.
class SettingsScreenCellButton : public QWidget {
public:
    SettingsScreenCellButton(const QString& title, const QString& caption, std::function<void()> action,
                             QWidget* parent = nullptr);

    // A parent that rebuilds its rows gives the caption and action again.
    void apply(const QString& caption, std::function<void()> action);

    QPushButton* button() const { return button_; }
    QLabel* captionLabel() const { return caption_; }

private:
    void pressed();
    QPushButton* button_;
    QLabel* caption_;
    std::function<void()> action_;
};

} // namespace tactivo
