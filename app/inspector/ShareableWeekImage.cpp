/*
 * Draws the shareable card of the last seven days' metronome time as a bar chart. week takes up to
 * seven final data points from the view model. layout splits the body into a chart above a caption
 * row and places one bar and one label rectangle per day, with bars scaled against the largest
 * value. paintBody and barRects both go through layout, so the painted bars and the reported ones
 * match for the same area. Each bar carries its value above it and its day below, the day's font
 * shrinking until it fits.
 */
#include "app/inspector/ShareableWeekImage.h"

#include "app/inspector/UsageLabels.h"
#include "app/inspector/UsageScreenViewModel.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

namespace tactivo {

namespace {

// Height kept free above the tallest bar for its value text.
constexpr double chartTextReserve = 20.0;
constexpr int smallestCaptionSize = 6;

} // namespace

ShareableWeekImage::ShareableWeekImage(std::shared_ptr<UsageScreenViewModel> viewModel, ColorScheme colorScheme,
                                       QWidget* parent)
    : ShareableWrapper(QStringLiteral("Tactivo usage"), QString(), colorScheme, parent),
      viewModel_(std::move(viewModel))
{ }

std::vector<UsageDataPoint> ShareableWeekImage::week() const
{
    return weekOf(viewModel_->dataPoints.get());
}

std::vector<UsageDataPoint> ShareableWeekImage::weekOf(const std::vector<UsageDataPoint>& points)
{
    const std::size_t count = std::min<std::size_t>(points.size(), 7);
    // The last min(size, 7) points: with fewer than seven every point is kept, and with none the
    // week is empty.
    return std::vector<UsageDataPoint>(points.end() - static_cast<std::ptrdiff_t>(count), points.end());
}

QString ShareableWeekImage::dateLine(const std::vector<UsageDataPoint>& week)
{
    // With no data points there are no dates, so a generic line stands in.
    if (week.empty())
        return QStringLiteral("One week");
    return QString::fromStdString(week.front().dateString + " - " + week.back().dateString);
}

double ShareableWeekImage::barHeight(float minutes, float largest, double chartHeight)
{
    // Also true when largest is NaN; with no positive maximum, every bar is 1 pixel tall.
    if (!(largest > 0.0f))
        return 1.0;
    const float share = minutes / largest;
    // Example: 30 of 60 minutes in a 120-pixel chart gives (120 - 20) × 0.5 = 50; the minimum of 1
    // keeps a day with zero minutes visible.
    return std::max(1.0, (chartHeight - chartTextReserve) * static_cast<double>(share));
}

ShareableWeekImage::Layout ShareableWeekImage::layout(const QRectF& area, const std::vector<UsageDataPoint>& week) const
{
    Layout result;
    const double captionHeight = QFontMetricsF(captionFont()).height();
    const QRectF inner = area.adjusted(standardPadding, 0, -standardPadding, 0);
    result.chart =
        QRectF(inner.left(), inner.top(), inner.width(), std::max(0.0, inner.height() - spacing - captionHeight));
    const std::size_t count = week.size();
    if (count == 0)
        return result;
    // Bars share the width left after count - 1 gaps: 7 bars in 300 pixels with a spacing of 10
    // are (300 - 60) / 7 ≈ 34.3 pixels wide.
    const double barWidth = std::max(0.0, (inner.width() - spacing * static_cast<double>(count - 1)) / count);
    float largest = 0.0f;
    for (const UsageDataPoint& point : week)
        largest = std::max(largest, point.metronomeTime);
    for (std::size_t index = 0; index < count; ++index) {
        const double left = inner.left() + static_cast<double>(index) * (barWidth + spacing);
        const double height = barHeight(week[index].metronomeTime, largest, result.chart.height());
        result.bars.emplace_back(left, result.chart.bottom() - height, barWidth, height);
        result.labels.emplace_back(left, result.chart.bottom() + spacing, barWidth, captionHeight);
    }
    return result;
}

std::vector<QRectF> ShareableWeekImage::barRects() const
{
    return layout(bodyRect(), week()).bars;
}

void ShareableWeekImage::paintBody(QPainter& painter, const QRectF& area) const
{
    const std::vector<UsageDataPoint> week = this->week();
    const Layout parts = layout(area, week);
    const QColor secondary = secondaryColor(colorScheme());
    const QFont caption = captionFont();
    const double captionHeight = QFontMetricsF(caption).height();
    for (std::size_t index = 0; index < parts.bars.size(); ++index) {
        const QRectF& bar = parts.bars[index];
        painter.fillRect(bar, secondary);
        painter.setPen(secondary);
        painter.setFont(caption);
        // The value sits over the bar's top, lifted clear of it.
        const QRectF value(bar.left() - spacing / 2, bar.top() - labelLift, bar.width() + spacing, captionHeight);
        painter.drawText(value, Qt::AlignHCenter | Qt::AlignTop,
                         QString::fromStdString(UsageLabels::oneDecimal(week[index].metronomeTime)));

        // The day's label shrinks, down to half its size, to fit its share.
        const QString day = QString::fromStdString(week[index].dateString);
        QFont dayFont = caption;
        // Stops at the first size that fits. If none fits, the last size tried, one above
        // smallestCaptionSize, is kept. If the caption is already that small, the loop never runs
        // and the caption font is used unchanged.
        for (int size = caption.pixelSize(); size > smallestCaptionSize; --size) {
            dayFont.setPixelSize(size);
            if (QFontMetricsF(dayFont).horizontalAdvance(day) <= parts.labels[index].width())
                break;
        }
        painter.setFont(dayFont);
        painter.drawText(parts.labels[index], Qt::AlignCenter | Qt::TextSingleLine, day);
    }
}

} // namespace tactivo
