/*
 * Draws the usage widget with QPainter. displayedPoints() picks the last three or seven days,
 * padding with placeholders. barRatio() and barHeight() scale each day against the shown minimum
 * and maximum, and chartLayout() turns them into column rectangles. paint() fills the background,
 * draws the title and then the chart below it. Every method recomputes from the stored entry and
 * settings, so methods may be called in any order.
 */
#include "widget/GlintpadEntryView.h"

#include "widget/WidgetCalendar.h"
#include "widget/WidgetConsole.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tactivo::glintpad {

const QColor GlintpadEntryView::barColor(26, 73, 152);
const QColor GlintpadEntryView::lightBackground(230, 232, 230);
const QColor GlintpadEntryView::darkBackground(0, 0, 0);

namespace {

QFont textFont(int pixelSize)
{
    QFont font;
    // The size is floored at 1 so a shrunk label never asks for zero pixels.
    font.setPixelSize(std::max(1, pixelSize));
    return font;
}

} // namespace

GlintpadEntryView::GlintpadEntryView(SimpleEntry entry, WidgetFamily family, ColorScheme colorScheme,
                                     SizeCategory sizeCategory)
    : entry_(std::move(entry)), family_(family), colorScheme_(colorScheme), sizeCategory_(sizeCategory)
{ }

int GlintpadEntryView::daysShown() const
{
    return family_ == WidgetFamily::small ? 3 : 7;
}

QString GlintpadEntryView::title() const
{
    return family_ == WidgetFamily::small ? QStringLiteral("Metronome usage")
                                          : QStringLiteral("Metronome usage (minutes)");
}

double GlintpadEntryView::labelOffset() const
{
    // Negative, so the minutes label sits above the bar; larger text gets more room.
    return sizeCategory_ == SizeCategory::extraLarge ? -20 : -14;
}

QColor GlintpadEntryView::backgroundColor() const
{
    return colorScheme_ == ColorScheme::dark ? darkBackground : lightBackground;
}

QColor GlintpadEntryView::secondaryColor() const
{
    return colorScheme_ == ColorScheme::dark ? QColor(235, 235, 245, 153) : QColor(60, 60, 67, 153);
}

std::vector<UsageDataPoint> GlintpadEntryView::displayedPoints() const
{
    std::vector<UsageDataPoint> points;
    // With no entries there are no columns; otherwise exactly daysShown() points come back.
    if (entry_.usageEntries.empty())
        return points;
    for (int position = 0; position < daysShown(); ++position)
        points.push_back(displayedPoint(position));
    return points;
}

UsageDataPoint GlintpadEntryView::displayedPoint(int position) const
{
    const auto count = static_cast<std::int64_t>(entry_.usageEntries.size());
    // Aligns the newest entry with the last position. With 5 entries and 3 days, positions 0 to 2
    // read indices 2 to 4; with 2 entries and 7 days, positions 0 to 4 fall below zero.
    const std::int64_t index = count - daysShown() + position;
    if (index >= 0)
        return entry_.usageEntries[static_cast<std::size_t>(index)];
    // Placeholders for days before the data get id -position, label "-", the current time and
    // zeros in the remaining fields.
    return UsageDataPoint{-position, "-", WidgetCalendar::current().now(), 0, 0};
}

double GlintpadEntryView::barRatio(const UsageDataPoint& point) const
{
    // The range comes from the shown points only, recomputed on each call.
    const std::vector<UsageDataPoint> points = displayedPoints();
    float largest = 0;
    float smallest = 0;
    if (!points.empty()) {
        const auto [least, greatest] =
            std::minmax_element(points.begin(), points.end(), [](const UsageDataPoint& a, const UsageDataPoint& b) {
                return a.metronomeTime < b.metronomeTime;
            });
        largest = greatest->metronomeTime;
        smallest = least->metronomeTime;
    }
    // A baseline under the smallest day stretches the differences; a shown 0 keeps it at 0.
    const float baseline = (largest == 0 || smallest == 0) ? smallest : baselineFactor * smallest;
    // A spread of at least 1 avoids dividing by zero when every shown day is 0.
    const float spread = std::max(largest - baseline, 1.0f);
    // With times 100, 200 and 300, the baseline is 80 and the spread 220. So 300 gives 1.0, scaled
    // to 0.9, and 100 gives about 0.09, scaled to 0.08.
    const double ratio = static_cast<double>(point.metronomeTime - baseline) / static_cast<double>(spread);
    WidgetConsole::printLine(WidgetConsole::formatNumber(ratio));
    return ratio * barScale;
}

double GlintpadEntryView::barHeight(const UsageDataPoint& point, double chartHeight) const
{
    // The usable height is the chart height less the label room and heightReserve: 100 with k -14
    // leaves 80, so ratio 0.9 gives 72. No bar is shorter than 4.
    return std::max(barRatio(point) * (chartHeight + labelOffset() - heightReserve), minimumBarHeight);
}

std::string GlintpadEntryView::minutesLabel(const UsageDataPoint& point)
{
    const float minutes = point.metronomeTime / 60;
    char buffer[64];
    // to_chars ignores the locale, so 150 seconds gives "2.5"; a failed conversion yields an empty
    // label.
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(minutes), std::chars_format::fixed, 1);
    if (error != std::errc())
        return {};
    return std::string(buffer, end);
}

std::vector<GlintpadEntryView::Column> GlintpadEntryView::chartLayout(const QRectF& chartArea) const
{
    std::vector<Column> columns;
    const std::vector<UsageDataPoint> points = displayedPoints();
    if (points.empty())
        return columns;
    const auto count = static_cast<double>(points.size());
    // Columns share the width left after the gaps: 200 wide with 7 columns gives (200 - 24) / 7,
    // about 25.1 each.
    const double columnWidth = std::max(0.0, (chartArea.width() - columnSpacing * (count - 1)) / count);
    const QFontMetricsF dateMetrics(textFont(caption2PixelSize));
    const QFontMetricsF minutesMetrics(textFont(captionPixelSize));
    const double offset = labelOffset();
    double x = chartArea.left();
    for (const UsageDataPoint& point : points) {
        Column column;
        column.point = point;
        const QString date = QString::fromStdString(point.dateString);
        const double dateWidth = dateMetrics.horizontalAdvance(date);
        double scale = 1;
        if (dateWidth > columnWidth && dateWidth > 0)
            scale = std::max(smallestLabelScale, columnWidth / dateWidth);
        column.dateLabelPixelSize = static_cast<int>(std::floor(caption2PixelSize * scale));
        const QFontMetricsF shrunk(textFont(column.dateLabelPixelSize));
        // Date labels run along the top of the chart area, while bars grow up from its bottom.
        column.dateLabel = QRectF(x, chartArea.top(), columnWidth, shrunk.height());

        const double height = barHeight(point, chartArea.height());
        column.bar = QRectF(x, chartArea.bottom() - height, columnWidth, height);
        column.minutes = QString::fromStdString(minutesLabel(point));
        // The label's top sits |k| above the bar's top.
        column.minutesLabel = QRectF(x, column.bar.top() + offset, columnWidth, minutesMetrics.height());
        columns.push_back(std::move(column));
        x += columnWidth + columnSpacing;
    }
    return columns;
}

QRectF GlintpadEntryView::titleRect(const QSizeF& size) const
{
    const QFontMetricsF metrics(textFont(captionPixelSize));
    return QRectF(sidePadding, topPadding, std::max(0.0, size.width() - 2 * sidePadding), metrics.height());
}

QRectF GlintpadEntryView::chartArea(const QSizeF& size) const
{
    const QRectF title = titleRect(size);
    const double top = title.bottom() + titleSpacing;
    // The chart takes everything below the title plus titleSpacing, with its height clamped at 0.
    return QRectF(title.left(), top, title.width(), std::max(0.0, size.height() - top));
}

void GlintpadEntryView::paint(QPainter& painter, const QSizeF& size) const
{
    // save and restore keep the title's pen and font from reaching paintChart, which sets its own.
    painter.save();
    painter.fillRect(QRectF(QPointF(0, 0), size), backgroundColor());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(secondaryColor());
    painter.setFont(textFont(captionPixelSize));
    painter.drawText(titleRect(size), Qt::AlignHCenter | Qt::AlignTop | Qt::TextDontClip | Qt::TextSingleLine, title());
    painter.restore();
    paintChart(painter, chartArea(size));
}

void GlintpadEntryView::paintChart(QPainter& painter, const QRectF& chartArea) const
{
    const std::vector<Column> columns = chartLayout(chartArea);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    for (const Column& column : columns) {
        QPainterPath bar;
        bar.addRoundedRect(column.bar, barCornerRadius, barCornerRadius);
        painter.fillPath(bar, barColor);

        painter.setPen(secondaryColor());
        // The font is set per column because each date label may have its own shrunk size.
        painter.setFont(textFont(column.dateLabelPixelSize));
        painter.drawText(column.dateLabel, Qt::AlignHCenter | Qt::AlignTop | Qt::TextDontClip | Qt::TextSingleLine,
                         QString::fromStdString(column.point.dateString));
        painter.setFont(textFont(captionPixelSize));
        painter.drawText(column.minutesLabel, Qt::AlignHCenter | Qt::AlignTop | Qt::TextDontClip | Qt::TextSingleLine,
                         column.minutes);
    }
    painter.restore();
}

} // namespace tactivo::glintpad
