#pragma once

#include "widget/Provider.h"
#include "widget/WidgetConfiguration.h"

#include <QColor>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <string>
#include <vector>

class QPainter;

namespace tactivo::glintpad {

// The practice minutes of the last three (small) or seven days as bars under
// a title. Holds no state: a new view is made for every entry and appearance.
class GlintpadEntryView {
public:
    static constexpr double titleSpacing = 6;
    static constexpr double columnSpacing = 4;
    static constexpr double columnInnerSpacing = 1;
    static constexpr double barCornerRadius = 2;
    static constexpr double heightReserve = 6;
    static constexpr double minimumBarHeight = 4;
    static constexpr double barScale = 0.9;
    static constexpr float baselineFactor = 0.8f;
    static constexpr double topPadding = 2;
    // Off the platform: its default padding and text styles as fixed sizes.
    static constexpr double sidePadding = 16;
    static constexpr int captionPixelSize = 12;
    static constexpr int caption2PixelSize = 11;
    static constexpr double smallestLabelScale = 0.5;
    static const QColor barColor;
    static const QColor lightBackground;
    static const QColor darkBackground;

    GlintpadEntryView(SimpleEntry entry, WidgetFamily family, ColorScheme colorScheme, SizeCategory sizeCategory);

    int daysShown() const;
    QString title() const;
    // k: where the minutes label sits above the bar, and what the bars leave free.
    double labelOffset() const;
    QColor backgroundColor() const;
    QColor secondaryColor() const;

    std::vector<UsageDataPoint> displayedPoints() const;
    UsageDataPoint displayedPoint(int position) const;
    // The bar's share of the height; prints the unscaled ratio as one line.
    double barRatio(const UsageDataPoint& point) const;
    double barHeight(const UsageDataPoint& point, double chartHeight) const;
    // Minutes with one decimal and a point whatever the user's locale.
    static std::string minutesLabel(const UsageDataPoint& point);

    struct Column {
        UsageDataPoint point;
        QRectF dateLabel;
        int dateLabelPixelSize = caption2PixelSize; // shrunk to fit the column
        QRectF bar;
        QRectF minutesLabel;
        QString minutes;
    };
    // The columns inside the chart area (one barRatio line per column).
    std::vector<Column> chartLayout(const QRectF& chartArea) const;
    // Where the title and the chart area go in a widget of `size`.
    QRectF titleRect(const QSizeF& size) const;
    QRectF chartArea(const QSizeF& size) const;

    // The whole widget: background, title, chart.
    void paint(QPainter& painter, const QSizeF& size) const;
    void paintChart(QPainter& painter, const QRectF& chartArea) const;

private:
    SimpleEntry entry_;
    WidgetFamily family_;
    ColorScheme colorScheme_;
    SizeCategory sizeCategory_;
};

} // namespace tactivo::glintpad
