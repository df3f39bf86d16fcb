/*
 * Paints and drives the full-width START/STOP bar and the "Add Subdivision" bar, both drawn by one
 * helper as an inset blue rounded bar with spaced white text. configure() records the playing flag
 * and input type, and press() dispatches stop or start from them. A left-button release inside
 * either bar counts as a press; the add bar dispatches linkPressed for addSubdivision.
 */
#include "app/screens/main/StartStopButton.h"

#include "app/screens/common/Look.h"
#include "app/store/TactivoActions.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace tactivo {

namespace {

// Pixel size with absolute letter spacing added after each letter.
QFont spacedFont(int pixelSize, double spacing)
{
    QFont font;
    font.setPixelSize(pixelSize);
    font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return font;
}

// A blue rounded bar inset by `outer`, with white centred text.
void paintBar(QWidget& widget, const QString& text, const QFont& font, double outer)
{
    QPainter painter(&widget);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bar = QRectF(widget.rect()).adjusted(outer, outer, -outer, -outer);
    QPainterPath shape;
    shape.addRoundedRect(bar, Look::standardCornerRadius, Look::standardCornerRadius);
    painter.fillPath(shape, Look::accentBlueColor());
    painter.setPen(Qt::white);
    painter.setFont(font);
    // Letter spacing also follows the last letter; shift it back to centre the word.
    const double trailing = font.letterSpacing() / 2.0;
    painter.drawText(bar.translated(trailing, 0), Qt::AlignCenter, text);
}

} // namespace

StartStopButton::StartStopButton(DispatchFunction dispatch, QWidget* parent)
    : QWidget(parent), dispatch_(std::move(dispatch))
{
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
}

void StartStopButton::configure(bool isPlaying, MetronomeInputType inputType)
{
    inputType_ = inputType;
    // Only the playing flag shows in the title, so only its change repaints; the input type is
    // stored quietly for the next start.
    if (isPlaying != isPlaying_) {
        isPlaying_ = isPlaying;
        update();
    }
}

void StartStopButton::press()
{
    // Without a dispatch a press does nothing.
    if (!dispatch_)
        return;
    if (isPlaying_)
        dispatch_(TactivoActions::sendMetronomeStopCommand());
    else
        dispatch_(TactivoActions::sendMetronomeStartCommand(inputType_));
}

QSize StartStopButton::sizeHint() const
{
    QFontMetrics metrics(spacedFont(28, 10));
    // Text height plus 8 of padding plus twice the 5 inset that paintEvent uses; the width is a
    // minimum the screen stretches.
    return {200, metrics.height() + 2 * 4 + 2 * 5};
}

void StartStopButton::paintEvent(QPaintEvent*)
{
    paintBar(*this, title(), spacedFont(28, 10), 5.0);
}

void StartStopButton::mouseReleaseEvent(QMouseEvent* event)
{
    // A release outside the bar, as after dragging off it, does not press.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        press();
}

AddSubdivisionBar::AddSubdivisionBar(DispatchFunction dispatch, QWidget* parent)
    : QWidget(parent), dispatch_(std::move(dispatch))
{
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
}

QSize AddSubdivisionBar::sizeHint() const
{
    QFontMetrics metrics(spacedFont(20, 6));
    // Text height plus 20 of padding plus twice the 4 inset that paintEvent uses.
    return {200, metrics.height() + 2 * 10 + 2 * 4};
}

void AddSubdivisionBar::paintEvent(QPaintEvent*)
{
    paintBar(*this, QStringLiteral("Add Subdivision"), spacedFont(20, 6), 4.0);
}

void AddSubdivisionBar::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && dispatch_)
        dispatch_(TactivoActions::linkPressed(ControlType::addSubdivision()));
}

} // namespace tactivo
