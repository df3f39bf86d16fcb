#include "app/screens/main/BeatIndicatorView.h"

#include "app/screens/common/Look.h"
#include "core/model/Metronome.h"

#include <QPainter>

namespace tactivo {

BeatIndicatorView::BeatIndicatorView(QWidget* parent) : QWidget(parent)
{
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
    double length = 0.0;
    std::int64_t cellCount = 0;
    // One cell per beat: a part no editor could set would make the drawing as
    // long as the number is large.
    const std::int64_t largest = Metronome::largestTimeSignaturePart;
    for (std::size_t i = 0; i < numerators.size(); ++i) {
        if (numerators[i] < 0 || numerators[i] > largest || denominators[i] <= 0 || denominators[i] > largest)
            return;
        length += 4.0 * static_cast<double>(numerators[i]) / static_cast<double>(denominators[i]);
        cellCount += numerators[i];
    }
    if (cellCount == 0 || length <= 0.0)
        return;

    const double g = beatCellGap;
    const double unit = (rect.width() - (2 * g + 2 * g * static_cast<double>(cellCount - 1))) / length;
    const bool compound = numerators.size() >= 2;
    const QColor unlit = Look::accentBlueColor();
    QPen outline(QColor(200, 200, 200), Look::beatIndicatorMetric, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    outline.setMiterLimit(10);

    double x = rect.x() + g;
    std::int64_t beat = 0;
    for (std::size_t i = 0; i < numerators.size(); ++i) {
        const double width = unit * (4.0 / static_cast<double>(denominators[i]));
        for (std::int64_t j = 0; j < numerators[i]; ++j, ++beat) {
            const QRectF cell(x, rect.y(), width, rect.height());
            painter.fillRect(cell, beat == highlightedBeat ? QColor(Qt::white) : unlit);
            if (j == 0 && compound) {
                painter.setPen(outline);
                painter.setBrush(Qt::NoBrush);
                painter.drawRect(cell.adjusted(1.5, 1.5, -1.5, -1.5));
            }
            x += width + 2 * g;
        }
    }
}

void BeatIndicatorView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    draw(painter, QRectF(rect()), numerators_, denominators_, highlightedBeat_);
}

} // namespace tactivo
