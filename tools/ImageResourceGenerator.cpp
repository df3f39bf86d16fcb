// Draws the program's image resources (tab pictures, the heads-up card's
// picture, the now-playing artwork) as PNG files into the folder given, so no
// picture is kept in the source tree as pixels. The tab pictures are drawn in
// the accent blue on a transparent ground; the tab bar tints them by their
// alpha, the heads-up card shows them as they are.
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QString>

#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <string>

namespace {

// The program's accent blue and the icon's second colours.
const QColor accentBlue(26, 73, 152);
const QColor paleBlue(220, 230, 245);
const QColor amber(242, 178, 51);

// Tab and heads-up pictures: a 100-unit design square, 80 pixels wide (the
// card shows 40 points of it at twice the density).
constexpr int symbolSide = 80;
constexpr qreal designSide = 100;
constexpr int iconSide = 256;

QPen linePen(qreal width, const QColor& color = accentBlue)
{
    QPen pen(color, width);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setMiterLimit(10);
    return pen;
}

void metronome(QPainter& painter)
{
    painter.setPen(linePen(7));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolygon(QPolygonF{{28, 90}, {41, 10}, {59, 10}, {72, 90}});
    painter.drawLine(QPointF(35, 72), QPointF(65, 72));
    // The pendulum, swung to the right, with its weight.
    painter.drawLine(QPointF(50, 72), QPointF(80, 20));
    painter.setPen(Qt::NoPen);
    painter.setBrush(accentBlue);
    painter.drawEllipse(QPointF(72, 34), 8, 8);
}

void document(QPainter& painter)
{
    painter.setPen(linePen(7));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolygon(QPolygonF{{20, 7}, {60, 7}, {80, 27}, {80, 93}, {20, 93}});
    painter.drawPolyline(QPolygonF{{60, 7}, {60, 27}, {80, 27}});
    painter.setPen(linePen(6));
    painter.drawLine(QPointF(32, 46), QPointF(68, 46));
    painter.drawLine(QPointF(32, 61), QPointF(68, 61));
    painter.drawLine(QPointF(32, 76), QPointF(56, 76));
}

void search(QPainter& painter)
{
    painter.setPen(linePen(8));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QPointF(41, 41), 28, 28);
    painter.setPen(linePen(12));
    painter.drawLine(QPointF(61, 61), QPointF(92, 92));
}

void gear(QPainter& painter)
{
    // Eight square teeth around a ring, the hole cut out.
    constexpr int teeth = 8;
    constexpr qreal outer = 47;
    constexpr qreal inner = 36;
    const QPointF centre(50, 50);
    QPainterPath path;
    for (int tooth = 0; tooth < teeth; ++tooth) {
        const qreal step = 2 * std::numbers::pi / teeth;
        const qreal middle = tooth * step;
        const qreal half = step * 0.22;
        auto at = [&](qreal radius, qreal angle) {
            return centre + QPointF(radius * std::cos(angle), radius * std::sin(angle));
        };
        const QPointF points[] = {at(inner, middle - step / 2), at(inner, middle - half * 1.25),
                                  at(outer, middle - half), at(outer, middle + half), at(inner, middle + half * 1.25)};
        for (const QPointF& point : points) {
            if (path.elementCount() == 0)
                path.moveTo(point);
            else
                path.lineTo(point);
        }
    }
    path.closeSubpath();
    path.addEllipse(centre, 15, 15);
    path.setFillRule(Qt::OddEvenFill);
    painter.setPen(Qt::NoPen);
    painter.setBrush(accentBlue);
    painter.drawPath(path);
}

void grid(QPainter& painter)
{
    // Four columns of three filled cells.
    constexpr qreal cell = 19;
    constexpr qreal gap = 5;
    const qreal left = (designSide - (4 * cell + 3 * gap)) / 2;
    const qreal top = (designSide - (3 * cell + 2 * gap)) / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(accentBlue);
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 4; ++column)
            painter.drawRoundedRect(QRectF(left + column * (cell + gap), top + row * (cell + gap), cell, cell), 4, 4);
}

void circle(QPainter& painter)
{
    painter.setPen(linePen(7));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QPointF(50, 50), 42, 42);
}

// The program's icon (the same drawing as tactivo.svg, on a 128 grid).
void icon(QPainter& painter)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(accentBlue);
    painter.drawRoundedRect(QRectF(4, 4, 120, 120), 26, 26);
    painter.setBrush(Qt::white);
    painter.drawPolygon(QPolygonF{{44, 104}, {56, 24}, {72, 24}, {84, 104}});
    painter.setBrush(paleBlue);
    painter.drawPolygon(QPolygonF{{40, 104}, {88, 104}, {92, 112}, {36, 112}});
    painter.setBrush(accentBlue);
    painter.drawRoundedRect(QRectF(50, 74, 28, 5), 2, 2);
    QPen arm(amber, 6);
    arm.setCapStyle(Qt::RoundCap);
    painter.setPen(arm);
    painter.drawLine(QPointF(64, 92), QPointF(92, 34));
    painter.setPen(Qt::NoPen);
    painter.setBrush(amber);
    painter.drawEllipse(QPointF(86, 47), 7, 7);
    painter.setBrush(accentBlue);
    painter.drawEllipse(QPointF(64, 92), 5, 5);
}

bool write(const std::string& folder, const char* name, int side, qreal design,
           const std::function<void(QPainter&)>& draw)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(side / design, side / design);
        draw(painter);
    }
    const QString path = QString::fromStdString(folder + "/" + name);
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "image_resource_generator: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: image_resource_generator <folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    bool written = true;
    written &= write(folder, "tab_Metronome2.png", symbolSide, designSide, metronome);
    written &= write(folder, "tab_Document.png", symbolSide, designSide, document);
    written &= write(folder, "search.png", symbolSide, designSide, search);
    written &= write(folder, "tab_Gear.png", symbolSide, designSide, gear);
    written &= write(folder, "square.grid.4x3.fill.png", symbolSide, designSide, grid);
    written &= write(folder, "circle.png", symbolSide, designSide, circle);
    written &= write(folder, "tactivo_icon.png", iconSide, 128, icon);
    return written ? 0 : 1;
}
