#pragma once

#include "app/effects/UsageDataPoint.h"
#include "app/inspector/ShareableWrapper.h"

#include <memory>
#include <vector>

namespace tactivo {

class UsageScreenViewModel;

// The card of the past week: "Tactivo usage", the week's first and last day,
// and a bar per day with its minutes above and its day below.
class ShareableWeekImage : public ShareableWrapper {
public:
    ShareableWeekImage(std::shared_ptr<UsageScreenViewModel> viewModel, ColorScheme colorScheme,
                       QWidget* parent = nullptr);

    // The last seven points of the series (all when fewer), oldest first.
    static std::vector<UsageDataPoint> weekOf(const std::vector<UsageDataPoint>& points);
    // "<first> - <last>", or "One week" for an empty week.
    static QString dateLine(const std::vector<UsageDataPoint>& week);
    // A bar's height in a chart `chartHeight` high whose largest value is
    // `largest`; at least 1.
    static double barHeight(float minutes, float largest, double chartHeight);

    QString dateString() const override { return dateLine(week()); }
    // The week of the model as it is now.
    std::vector<UsageDataPoint> week() const;

    // The bars' rectangles in this widget, in week order.
    std::vector<QRectF> barRects() const;

    static constexpr double labelLift = 14.0;

protected:
    double bodyHeight() const override { return -1.0; }
    void paintBody(QPainter& painter, const QRectF& area) const override;

private:
    struct Layout {
        QRectF chart;
        std::vector<QRectF> bars;
        std::vector<QRectF> labels;
    };
    Layout layout(const QRectF& area, const std::vector<UsageDataPoint>& week) const;

    std::shared_ptr<UsageScreenViewModel> viewModel_;
};

} // namespace tactivo
