#pragma once

#include "app/effects/UsageDataPoint.h"

#include <QColor>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QScrollArea;

namespace tactivo {

// The statistics page's graph: "Minutes per day" with the average, a
// horizontally scrolling row of bars (oldest at the left) over the average
// line, and a caption for the bar the user clicked last. The selection stays
// through every apply; nothing clears it.
class UsageGraphView : public QWidget {
public:
    explicit UsageGraphView(QWidget* parent = nullptr);
    ~UsageGraphView() override;

    // Shows new values, keeping the selection. Never dispatches.
    void apply(std::vector<UsageDataPoint> dataPoints, float largestAmount, float average);

    const std::vector<UsageDataPoint>& dataPoints() const { return dataPoints_; }
    float largestAmount() const { return largestAmount_; }
    float average() const { return average_; }
    const std::optional<UsageDataPoint>& selectedDataPoint() const { return selectedDataPoint_; }
    // What a click on the bar at `index` does.
    void selectBar(std::size_t index);

    QString headerAverageText() const;
    QString captionText() const;

    // A bar's height in a chart `chartHeight` high; at least 1.
    static double barHeight(float minutes, float largestAmount, double chartHeight);
    // Selected, else largest, else plain.
    static QColor barColor(const UsageDataPoint& point, const std::optional<UsageDataPoint>& selected,
                           float largestAmount);
    static QColor selectedColor();
    static QColor largestColor();
    static QColor plainColor();
    static QColor averageLineColor();

    // The bars' area (the scrolling chart) and one bar's rectangle in it.
    QWidget* chartContent() const;
    QRectF barRect(std::size_t index) const;
    double chartHeight() const;
    QScrollArea* chartArea() const;

    static constexpr double barWidth = 40.0;
    static constexpr double barSpacing = 2.0;
    static constexpr double textReserve = 12.0;

private:
    class Chart;
    class Bars;

    void refreshColors();

    std::vector<UsageDataPoint> dataPoints_;
    float largestAmount_ = -1.0f;
    float average_ = -1.0f;
    std::optional<UsageDataPoint> selectedDataPoint_;

    QLabel* averageLabel_ = nullptr;
    QLabel* caption_ = nullptr;
    Chart* chart_ = nullptr;
    Bars* bars_ = nullptr;
    std::vector<QLabel*> secondaryLabels_;
};

} // namespace tactivo
