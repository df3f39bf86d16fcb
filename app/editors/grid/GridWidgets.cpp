/*
 * Implements small grid-editor widgets. There is a button that paints a named symbol and can snap
 * or animate its rotation, and a panel that fills a rounded tint behind its children. There is a
 * sequencer view that fits one measure to its own width and skips redraws when nothing drawn has
 * changed, and a helper that removes focus from a widget tree. SymbolButton keeps two angles:
 * rotation_ is the target and drawnRotation_ is what paintEvent uses, which a turn animation moves
 * toward the target.
 */
#include "app/editors/grid/GridWidgets.h"

#include "app/editors/EditorAnimations.h"
#include "app/editors/EditorLook.h"
#include "app/editors/SymbolImages.h"
#include "app/editors/grid/GridSequencerRules.h"
#include "app/screens/common/Look.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace tactivo::grid {

SymbolButton::SymbolButton(std::string symbol, QSize symbolSize, QWidget* parent)
    : QAbstractButton(parent), symbol_(std::move(symbol)), symbolSize_(symbolSize)
{
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(symbolSize_);
    setAccessibleName(QString::fromStdString(symbol_));
    setObjectName(QString::fromStdString(symbol_));
}

void SymbolButton::setRotation(double degrees)
{
    // Stopping running turns first makes a direct angle win over any animation in flight. The
    // turns are found by their object name among direct children only.
    for (auto* turning :
         findChildren<QVariantAnimation*>(QStringLiteral("editorAnimation"), Qt::FindDirectChildrenOnly))
        turning->stop();
    // Both angles must match to skip. A button caught mid-turn, for example drawn at 45 with a
    // target of 90, still snaps to 90.
    if (rotation_ == degrees && drawnRotation_ == degrees)
        return;
    rotation_ = degrees;
    drawnRotation_ = degrees;
    update();
}

void SymbolButton::turnTo(double degrees)
{
    // Read before setRotation, which overwrites drawnRotation_ with the target.
    const double from = drawnRotation_;
    setRotation(degrees);
    // No animation when the drawn angle is already the target.
    if (from == degrees)
        return;
    auto* turn = new QVariantAnimation(this);
    turn->setObjectName(QStringLiteral("editorAnimation"));
    turn->setStartValue(from);
    turn->setEndValue(degrees);
    turn->setDuration(editorAnimation::durationMilliseconds());
    turn->setEasingCurve(QEasingCurve::InOutQuad);
    connect(turn, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        drawnRotation_ = value.toDouble();
        update();
    });
    // setRotation left the drawn angle at the target, so it is put back here and painting starts
    // from the old angle.
    drawnRotation_ = from;
    // The animation deletes itself when it finishes, and also when a later setRotation stops it.
    turn->start(QAbstractAnimation::DeleteWhenStopped);
}

void SymbolButton::setSecondaryColor(bool secondary)
{
    secondary_ = secondary;
    update();
}

void SymbolButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A disabled button paints at half opacity.
    painter.setOpacity(isEnabled() ? 1.0 : 0.5);
    const QColor color = secondary_ ? editorLook::secondaryText().toQColor() : Look::linkBlueDynamic().toQColor();
    const QRectF box(QPointF(0, 0), QSizeF(size()));
    // Rotation is about the widget's centre, so the symbol turns in place.
    painter.translate(box.center());
    painter.rotate(drawnRotation_);
    painter.translate(-box.center());
    symbols::paint(painter, symbol_, box, color);
}

TintPanel::TintPanel(QWidget* parent) : QWidget(parent)
{ }

void TintPanel::setTint(const QColor& color)
{
    if (tint_ == color)
        return;
    tint_ = color;
    update();
}

void TintPanel::paintEvent(QPaintEvent*)
{
    // The default transparent tint paints nothing at all.
    if (tint_.alpha() == 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    painter.fillPath(shape, tint_);
}

MeasureSequencerView::MeasureSequencerView(platform::NotificationCenter& center, DispatchFunction dispatch,
                                           QWidget* parent)
    : SequencerView(center, std::move(dispatch), parent)
{
    setFocusPolicy(Qt::NoFocus);
}

void MeasureSequencerView::display(const Subdivision& subdivision, const Metronome& metronome,
                                   const SequencerDisplaySettings& settings, std::int64_t page,
                                   bool isActivelyRendering)
{
    // The store publishes at every beat; only a change of what is drawn redraws.
    if (shown_ && subdivision == subdivision_ && metronome == metronome_ && page == page_ &&
        isActivelyRendering == isActivelyRendering_)
        return;
    shown_ = true;
    subdivision_ = subdivision;
    metronome_ = metronome;
    settings_ = settings;
    page_ = page;
    isActivelyRendering_ = isActivelyRendering;
    // Only reached when something compared above has changed, or on the first call.
    reconfigure();
}

void MeasureSequencerView::resizeEvent(QResizeEvent* event)
{
    SequencerView::resizeEvent(event);
    // Resizing recomputes the measure width even when nothing else changed.
    reconfigure();
}

void MeasureSequencerView::reconfigure()
{
    // The caller's width mode is always replaced with one measure at the view's current width.
    settings_.widthMode = SequencerDisplaySettings::WidthMode::measureWidth(width());
    configure(subdivision_, metronome_, settings_, page_, isActivelyRendering_);
}

void keepFocusAway(QWidget* root)
{
    // findChildren searches recursively, so nested widgets are covered, but only those existing at
    // the time of the call.
    root->setFocusPolicy(Qt::NoFocus);
    for (QWidget* child : root->findChildren<QWidget*>())
        child->setFocusPolicy(Qt::NoFocus);
}

} // namespace tactivo::grid
