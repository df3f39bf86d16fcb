#pragma once

#include "app/editors/Binding.h"

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;

namespace tactivo {

class FormSwitch;

// A settings row: the title with a switch at the right and, when given, an
// explanatory caption under them, left-aligned over the row's width. A
// disabled cell shows its binding's value and ignores taps; the caption stays
// readable. The title is fixed; the rest is given again on every apply.
class SettingsScreenCellSwitch : public QWidget {
public:
    explicit SettingsScreenCellSwitch(const QString& title, QWidget* parent = nullptr);

    void apply(const std::optional<QString>& caption, const Binding<bool>& isOn, bool disabled);

    QLabel* titleLabel() const { return title_; }
    QLabel* captionLabel() const { return caption_; }
    FormSwitch* switchControl() const { return switch_; }

private:
    QLabel* title_;
    FormSwitch* switch_;
    QLabel* caption_;
};

} // namespace tactivo
