/*
 * Draws a fixed set of named symbols as vector strokes and fills, onto a painter, into an image or
 * as an icon. names() lists the accepted names. paint() rejects any other name, fits a square of
 * the box's smaller side centred in the box, scales the 24-unit grid onto it, and picks a drawing
 * helper by name. image() paints into a transparent image of the requested size, and icon() wraps
 * that image, so both return null results for an unknown name or an empty size. Each helper sets
 * its own pen and brush, and paint() saves and restores the painter around the helper.
 */
#include "app/editors/SymbolImages.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>
#include <array>

namespace tactivo::symbols {

namespace {

// Every symbol is drawn on a 24 by 24 grid, strokes 2 units wide with round
// ends, as the platform's symbol font draws them.
constexpr qreal grid = 24.0;
constexpr qreal strokeWidth = 2.0;

// Clearing the brush keeps closed shapes such as the circles as outlines rather than filled discs.
void strokePen(QPainter& painter, const QColor& color)
{
    QPen pen(color, strokeWidth);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
}

// With no pen, fills keep their exact geometry instead of growing by half a stroke width on each
// side.
void fillOnly(QPainter& painter, const QColor& color)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
}

void plus(QPainter& painter, const QColor& color)
{
    strokePen(painter, color);
    painter.drawLine(QPointF(4, 12), QPointF(20, 12));
    painter.drawLine(QPointF(12, 4), QPointF(12, 20));
}

void chevron(QPainter& painter, const QColor& color, bool left)
{
    strokePen(painter, color);
    // The two directions mirror each other about x = 12: 7.5 + 16.5 and 15.5 + 8.5 both make 24.
    const qreal tip = left ? 7.5 : 16.5;
    const qreal back = left ? 15.5 : 8.5;
    const std::array<QPointF, 3> points = {QPointF(back, 4), QPointF(tip, 12), QPointF(back, 20)};
    painter.drawPolyline(points.data(), static_cast<int>(points.size()));
}

void checkmark(QPainter& painter, const QColor& color)
{
    strokePen(painter, color);
    const std::array<QPointF, 3> points = {QPointF(4, 13), QPointF(9.5, 18.5), QPointF(20, 5)};
    painter.drawPolyline(points.data(), static_cast<int>(points.size()));
}

void minusCircle(QPainter& painter, const QColor& color)
{
    strokePen(painter, color);
    painter.drawEllipse(QPointF(12, 12), 9.5, 9.5);
    painter.drawLine(QPointF(7.5, 12), QPointF(16.5, 12));
}

void dial(QPainter& painter, const QColor& color)
{
    strokePen(painter, color);
    painter.drawEllipse(QPointF(12, 12), 9.5, 9.5);
    // The pointer from the centre towards the upper right, and a hub.
    painter.drawLine(QPointF(12, 12), QPointF(16, 7));
    fillOnly(painter, color);
    painter.drawEllipse(QPointF(12, 12), 1.8, 1.8);
}

void slidersHorizontal(QPainter& painter, const QColor& color)
{
    const std::array<qreal, 3> rows = {5.5, 12, 18.5};
    // The x position of each row's knob. The pen is set again on every pass because fillOnly()
    // removed it on the pass before.
    const std::array<qreal, 3> knobs = {15, 8, 13};
    for (std::size_t index = 0; index < rows.size(); ++index) {
        strokePen(painter, color);
        painter.drawLine(QPointF(3, rows[index]), QPointF(21, rows[index]));
        fillOnly(painter, color);
        painter.drawEllipse(QPointF(knobs[index], rows[index]), 2.8, 2.8);
    }
}

void speaker(QPainter& painter, const QColor& color)
{
    fillOnly(painter, color);
    QPainterPath body;
    body.moveTo(2, 9);
    body.lineTo(6, 9);
    body.lineTo(11, 4.5);
    body.lineTo(11, 19.5);
    body.lineTo(6, 15);
    body.lineTo(2, 15);
    body.closeSubpath();
    painter.drawPath(body);
    // Three waves, each a quarter circle about the cone's mouth.
    painter.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    for (qreal radius : {3.5, 6.5, 9.5}) {
        const QRectF circle(11 - radius, 12 - radius, 2 * radius, 2 * radius);
        // Qt measures arc angles in sixteenths of a degree, counterclockwise from three o'clock,
        // so this sweeps from -45° to +45°: the side of each circle to the right of x = 11.
        painter.drawArc(circle, -45 * 16, 90 * 16);
    }
}

void squareGrid(QPainter& painter, const QColor& color)
{
    fillOnly(painter, color);
    constexpr qreal cell = 4.6;
    constexpr qreal gap = 1.2;
    // Centres the cells in the grid: three rows take 3 × 4.6 + 2 × 1.2 = 16.2 units, so top is
    // 3.9; four columns take 22 units, so left is 1.0.
    constexpr qreal top = (grid - (3 * cell + 2 * gap)) / 2;
    constexpr qreal left = (grid - (4 * cell + 3 * gap)) / 2;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 4; ++column) {
            const QRectF square(left + column * (cell + gap), top + row * (cell + gap), cell, cell);
            painter.drawRoundedRect(square, 1.0, 1.0);
        }
    }
}

} // namespace

const std::vector<std::string_view>& names()
{
    static const std::vector<std::string_view> list = {
        "plus",
        "chevron.left",
        "chevron.right",
        "checkmark",
        "minus.circle",
        "dial",
        "slider.horizontal.3",
        "speaker.3",
        "square.grid.4x3.fill",
    };
    return list;
}

bool isKnown(std::string_view name)
{
    const auto& list = names();
    // Linear search; the list holds nine names.
    return std::find(list.begin(), list.end(), name) != list.end();
}

bool paint(QPainter& painter, std::string_view name, const QRectF& box, const QColor& color)
{
    if (!isKnown(name))
        return false;
    // For a 40 × 20 box, side is 20, so the square starts 10 units right of the box's left edge
    // and each grid unit becomes 20 / 24 of a pixel.
    const qreal side = std::min(box.width(), box.height());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    painter.scale(side / grid, side / grid);
    // Each name that isKnown() accepts has exactly one branch here, so a name added to names()
    // also needs a branch, or it paints nothing and still returns true.
    if (name == "plus")
        plus(painter, color);
    else if (name == "chevron.left")
        chevron(painter, color, true);
    else if (name == "chevron.right")
        chevron(painter, color, false);
    else if (name == "checkmark")
        checkmark(painter, color);
    else if (name == "minus.circle")
        minusCircle(painter, color);
    else if (name == "dial")
        dial(painter, color);
    else if (name == "slider.horizontal.3")
        slidersHorizontal(painter, color);
    else if (name == "speaker.3")
        speaker(painter, color);
    else if (name == "square.grid.4x3.fill")
        squareGrid(painter, color);
    painter.restore();
    return true;
}

QImage image(std::string_view name, const QColor& color, QSize size)
{
    // An empty size, with either side zero or negative, gives a null image, and so icon() gives an
    // empty icon.
    if (!isKnown(name) || size.isEmpty())
        return QImage();
    QImage result(size, QImage::Format_ARGB32_Premultiplied);
    // The new image's pixels are uninitialised, so they are cleared to transparent before drawing.
    result.fill(Qt::transparent);
    QPainter painter(&result);
    paint(painter, name, QRectF(QPointF(0, 0), QSizeF(size)), color);
    return result;
}

QIcon icon(std::string_view name, const QColor& color, QSize size)
{
    const QImage picture = image(name, color, size);
    return picture.isNull() ? QIcon() : QIcon(QPixmap::fromImage(picture));
}

} // namespace tactivo::symbols
