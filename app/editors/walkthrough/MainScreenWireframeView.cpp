/*
 * Paints an outline-only schematic of a screen layout: a control row of five boxes, a readout row,
 * four columns each made of a circle, a rounded slider and a circle, and a start row. layout() is
 * static and computes every rectangle from a size and a text height top to bottom. currentLayout
 * feeds it the widget size and the caption font's height, and paintEvent draws from that result.
 * Outlines use the secondary text colour resolved for the current appearance, and the widget
 * repaints on appearance changes and passes mouse events through.
 */
#include "app/editors/walkthrough/MainScreenWireframeView.h"

#include "app/editors/EditorLook.h"
#include "platform/ui/AppearanceService.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace tactivo {

namespace {

QFont wireframeCaptionFont()
{
    return editorLook::captionFont();
}

// Whole pixels plus a half, so a 1-pixel line covers one column of pixels.
double crisp(double value)
{
    return std::floor(value) + 0.5;
}

QRectF crispRect(const QRectF& rect)
{
    // For example, a rect at (0,0) sized 10×10 becomes left 0.5 and right crisp(9)=9.5, so the
    // width is 9 and the stroke covers pixel columns 0 and 9, inside the rect. The max keeps a
    // rect under a pixel wide from going negative.
    const double left = crisp(rect.left());
    const double top = crisp(rect.top());
    return QRectF(left, top, std::max(0.0, crisp(rect.right() - 1.0) - left),
                  std::max(0.0, crisp(rect.bottom() - 1.0) - top));
}

QPen outlinePen(const QColor& color)
{
    // A 1-pixel pen with flat caps and mitred joins gives square ends and sharp corners.
    QPen pen(color, 1.0);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setMiterLimit(10);
    return pen;
}

void roundedOutline(QPainter& painter, const QRectF& rect, double radius)
{
    painter.drawRoundedRect(crispRect(rect), radius, radius);
}

} // namespace

MainScreenWireframeView::MainScreenWireframeView(QWidget* parent) : QWidget(parent)
{
    // Mouse events fall through to whatever lies underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&platform::AppearanceService::shared(), &platform::AppearanceService::appearanceChanged, this,
            [this] { update(); });
}

MainScreenWireframeView::Geometry MainScreenWireframeView::layout(const QSizeF& size, double textHeight)
{
    Geometry g;
    g.frame = QRectF(QPointF(0, 0), size);
    const QRectF inner = g.frame.adjusted(inset, inset, -inset, -inset);
    // 18 for the control row, plus 40 for two label rows, plus 24 for three gaps, gives 82. At
    // 300×200 the inner area is 292×192, which leaves 110 for the columns, and never less than 0.
    const double fixedHeights = controlRowHeight + 2 * labelRowHeight + 3 * spacing;
    const double columnsHeight = std::max(0.0, inner.height() - fixedHeights);

    double y = inner.top();
    g.controlRow = QRectF(inner.left(), y, inner.width(), controlRowHeight);
    const QRectF controls = g.controlRow.adjusted(inset, inset, -inset, -inset);
    // Five boxes with four 4-pixel gaps. At 292 inner width the control area is 284 wide, so each
    // box is (284 − 16) / 5 = 53.6.
    const double controlWidth = (controls.width() - 4 * 4.0) / 5;
    for (std::size_t i = 0; i < g.controls.size(); ++i)
        g.controls[i] = QRectF(controls.left() + static_cast<double>(i) * (controlWidth + 4.0), controls.top(),
                               controlWidth, controls.height());
    y += controlRowHeight + spacing;

    // The outline is as tall as the text but no taller than the 20-high row, and is centred
    // vertically in it.
    const double outlineHeight = std::min(textHeight, labelRowHeight);
    g.readoutRow = QRectF(inner.left(), y, inner.width(), labelRowHeight);
    g.readoutOutline = QRectF(inner.left(), y + (labelRowHeight - outlineHeight) / 2, inner.width(), outlineHeight);
    y += labelRowHeight + spacing;

    g.columnsRow = QRectF(inner.left(), y, inner.width(), columnsHeight);
    // Five flexible spaces around four columns, 10 between every two children.
    const double space = std::max(0.0, (inner.width() - 4 * columnWidth - 8 * columnSpacing) / 5);
    for (std::size_t i = 0; i < g.columns.size(); ++i) {
        // At 292 inner width the space is (292 − 80 − 80) / 5 = 26.4. The first column starts at 4
        // + 26.4 + 10 = 40.4, and each following one is 66.4 further.
        const double x =
            inner.left() + space + columnSpacing + static_cast<double>(i) * (columnWidth + 2 * columnSpacing + space);
        // Rounding the x to a whole pixel lets crispRect put each column's outline on the pixel
        // grid.
        g.columns[i] = QRectF(std::round(x), y, columnWidth, columnsHeight);
    }
    y += columnsHeight + spacing;

    g.startRow = QRectF(inner.left(), y, inner.width(), labelRowHeight);
    g.startOutline = QRectF(inner.left(), y + (labelRowHeight - outlineHeight) / 2, inner.width(), outlineHeight);
    return g;
}

MainScreenWireframeView::Geometry MainScreenWireframeView::currentLayout() const
{
    return layout(QSizeF(size()), QFontMetricsF(wireframeCaptionFont()).height());
}

void MainScreenWireframeView::paintEvent(QPaintEvent*)
{
    const Geometry g = currentLayout();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The colour is resolved explicitly against the dark or light appearance before painting.
    const QColor stroke =
        editorLook::secondaryText().resolved(platform::AppearanceService::shared().isDark()).toQColor();
    painter.setPen(outlinePen(stroke));
    painter.setBrush(Qt::NoBrush);

    roundedOutline(painter, g.frame, 6);
    roundedOutline(painter, g.controlRow, 6);
    for (const QRectF& control : g.controls)
        painter.drawRect(crispRect(control));
    roundedOutline(painter, g.readoutOutline, 6);
    roundedOutline(painter, g.startOutline, 6);

    for (const QRectF& column : g.columns) {
        // The circle diameter is the column width capped at 20. The slider fills what lies between
        // the two circles less two gaps, for example 110 − 20 − 8 − 8 − 20 = 54, and shrinks to 0
        // in short layouts.
        const double circle = std::min(column.width(), 20.0);
        const QRectF icon(column.left(), column.top(), circle, circle);
        const QRectF knob(column.left(), column.bottom() - circle, circle, circle);
        const QRectF slider(column.left(), icon.bottom() + spacing, column.width(),
                            std::max(0.0, knob.top() - spacing - icon.bottom() - spacing));
        painter.drawEllipse(crispRect(icon));
        roundedOutline(painter, slider, 4);
        painter.drawEllipse(crispRect(knob));
    }

    // The labels carry no colour of their own: the text colour of the page.
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(wireframeCaptionFont());
    // Three equal flexible spaces around "120" and "5/4".
    const QFontMetricsF metrics(wireframeCaptionFont());
    const double tempoWidth = metrics.horizontalAdvance(QStringLiteral("120"));
    const double signatureWidth = metrics.horizontalAdvance(QStringLiteral("5/4"));
    // Three gaps plus two spacings fill the row. Tempo starts one gap in, and the signature one
    // spacing and one gap after it, which leaves a gap plus a spacing on the right.
    const double gap = std::max(0.0, (g.readoutRow.width() - tempoWidth - signatureWidth - 2 * spacing) / 3);
    const QRectF tempo(g.readoutRow.left() + gap, g.readoutOutline.top(), tempoWidth, g.readoutOutline.height());
    const QRectF signature(tempo.right() + spacing + gap, g.readoutOutline.top(), signatureWidth,
                           g.readoutOutline.height());
    painter.drawText(tempo, Qt::AlignCenter, QStringLiteral("120"));
    painter.drawText(signature, Qt::AlignCenter, QStringLiteral("5/4"));
    // The start label is centred in the start outline.
    painter.drawText(g.startOutline, Qt::AlignCenter, QStringLiteral("START"));
}

} // namespace tactivo
