/*
 * Paints a bar's beats into a rectangle, either as separate cells with gaps between them or, when
 * cells would be narrower than a pixel, as one strip. setBeats keeps the lists and the lit beat
 * and schedules a repaint. paintEvent passes them to the static draw, which checks the lists,
 * measures the bar in quarter notes and chooses between the cell layout and drawCrowded.
 */
#include "app/screens/main/BeatIndicatorView.h"

#include "app/screens/common/Look.h"
#include "core/model/Metronome.h"

#include <QPainter>

#include <algorithm>

namespace tactivo {

BeatIndicatorView::BeatIndicatorView(QWidget* parent) : QWidget(parent)
{
    // The gaps between cells are left unpainted, so whatever lies behind the widget shows through
    // them.
    setAttribute(Qt::WA_TranslucentBackground);
}

void BeatIndicatorView::setBeats(std::vector<std::int64_t> numerators, std::vector<std::int64_t> denominators,
                                 std::int64_t highlightedBeat)
{
    if (numerators == numerators_ && denominators == denominators_ && highlightedBeat == highlightedBeat_)
        return;
    numerators_ = std::move(numerators);
    denominators_ = std::move(denominators);
    highlightedBeat_ = highlightedBeat;
    update();
}

void BeatIndicatorView::draw(QPainter& painter, const QRectF& rect, const std::vector<std::int64_t>& numerators,
                             const std::vector<std::int64_t>& denominators, std::int64_t highlightedBeat)
{
    if (numerators.size() != denominators.size())
        return;
    // The bar's length in quarter notes: 3/4 followed by 6/8 gives 3 + 3 = 6.
    double length = 0.0;
    std::int64_t cellCount = 0;
    std::int64_t largestDenominator = 0;
    // One cell per beat: a part no editor could set would make the drawing as
    // long as the number is large.
    const std::int64_t largest = Metronome::largestTimeSignaturePart;
    for (std::size_t i = 0; i < numerators.size(); ++i) {
        if (numerators[i] < 0 || numerators[i] > largest || denominators[i] <= 0 || denominators[i] > largest)
            return;
        length += 4.0 * static_cast<double>(numerators[i]) / static_cast<double>(denominators[i]);
        cellCount += numerators[i];
        // Empty segments do not count toward the shortest beat.
        if (numerators[i] > 0)
            largestDenominator = std::max(largestDenominator, denominators[i]);
    }
    // Nothing is drawn when every segment has no beats.
    if (cellCount == 0 || length <= 0.0)
        return;

    const double g = beatCellGap;
    // The width of one quarter note once the gaps are taken out. For a 300-wide rect with 4/4 and
    // a gap of 2, the gaps take 2 x 2 + 2 x 2 x 3 = 16, and (300 - 16) / 4 gives 71 per quarter.
    const double unit = (rect.width() - (2 * g + 2 * g * static_cast<double>(cellCount - 1))) / length;
    // Two or more segments count as compound, even when one of them has no beats.
    const bool compound = numerators.size() >= 2;
    const QColor unlit = Look::accentBlueColor();
    QPen outline(QColor(200, 200, 200), Look::beatIndicatorMetric, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    outline.setMiterLimit(10);

    // A strip shows no more cells than it has pixels: when the gaps would
    // leave a cell less than one, the bar is drawn whole.
    if (unit * 4.0 / static_cast<double>(largestDenominator) < 1.0) {
        // The strip keeps one gap of margin on each side.
        drawCrowded(painter, rect.adjusted(g, 0, -g, 0), numerators, denominators, highlightedBeat, length, outline);
        return;
    }

    double x = rect.x() + g;
    std::int64_t beat = 0;
    for (std::size_t i = 0; i < numerators.size(); ++i) {
        const double width = unit * (4.0 / static_cast<double>(denominators[i]));
        for (std::int64_t j = 0; j < numerators[i]; ++j, ++beat) {
            const QRectF cell(x, rect.y(), width, rect.height());
            // Beats are counted across all segments. A lit beat of -1 or one past the end lights
            // no cell.
            painter.fillRect(cell, beat == highlightedBeat ? QColor(Qt::white) : unlit);
            if (j == 0 && compound) {
                painter.setPen(outline);
                painter.setBrush(Qt::NoBrush);
                painter.drawRect(cell.adjusted(1.5, 1.5, -1.5, -1.5));
            }
            // Each cell is followed by two gaps.
            x += width + 2 * g;
        }
    }
}

void BeatIndicatorView::drawCrowded(QPainter& painter, const QRectF& strip, const std::vector<std::int64_t>& numerators,
                                    const std::vector<std::int64_t>& denominators, std::int64_t highlightedBeat,
                                    double length, const QPen& outline)
{
    // One unlit fill, the lit beat over it at a pixel at least, and each
    // segment's outline where it does not cover the one before: the paints
    // follow the strip's width, not the beats.
    if (!(strip.width() > 0.0))
        return;
    painter.fillRect(strip, Look::accentBlueColor());
    // Pixels per quarter note across the whole strip.
    const double scale = strip.width() / length;
    double before = 0.0;
    std::int64_t firstBeat = 0;
    for (std::size_t i = 0; i < numerators.size(); ++i) {
        const double beatLength = 4.0 / static_cast<double>(denominators[i]);
        // Finds the segment holding the lit beat and paints that one beat, then stops.
        if (highlightedBeat >= firstBeat && highlightedBeat < firstBeat + numerators[i]) {
            const double at = before + static_cast<double>(highlightedBeat - firstBeat) * beatLength;
            painter.fillRect(
                QRectF(strip.x() + at * scale, strip.y(), std::max(beatLength * scale, 1.0), strip.height()),
                Qt::white);
            break;
        }
        before += beatLength * static_cast<double>(numerators[i]);
        firstBeat += numerators[i];
    }
    if (numerators.size() < 2)
        return;
    painter.setPen(outline);
    painter.setBrush(Qt::NoBrush);
    const double stroke = outline.widthF();
    // Starts at minus the stroke width, left of any strip that begins at zero or beyond.
    double covered = -stroke;
    before = 0.0;
    for (std::size_t i = 0; i < numerators.size(); ++i) {
        const double beatLength = 4.0 / static_cast<double>(denominators[i]);
        const double x = strip.x() + before * scale;
        before += beatLength * static_cast<double>(numerators[i]);
        // A segment with no beats, or one that begins inside the previous outline, gets no
        // outline.
        if (numerators[i] == 0 || x < covered)
            continue;
        // Never narrower than its own stroke, so a thin first beat still shows.
        const double width = std::max(beatLength * scale, stroke);
        painter.drawRect(QRectF(x, strip.y(), width, strip.height()).adjusted(1.5, 1.5, -1.5, -1.5));
        covered = x + width;
    }
}

void BeatIndicatorView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    draw(painter, QRectF(rect()), numerators_, denominators_, highlightedBeat_);
}

} // namespace tactivo
