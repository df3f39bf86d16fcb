/*
 * Builds the settings-form widgets: sections of rows stacked in a scrolling column, and the
 * slider, switch, segmented control and stepper that show a binding's value. Each control stores
 * its binding in apply() and sets what it shows with signals blocked. It calls the binding's
 * setter only from a handler of a user action. The switch and the segmented control first snap
 * back to the last applied value, so only a later apply() changes what they show. Colours that
 * depend on the appearance are set at construction and again on every appearanceChanged signal of
 * the shared AppearanceService.
 */
#include "app/editors/FormControls.h"

#include "app/editors/EditorLook.h"
#include "app/editors/SymbolImages.h"
#include "app/screens/common/Look.h"
#include "platform/ui/AppearanceService.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tactivo {

namespace {

// The label colour that follows the appearance, set where the palette is read.
void useSecondaryText(QLabel* label)
{
    // Only the WindowText role is changed; the label keeps the rest of its current palette.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, editorLook::secondaryText().toQColor());
    label->setPalette(palette);
}

// Labels whose palette colour depends on the appearance take it again on a change.
void followAppearance(QLabel* label)
{
    useSecondaryText(label);
    // The label is the connection's context object, so the connection ends when the label is
    // destroyed and the lambda never runs on a deleted label.
    QObject::connect(&platform::AppearanceService::shared(), &platform::AppearanceService::appearanceChanged, label,
                     [label] { useSecondaryText(label); });
}

} // namespace

// The Expanding horizontal policy lets the control grow from 100 toward the 200-pixel cap when the
// row has room. The vertical policy is left as the control had it.
void applyFormControlSize(QWidget* control)
{
    control->setMinimumWidth(100);
    control->setMaximumWidth(200);
    control->setSizePolicy(QSizePolicy::Expanding, control->sizePolicy().verticalPolicy());
}

// ---- FormSection ----

FormSection::FormSection(const QString& header, const QString& footer, QWidget* parent)
    : QWidget(parent), header_(new QLabel(this)), panel_(new QFrame(this)), rows_(new QVBoxLayout(panel_)),
      footer_(new QLabel(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 8, 16, 8);
    layout->setSpacing(6);
    header_->setFont(editorLook::captionFont());
    footer_->setFont(editorLook::captionFont());
    footer_->setWordWrap(true);
    followAppearance(header_);
    followAppearance(footer_);
    panel_->setObjectName("formSectionPanel");
    panel_->setAutoFillBackground(false);
    rows_->setContentsMargins(16, 0, 16, 0);
    rows_->setSpacing(0);
    layout->addWidget(header_);
    layout->addWidget(panel_);
    layout->addWidget(footer_);
    // These run after the labels are in the layout, so an empty header or footer starts out
    // hidden.
    setHeader(header);
    setFooter(footer);
    // The panel's rounded background is drawn by its parent's style sheet.
    const auto tint = [this] {
        // HexArgb keeps the background's alpha. The object-name selector matches the panel alone,
        // so the rows inside it do not each draw a rounded background.
        panel_->setStyleSheet(QStringLiteral("#formSectionPanel { background: %1; border-radius: 10px; }")
                                  .arg(editorLook::groupedBackground().toQColor().name(QColor::HexArgb)));
    };
    tint();
    connect(&platform::AppearanceService::shared(), &platform::AppearanceService::appearanceChanged, this, tint);
}

// addWidget reparents the content to the row. The 44-pixel minimum keeps a short row as tall as a
// titled one.
QWidget* FormSection::addRow(QWidget* content)
{
    auto* row = new QWidget(panel_);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, editorLook::rowVerticalPadding, 0, editorLook::rowVerticalPadding);
    layout->addWidget(content);
    row->setMinimumHeight(44);
    rows_->addWidget(row);
    return row;
}

QWidget* FormSection::addRow(const QString& title, QWidget* control)
{
    auto* row = new QWidget(panel_);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, editorLook::rowVerticalPadding, 0, editorLook::rowVerticalPadding);
    auto* titleLabel = new QLabel(title, row);
    titleLabel->setFont(editorLook::bodyFont());
    layout->addWidget(titleLabel);
    // The stretch takes the spare width, pushing the control to the right edge.
    layout->addStretch(1);
    layout->addWidget(control);
    row->setMinimumHeight(44);
    rows_->addWidget(row);
    return row;
}

void FormSection::setHeader(const QString& header)
{
    // The text shows upper-cased. Its visibility follows whether the given text is empty.
    header_->setText(header.toUpper());
    header_->setVisible(!header.isEmpty());
}

void FormSection::setFooter(const QString& footer)
{
    footer_->setText(footer);
    footer_->setVisible(!footer.isEmpty());
}

int FormSection::rowCount() const
{
    // Only addRow adds to this layout, so each item is one row.
    return rows_->count();
}

QWidget* FormSection::row(int index) const
{
    // itemAt returns null for an index out of range, so this gives nullptr rather than failing.
    QLayoutItem* item = rows_->itemAt(index);
    return item ? item->widget() : nullptr;
}

// ---- Form ----

Form::Form(QWidget* parent) : QScrollArea(parent)
{
    auto* content = new QWidget;
    sections_ = new QVBoxLayout(content);
    sections_->setContentsMargins(0, 8, 0, 8);
    sections_->setSpacing(12);
    // The trailing stretch keeps sections at the top when the form is taller than its content.
    // addSection relies on it being the last item.
    sections_->addStretch(1);
    setWidget(content);
    // The content follows the viewport's width, so with the horizontal scroll bar off only
    // vertical scrolling remains.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

// count() - 1 is the stretch's index. For example, with two sections the layout holds three items
// and the new one goes in at index 2, after them.
FormSection* Form::addSection(FormSection* section)
{
    // Before the closing stretch.
    sections_->insertWidget(sections_->count() - 1, section);
    return section;
}

// ---- FormSlider ----

FormSlider::FormSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent)
{
    // The value 0..1 maps onto 1000 integer positions.
    setRange(0, positions);
    applyFormControlSize(this);
    // Acts on what the user does (drag, click on the track, wheel, keys); a
    // programmatic setValue() triggers no action.
    connect(this, &QAbstractSlider::actionTriggered, this, [this](int) { userAction(); });
}

void FormSlider::apply(const Binding<float>& value)
{
    binding_ = value;
    // Without a getter the slider shows 0.
    const float shown = binding_.get ? binding_.get() : 0.0f;
    const QSignalBlocker blocker(this);
    // Values outside 0..1 sit at the ends. For example, 0.4567 becomes lround(456.7) = 457. The
    // blocker keeps valueChanged from firing.
    setValue(static_cast<int>(std::lround(std::clamp(shown, 0.0f, 1.0f) * positions)));
}

// When actionTriggered fires, sliderPosition() already holds the position the action leads to. For
// example, 250 sends 0.25.
void FormSlider::userAction()
{
    // The position the action leads to; the value follows after this signal.
    const float value = static_cast<float>(sliderPosition()) / positions;
    const auto set = binding_.set;
    if (set)
        set(value);
}

// ---- FormSwitch ----

FormSwitch::FormSwitch(QWidget* parent) : QAbstractButton(parent)
{
    // Checkable, so clicked carries the toggled state that is passed on as the requested value.
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, &FormSwitch::userClicked);
}

void FormSwitch::apply(const Binding<bool>& value)
{
    binding_ = value;
    // shown_ keeps the applied value that userClicked restores.
    shown_ = binding_.get ? binding_.get() : false;
    const QSignalBlocker blocker(this);
    setChecked(shown_);
}

void FormSwitch::userClicked(bool checked)
{
    {
        // What shows is what the store says: the next apply() turns it.
        const QSignalBlocker blocker(this);
        setChecked(shown_);
    }
    // The click's requested state goes out, not what is shown.
    const auto set = binding_.set;
    if (set)
        set(checked);
}

QSize FormSwitch::sizeHint() const
{
    // Together with the Fixed policy this makes the switch always 51 by 31 pixels.
    return QSize(51, 31);
}

void FormSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = platform::AppearanceService::shared().isDark();
    // The track is inset 1 pixel, and a radius of half its height rounds its ends fully.
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const qreal radius = track.height() / 2;
    const QColor off = dark ? QColor(57, 57, 61) : QColor(233, 233, 235);
    const QColor on(52, 199, 89);
    // A disabled switch is drawn at half opacity.
    painter.setOpacity(isEnabled() ? 1.0 : 0.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? on : off);
    painter.drawRoundedRect(track, radius, radius);
    // The knob sits 2 pixels inside the track. At 51x31 the track is 49x29 from (1,1), so the knob
    // is 25 wide. It is drawn at x = 50 - 2 - 25 = 23 when checked and at x = 3 when off.
    const qreal knob = track.height() - 4;
    const qreal x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
}

// ---- FormSegmentedControl ----

FormSegmentedControl::FormSegmentedControl(const QStringList& segments, QWidget* parent)
    : QWidget(parent), group_(new QButtonGroup(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    group_->setExclusive(true);
    for (int index = 0; index < segments.size(); ++index) {
        auto* button = new QToolButton(this);
        button->setText(segments[index]);
        button->setCheckable(true);
        button->setAutoRaise(false);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Each button's id is its segment index, so idClicked reports the index the binding holds.
        group_->addButton(button, index);
        layout->addWidget(button);
    }
    // Called after the buttons are added, so the width limits bound the whole row of segments.
    applyFormControlSize(this);
    connect(group_, &QButtonGroup::idClicked, this, &FormSegmentedControl::userChose);
    // The chosen segment stands out as a raised tile on a sunken track.
    const auto tint = [this] {
        const bool dark = platform::AppearanceService::shared().isDark();
        // %1 is the track, %2 the chosen tile and %3 the text colour, each picked for dark or
        // light.
        setStyleSheet(
            QStringLiteral("QToolButton { border: none; padding: 4px 8px; background: %1; color: %3; }"
                           "QToolButton:checked { background: %2; font-weight: 600; }")
                .arg(dark ? "#1c1c1e" : "#e5e5ea", dark ? "#636366" : "#ffffff", dark ? "#f2f2f7" : "#000000"));
    };
    tint();
    connect(&platform::AppearanceService::shared(), &platform::AppearanceService::appearanceChanged, this, tint);
}

void FormSegmentedControl::apply(const Binding<std::int64_t>& selection)
{
    binding_ = selection;
    // Without a getter it shows -1, which checks no segment.
    show(binding_.get ? binding_.get() : -1);
}

void FormSegmentedControl::show(std::int64_t index)
{
    shown_ = index;
    const QSignalBlocker blocker(group_);
    // An exclusive group keeps one button checked: lift it to clear them all.
    group_->setExclusive(false);
    for (QAbstractButton* button : group_->buttons())
        button->setChecked(group_->id(button) == index);
    group_->setExclusive(true);
}

void FormSegmentedControl::userChose(int index)
{
    // The click has already checked the chosen button; showing shown_ again undoes it until an
    // apply() brings the stored value.
    show(shown_);
    const auto set = binding_.set;
    if (set)
        set(index);
}

QAbstractButton* FormSegmentedControl::segment(int index) const
{
    // Null for an index that has no segment.
    return group_->button(index);
}

int FormSegmentedControl::count() const
{
    return static_cast<int>(group_->buttons().size());
}

// ---- FormStepper ----

FormStepper::FormStepper(std::int64_t lower, std::int64_t upper, std::int64_t step, QWidget* parent)
    : QWidget(parent), lower_(lower), upper_(upper), step_(step), valueLabel_(new QLabel(this)),
      decrement_(new QToolButton(this)), increment_(new QToolButton(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    valueLabel_->setFont(editorLook::bodyFont());
    followAppearance(valueLabel_);
    layout->addWidget(valueLabel_);
    decrement_->setText(QStringLiteral("−"));
    increment_->setText(QStringLiteral("+"));
    for (QToolButton* button : {decrement_, increment_}) {
        // Both buttons have the same fixed size, so the row's width depends only on the label.
        button->setFixedSize(47, 32);
        layout->addWidget(button);
    }
    connect(decrement_, &QToolButton::clicked, this, [this] { userStepped(-1); });
    connect(increment_, &QToolButton::clicked, this, [this] { userStepped(+1); });
}

void FormStepper::apply(const Binding<std::int64_t>& value)
{
    binding_ = value;
    shown_ = binding_.get ? binding_.get() : 0;
    valueLabel_->setText(QString::number(shown_));
    // Each button is disabled only at or beyond its bound. For example, with bounds 1..10 and a
    // stored 12, + is disabled but - stays enabled and sends max(11, 1) = 11.
    decrement_->setEnabled(shown_ > lower_);
    increment_->setEnabled(shown_ < upper_);
}

void FormStepper::userStepped(int direction)
{
    // The next value is clamped into the bounds. For example, at 8 with step 5 and upper 10, +
    // sends 10, not 13.
    const std::int64_t next = direction > 0 ? std::min(shown_ + step_, upper_) : std::max(shown_ - step_, lower_);
    const auto set = binding_.set;
    if (set)
        set(next);
}

} // namespace tactivo
