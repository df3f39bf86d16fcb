#pragma once

#include "app/editors/Binding.h"

#include <QAbstractButton>
#include <QFrame>
#include <QScrollArea>
#include <QSlider>
#include <QWidget>

#include <cstdint>
#include <vector>

class QButtonGroup;
class QLabel;
class QToolButton;
class QVBoxLayout;

namespace tactivo {

// The controls of the editors' forms. Each shows the value its binding reads
// in apply() and writes through the binding only on a user's signal (a click,
// a slider action, a segment's id), never on valueChanged, so apply() cannot
// dispatch. A control shows a new value only when the next apply() reads it.
// A handler calls a copy of the setter: the dispatch it runs re-applies the
// control, replacing its binding, while the handler is still on the stack.

// Sliders and segmented controls: from 100 to 200 pixels wide, ideally 100.
void applyFormControlSize(QWidget* control);

// A form's group of rows: a header above, rows on a rounded panel, a caption
// below. Header and caption are hidden while empty.
class FormSection : public QWidget {
public:
    explicit FormSection(const QString& header = QString(), const QString& footer = QString(),
                         QWidget* parent = nullptr);

    // A row holding the widget; returns the row.
    QWidget* addRow(QWidget* content);
    // A row with the title at the left and the control at the right.
    QWidget* addRow(const QString& title, QWidget* control);
    void setHeader(const QString& header);
    void setFooter(const QString& footer);

    QLabel* headerLabel() const { return header_; }
    QLabel* footerLabel() const { return footer_; }
    int rowCount() const;
    QWidget* row(int index) const;

private:
    QLabel* header_;
    QFrame* panel_;
    QVBoxLayout* rows_;
    QLabel* footer_;
};

// A scrolling column of sections.
class Form : public QScrollArea {
public:
    explicit Form(QWidget* parent = nullptr);
    FormSection* addSection(FormSection* section);

private:
    QVBoxLayout* sections_;
};

// A value from 0 to 1, without step, as a slider of 1000 positions.
class FormSlider : public QSlider {
public:
    explicit FormSlider(QWidget* parent = nullptr);
    static constexpr int positions = 1000;

    void apply(const Binding<float>& value);

private:
    void userAction();
    Binding<float> binding_;
};

// An on/off switch.
class FormSwitch : public QAbstractButton {
public:
    explicit FormSwitch(QWidget* parent = nullptr);

    void apply(const Binding<bool>& value);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void userClicked(bool checked);
    Binding<bool> binding_;
    bool shown_ = false;
};

// One choice of several side by side; the binding holds the segment's index.
// Segments keep the order given.
class FormSegmentedControl : public QWidget {
public:
    explicit FormSegmentedControl(const QStringList& segments, QWidget* parent = nullptr);

    // An index outside the segments selects none.
    void apply(const Binding<std::int64_t>& selection);
    QAbstractButton* segment(int index) const;
    int count() const;

private:
    void userChose(int index);
    void show(std::int64_t index);
    QButtonGroup* group_;
    Binding<std::int64_t> binding_;
    std::int64_t shown_ = -1;
};

// A value stepped between closed bounds by - and + buttons. The stored value
// is shown as stored, also outside the bounds (a spin box would clamp it and
// emit the clamped value); a button that would leave the bounds is disabled.
class FormStepper : public QWidget {
public:
    FormStepper(std::int64_t lower, std::int64_t upper, std::int64_t step = 1, QWidget* parent = nullptr);

    void apply(const Binding<std::int64_t>& value);
    // The "%lld" text of the value beside the buttons; callers may hide it.
    QLabel* valueLabel() const { return valueLabel_; }
    QToolButton* decrementButton() const { return decrement_; }
    QToolButton* incrementButton() const { return increment_; }

private:
    void userStepped(int direction);
    std::int64_t lower_;
    std::int64_t upper_;
    std::int64_t step_;
    QLabel* valueLabel_;
    QToolButton* decrement_;
    QToolButton* increment_;
    Binding<std::int64_t> binding_;
    std::int64_t shown_ = 0;
};

} // namespace tactivo
