/*
 * Draws each symbol as a stroked outline, without fill, into the largest square centred in the
 * frame. Points are fractions of that square, so one set of coordinates serves every size. Stroke
 * width grows with the square. The painter's state is saved and restored, so the caller's pen,
 * brush and render hints come back unchanged.
 */
#include "app/documents/SavedSymbols.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>

namespace tactivo {

void SavedSymbols::draw(QPainter& painter, Symbol symbol, const QRectF& frame, const QColor& color)
{
    const qreal side = std::min(frame.width(), frame.height());
    // An empty or inverted frame draws nothing.
    if (side <= 0)
        return;
    QRectF box(0, 0, side, side);
    box.moveCenter(frame.center());
    // One fourteenth of the side, at least 1.2: a side of 24 gives about 1.71, while a side of 14
    // gives 1.0 and is raised to 1.2.
    const qreal line = std::max<qreal>(1.2, side / 14.0);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, line, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    painter.setBrush(Qt::NoBrush);
    // Maps fractions to points in the square: at(0.5, 0.5) is the frame's centre, whatever its
    // aspect.
    auto at = [&box](qreal x, qreal y) { return QPointF(box.left() + x * box.width(), box.top() + y * box.height()); };
    switch (symbol) {
    case Symbol::doc: {
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        QPainterPath page;
        // The page outline cuts the top-right corner from (0.58, 0.08) to (0.78, 0.28), and the
        // fold then closes that corner.
        page.moveTo(at(0.22, 0.08));
        page.lineTo(at(0.58, 0.08));
        page.lineTo(at(0.78, 0.28));
        page.lineTo(at(0.78, 0.92));
        page.lineTo(at(0.22, 0.92));
        page.closeSubpath();
        painter.drawPath(page);
        QPainterPath fold;
        fold.moveTo(at(0.58, 0.08));
        fold.lineTo(at(0.58, 0.28));
        fold.lineTo(at(0.78, 0.28));
        painter.drawPath(fold);
        break;
    }
    case Symbol::checkmark: {
        // The checkmark is stroked 1.3 times thicker, with round ends.
        pen.setWidthF(line * 1.3);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        QPainterPath mark;
        mark.moveTo(at(0.16, 0.54));
        mark.lineTo(at(0.40, 0.78));
        mark.lineTo(at(0.86, 0.22));
        painter.drawPath(mark);
        break;
    }
    case Symbol::icloud: {
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        QPainterPath cloud;
        cloud.moveTo(at(0.26, 0.74));
        // Angles are degrees counterclockwise from three o'clock, and the negative sweeps run
        // clockwise. The three arcs form the left, middle and right bumps, and closeSubpath draws
        // the flat base back to the start.
        cloud.arcTo(QRectF(at(0.06, 0.44), at(0.38, 0.74)), 270, -180);
        cloud.arcTo(QRectF(at(0.22, 0.24), at(0.66, 0.66)), 160, -140);
        cloud.arcTo(QRectF(at(0.60, 0.42), at(0.94, 0.74)), 120, -210);
        cloud.closeSubpath();
        painter.drawPath(cloud);
        break;
    }
    case Symbol::folder: {
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        QPainterPath folder;
        folder.moveTo(at(0.06, 0.84));
        folder.lineTo(at(0.06, 0.20));
        folder.lineTo(at(0.38, 0.20));
        folder.lineTo(at(0.46, 0.32));
        folder.lineTo(at(0.94, 0.32));
        folder.lineTo(at(0.94, 0.84));
        folder.closeSubpath();
        painter.drawPath(folder);
        // A horizontal line across the body at 44 percent of the height.
        painter.drawLine(at(0.06, 0.44), at(0.94, 0.44));
        break;
    }
    }
    painter.restore();
}

} // namespace tactivo
