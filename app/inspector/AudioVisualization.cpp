#include "app/inspector/AudioVisualization.h"

#include "app/inspector/InspectorLook.h"
#include "app/inspector/StripCanvas.h"

#include <QPaintEvent>
#include <QPainter>
#include <QTransform>

#include <algorithm>

#include <cmath>
#include <vector>

namespace tactivo {

AudioVisualization::AudioVisualization(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
}

void AudioVisualization::setInput(TimelineEvents<AudioEvent> audioEvents, double startSample, double lastSample)
{
    audioEvents_ = std::move(audioEvents);
    startSample_ = startSample;
    lastSample_ = lastSample;
    update();
}

void AudioVisualization::paint(QPainter& painter, const QSizeF& size, const TimelineEvents<AudioEvent>& events,
                               double startSample, double lastSample, const QRectF& exposed)
{
    // No x exists for a range of no length (or one that is not a number).
    if (!(lastSample != startSample) || std::isnan(startSample) || std::isnan(lastSample))
        return;
    const double width = size.width();
    const double centre = size.height() * 0.25;

    // Device pixel columns: a take holds far more level samples than the
    // strip has columns, and every segment is centred on the same line, so
    // what shows in a column is one extent, the largest half height of the
    // segments whose 1.0-wide stroke covers the column's centre. Filling
    // those extents gives the picture of stroking every segment at the cost
    // of the columns. Any transform beyond scale and offset (never used)
    // takes points as columns.
    const QTransform device = painter.deviceTransform();
    const bool simple = device.type() <= QTransform::TxScale && device.m11() > 0.0;
    const double columnsPerPoint = simple ? device.m11() : 1.0;
    const double offset = simple ? device.dx() : 0.0;
    const auto columnEdges = [&](double left, double right) {
        return std::pair(std::floor(left * columnsPerPoint + offset), std::ceil(right * columnsPerPoint + offset));
    };
    const auto [viewFirst, viewEnd] = columnEdges(0.0, width);
    const QRectF area = exposed.isNull() ? QRectF(QPointF(0.0, 0.0), size) : exposed;
    auto [firstColumn, endColumn] = columnEdges(area.left(), area.right());
    firstColumn = std::max(firstColumn, viewFirst);
    endColumn = std::min(endColumn, viewEnd);
    if (!(firstColumn < endColumn))
        return;
    const auto columns = static_cast<std::size_t>(endColumn - firstColumn);
    std::vector<double> extent(columns, -1.0); // no segment yet
    const double halfStroke = 0.5 * columnsPerPoint;

    const auto [first, end] = events.candidates(startSample, lastSample);
    const std::vector<AudioEvent>& list = events.events();
    const double pointsPerSample = width / (lastSample - startSample);
    for (std::size_t index = first; index < end; ++index) {
        const AudioEvent& event = list[index];
        if (!(startSample <= event.samplePosition && event.samplePosition <= lastSample))
            continue;
        const double x = pointsPerSample * (event.samplePosition - startSample) * columnsPerPoint + offset;
        double half = centre * static_cast<double>(event.audioValue);
        if (!(half >= 0.5))
            half = 0.5;
        // The columns whose centre lies in [x - halfStroke, x + halfStroke);
        // a stroke narrower than a column still shows in its own, and one
        // on the view's edge in the edge column.
        double from = std::ceil(x - halfStroke - 0.5);
        double to = std::ceil(x + halfStroke - 0.5) - 1.0;
        if (to < from)
            from = to = std::floor(x);
        if (to < viewFirst)
            from = to = viewFirst;
        if (from > viewEnd - 1.0)
            from = to = viewEnd - 1.0;
        from = std::max(from, firstColumn);
        to = std::min(to, endColumn - 1.0);
        for (double column = from; column <= to; column += 1.0) {
            double& reach = extent[static_cast<std::size_t>(column - firstColumn)];
            reach = std::max(reach, half);
        }
    }

    double tallest = -1.0;
    for (const double half : extent)
        tallest = std::max(tallest, half);
    if (tallest < 0.0)
        return;
    const double columnWidth = 1.0 / columnsPerPoint;
    const auto leftOf = [&](double column) { return (column - offset) / columnsPerPoint; };
    StripCanvas canvas(
        painter, QRectF(QPointF(leftOf(firstColumn), centre - tallest), QPointF(leftOf(endColumn), centre + tallest)));
    const QColor foreground = InspectorLook::foregroundColor();
    for (std::size_t column = 0; column < columns; ++column) {
        const double half = extent[column];
        if (half >= 0.0)
            canvas.fillRect(
                QRectF(leftOf(firstColumn + static_cast<double>(column)), centre - half, columnWidth, 2.0 * half),
                foreground);
    }
    canvas.finish();
}

void AudioVisualization::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    paint(painter, size(), audioEvents_, startSample_, lastSample_, event->rect());
}

} // namespace tactivo
