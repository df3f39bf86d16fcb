/*
 * Draws the usage graph: a header with title and average, a scroll area whose viewport paints the
 * average line, a content widget that paints one bar and value label per data point, and a caption
 * row. apply stores the points, largest amount and average on the graph, and both inner classes
 * read those fields through graph_ whenever they paint. A press and release on the same bar become
 * selectBar, which rewrites the caption. The secondary labels' colour is set again on each
 * appearance change.
 */
#include "app/inspector/UsageGraphView.h"

#include "app/inspector/TextSizeCategory.h"
#include "app/inspector/UsageLabels.h"
#include "app/screens/common/DynamicColor.h"
#include "platform/ui/AppearanceService.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tactivo {

namespace {

QFont graphCaptionFont()
{
    QFont font;
    font.setPixelSize(12);
    return font;
}

const DynamicColor& secondaryText()
{
    static const DynamicColor color(Color::rgb255(60, 60, 67), Color::rgb255(235, 235, 245));
    return color;
}

QColor secondaryTextColor()
{
    QColor color = secondaryText().toQColor();
    // The 60% opacity goes on the returned copy at each call; the shared colour object is left as
    // it is.
    color.setAlphaF(0.6f);
    return color;
}

} // namespace

// The scroll area: its viewport shows the average line behind the bars.
class UsageGraphView::Chart : public QScrollArea {
public:
    explicit Chart(UsageGraphView* graph) : graph_(graph)
    {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWidgetResizable(true);
        // An unfilled viewport lets what lies behind it show under the average line and the bars.
        viewport()->setAutoFillBackground(false);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // With no bars or only one, no average line is drawn.
        if (graph_->dataPoints_.size() < 2)
            return;
        QPainter painter(viewport());
        const double height = viewport()->height();
        // The line sits where a bar of the average's length would end: chart 200 high, largest 10,
        // average 5 gives (200 - 12) * 0.5 = 94, so y = 106.
        const double y = height - barHeight(graph_->average_, graph_->largestAmount_, height);
        QPen pen(averageLineColor(), 1.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        painter.setPen(pen);
        painter.drawLine(QPointF(0, y), QPointF(viewport()->width(), y));
    }

private:
    UsageGraphView* graph_;
};

// The row of bars; a click on a bar's column selects it.
class UsageGraphView::Bars : public QWidget {
public:
    explicit Bars(UsageGraphView* graph) : graph_(graph) { setAutoFillBackground(false); }

    void refreshWidth()
    {
        const std::size_t count = graph_->dataPoints_.size();
        // Bars of 40 with gaps of 2 and none after the last: seven points need 7 * 40 + 6 * 2 =
        // 292. A row wider than the viewport makes the scroll bar appear.
        const double width = count == 0 ? 0.0 : count * barWidth + (count - 1) * barSpacing;
        setMinimumWidth(static_cast<int>(std::ceil(width)));
        update();
    }

    QRectF barRect(std::size_t index) const
    {
        const auto& points = graph_->dataPoints_;
        if (index >= points.size())
            return {};
        const double chart = height();
        const double bar = barHeight(points[index].metronomeTime, graph_->largestAmount_, chart);
        // Column index * 42 from the left, standing on the bottom edge.
        return QRectF(static_cast<double>(index) * (barWidth + barSpacing), chart - bar, barWidth, bar);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QFont font = graphCaptionFont();
        const double textHeight = QFontMetricsF(font).height();
        // Read at every paint, so a changed text size shows on the next repaint.
        const double lift = UsageLabels::valueLabelOffset(TextSizeSetting::current());
        painter.setFont(font);
        const auto& points = graph_->dataPoints_;
        for (std::size_t index = 0; index < points.size(); ++index) {
            const QRectF bar = barRect(index);
            painter.fillRect(bar, barColor(points[index], graph_->selectedDataPoint_, graph_->largestAmount_));
            // The label heads the bar; on a bar lower than the text it is
            // centred on the bar instead. Then it is lifted.
            const double top = (bar.height() >= textHeight ? bar.top() : bar.center().y() - textHeight / 2.0) - lift;
            painter.setPen(secondaryTextColor());
            // The label box reaches barSpacing past each side, 44 wide for a 40 bar, and stays
            // centred on it.
            painter.drawText(QRectF(bar.left() - barSpacing, top, bar.width() + 2 * barSpacing, textHeight),
                             Qt::AlignHCenter | Qt::AlignTop,
                             QString::fromStdString(UsageLabels::oneDecimal(points[index].metronomeTime)));
        }
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        // Only the press's column is remembered; a press in a gap or past the last bar remembers
        // nothing.
        pressedColumn_ = columnAt(event->position().x());
        event->accept();
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        const auto column = columnAt(event->position().x());
        const bool inside = rect().contains(event->position().toPoint());
        const auto pressed = pressedColumn_;
        pressedColumn_.reset();
        event->accept();
        // Pressing bar 2 and releasing on bar 3, in a gap or outside the row selects nothing. The
        // remembered column is dropped on every release.
        if (inside && column && column == pressed)
            graph_->selectBar(*column);
    }

private:
    std::optional<std::size_t> columnAt(double x) const
    {
        if (x < 0)
            return std::nullopt;
        const auto index = static_cast<std::size_t>(x / (barWidth + barSpacing));
        const double offset = x - static_cast<double>(index) * (barWidth + barSpacing);
        // Each column is 42 wide, the bar its first 40: x = 121 gives index 2, offset 37, bar 2; x
        // = 124 gives offset 40, a gap, so nothing.
        if (index >= graph_->dataPoints_.size() || offset >= barWidth)
            return std::nullopt;
        return index;
    }

    UsageGraphView* graph_;
    std::optional<std::size_t> pressedColumn_;
};

UsageGraphView::UsageGraphView(QWidget* parent) : QWidget(parent)
{
    setObjectName("usageGraph");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(static_cast<int>(barSpacing));

    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("Minutes per day"));
    title->setObjectName("minutesPerDay");
    averageLabel_ = new QLabel;
    averageLabel_->setObjectName("average");
    header->addWidget(title);
    header->addStretch();
    header->addWidget(averageLabel_);
    column->addLayout(header);

    chart_ = new Chart(this);
    chart_->setObjectName("chart");
    bars_ = new Bars(this);
    bars_->setObjectName("bars");
    chart_->setWidget(bars_);
    // setWidget fills the content; the line behind it must show through.
    bars_->setAutoFillBackground(false);
    column->addWidget(chart_, 1);

    auto* footer = new QHBoxLayout;
    caption_ = new QLabel(QStringLiteral("  "));
    caption_->setObjectName("caption");
    footer->addWidget(caption_);
    footer->addStretch();
    column->addLayout(footer);

    secondaryLabels_ = {title, averageLabel_, caption_};
    for (QLabel* label : secondaryLabels_)
        label->setFont(graphCaptionFont());
    refreshColors();
    // The appearance flag is ignored; the colour is read afresh from secondaryTextColor. The
    // connection's context is this widget, so it ends with it.
    connect(&platform::AppearanceService::shared(), &platform::AppearanceService::appearanceChanged, this,
            [this](bool) { refreshColors(); });
    // Starts empty with -1 figures: the header reads "Avg: -1.0" and the row is 0 wide until the
    // first real apply.
    apply({}, -1.0f, -1.0f);
}

UsageGraphView::~UsageGraphView() = default;

void UsageGraphView::refreshColors()
{
    for (QLabel* label : secondaryLabels_) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, secondaryTextColor());
        label->setPalette(palette);
    }
}

void UsageGraphView::apply(std::vector<UsageDataPoint> dataPoints, float largestAmount, float average)
{
    // The fields are set before the labels and repaints below, which read them. The selection is
    // left alone; the caption turns blank when it is no longer among the new points.
    dataPoints_ = std::move(dataPoints);
    largestAmount_ = largestAmount;
    average_ = average;
    averageLabel_->setText(headerAverageText());
    caption_->setText(captionText());
    bars_->refreshWidth();
    chart_->viewport()->update();
}

void UsageGraphView::selectBar(std::size_t index)
{
    if (index >= dataPoints_.size())
        return;
    // The point itself is kept, not its index, so it is found again by equality after later
    // applies.
    selectedDataPoint_ = dataPoints_[index];
    caption_->setText(captionText());
    bars_->update();
}

QString UsageGraphView::headerAverageText() const
{
    return QStringLiteral("Avg: ") + QString::fromStdString(UsageLabels::oneDecimal(average_));
}

QString UsageGraphView::captionText() const
{
    return QString::fromStdString(UsageLabels::caption(selectedDataPoint_, dataPoints_));
}

double UsageGraphView::barHeight(float minutes, float largestAmount, double chartHeight)
{
    // The negated comparison also catches NaN: a zero, negative or NaN largest amount gives every
    // bar and the average line a height of 1.
    if (!(largestAmount > 0.0f))
        return 1.0;
    const float share = minutes / largestAmount;
    // The top textReserve pixels stay free for the tallest bar's label. Chart 200, largest 10, 2.5
    // minutes: (200 - 12) * 0.25 = 47; a day of 0 minutes still gets 1.
    return std::max(1.0, (chartHeight - textReserve) * static_cast<double>(share));
}

QColor UsageGraphView::barColor(const UsageDataPoint& point, const std::optional<UsageDataPoint>& selected,
                                float largestAmount)
{
    if (selected && *selected == point)
        return selectedColor();
    // An exact float comparison: every day equal to the largest amount gets this colour, ties
    // included.
    if (point.metronomeTime == largestAmount)
        return largestColor();
    return plainColor();
}

QColor UsageGraphView::selectedColor()
{
    return QColor::fromRgbF(1.0f / 3.0f, 1.0f / 3.0f, 1.0f / 3.0f);
}

QColor UsageGraphView::largestColor()
{
    return QColor::fromRgbF(0.6f, 191.0f / 255.0f, 242.0f / 255.0f);
}

QColor UsageGraphView::plainColor()
{
    return QColor::fromRgbF(2.0f / 3.0f, 2.0f / 3.0f, 2.0f / 3.0f);
}

QColor UsageGraphView::averageLineColor()
{
    return QColor::fromRgbF(0.0f, 0.5f, 1.0f, 0.3f);
}

QWidget* UsageGraphView::chartContent() const
{
    return bars_;
}

QRectF UsageGraphView::barRect(std::size_t index) const
{
    return bars_->barRect(index);
}

QScrollArea* UsageGraphView::chartArea() const
{
    return chart_;
}

double UsageGraphView::chartHeight() const
{
    return bars_->height();
}

} // namespace tactivo
