/*
 * Draws a metronome's timeline events into a transparent overlay widget that spans a sample range
 * across its full width. setInput stores the events and the range, then schedules a repaint.
 * paintEvent hands these, with the exposed rectangle, to the static paint. paint maps sample
 * positions to x, narrows the loop to candidate events and switches on each event's payload to
 * draw a beat, a subdivision or a peak. Lines and rectangles go through a StripCanvas and labels
 * through its painter, and finish is called once after the loop.
 */
#include "app/inspector/MetronomeEventVisualization.h"

#include "app/inspector/InspectorLook.h"
#include "app/inspector/StripCanvas.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <type_traits>

namespace tactivo {

namespace {

// A label centred at (centreX, centreY), optionally on a background.
void drawLabel(QPainter& painter, const QString& text, double centreX, double centreY, const QColor& color,
               const QColor* background = nullptr)
{
    // Width is the text's advance and height the font's line height, so the box centred on
    // (centreX, centreY) fits one line and the optional fill covers exactly that box.
    const QFontMetricsF metrics(painter.font());
    const QSizeF size(metrics.horizontalAdvance(text), metrics.height());
    const QRectF box(centreX - size.width() / 2.0, centreY - size.height() / 2.0, size.width(), size.height());
    if (background)
        painter.fillRect(box, *background);
    painter.setPen(color);
    painter.drawText(box, Qt::AlignCenter, text);
}

// Whole percent toward zero, absent when it is not a finite whole number
// that fits.
std::optional<std::int64_t> wholePercent(double distance, double beatLength)
{
    // The distance as a share of one beat, times 100 and cut toward zero: 30 samples after a beat
    // of 1000 samples gives 3, and 970 samples before the next beat gives -97.
    const double percent = std::trunc(distance / beatLength * 100.0);
    // Lies below the int64 maximum of about 9.22e18, so the cast that follows stays in range;
    // infinities and NaN, such as those from a zero beat length, are refused first.
    constexpr double limit = 9.0e18;
    if (!std::isfinite(percent) || std::abs(percent) > limit)
        return std::nullopt;
    return static_cast<std::int64_t>(percent);
}

} // namespace

MetronomeEventVisualization::MetronomeEventVisualization(QWidget* parent) : QWidget(parent)
{
    // An overlay: clicks pass through to the widgets below, and no background is painted, so only
    // the drawn events cover what lies underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
}

void MetronomeEventVisualization::setInput(TimelineEvents<MetronomeEvent> metronomeEvents, double startSample,
                                           double lastSample)
{
    metronomeEvents_ = std::move(metronomeEvents);
    startSample_ = startSample;
    lastSample_ = lastSample;
    // Only schedules a repaint; the drawing happens later in paintEvent, from these stored values.
    update();
}

QString MetronomeEventVisualization::beatLabel(const MetronomeEventType::Beat& beat)
{
    // numberInMeasure is zero-based, so the third beat (2) reads "3"; a bar's first beat shows its
    // 1-based bar number followed by ":1" instead.
    if (beat.numberInMeasure != 0)
        return QString::number(beat.numberInMeasure + 1);
    return QString::number(beat.measureNumber + 1) + QStringLiteral(":1");
}

QString MetronomeEventVisualization::peakLabel(double samplePosition, const MetronomeEventType::Peak& peak)
{
    // -1 marks that there is no previous beat, and a zero beat length would make every percentage
    // infinite.
    if (peak.previousBeatPosition == -1.0 || peak.beatLength == 0.0)
        return {};
    const auto a = wholePercent(samplePosition - peak.previousBeatPosition, peak.beatLength);
    const auto b = wholePercent(samplePosition - peak.nextBeatPosition, peak.beatLength);
    if (!a || !b)
        return {};
    // b wins a tie.
    const std::int64_t nearer = std::llabs(*a) < std::llabs(*b) ? *a : *b;
    // Example: previous beat at 1000, next beat at 2000, length 1000 and a peak at 1030 give a = 3
    // and b = -97, so the label is "3%"; a peak just before the next beat reads negative.
    return QString::number(nearer) + QStringLiteral("%");
}

MetronomeEventVisualization::Lane MetronomeEventVisualization::subdivisionLane(double mid, std::int64_t index,
                                                                               std::int64_t total)
{
    const double n = static_cast<double>(total);
    const double i = static_cast<double>(index);
    // When lanes of equal share would be under 30 pixels each, they split the lower half evenly:
    // mid 100 with 4 lanes gives height 25 and tops at 100, 125, 150 and 175.
    if (mid / n < 30.0) {
        const double height = mid / n;
        return {mid + height * i, height};
    }
    // Otherwise each lane is 30 pixels and the block is centred in the lower half: mid 200 with 4
    // lanes leaves 80 spare, so the tops are 240, 270, 300 and 330.
    return {mid + (mid - n * 30.0) * 0.5 + i * 30.0, 30.0};
}

QColor MetronomeEventVisualization::subdivisionColor(std::int64_t packed)
{
    if (packed == -1)
        return InspectorLook::secondaryColor();
    // Red, green and blue come from bits 16–23, 8–15 and 0–7, so 0x336699 gives (51, 102, 153);
    // any higher bits are ignored.
    return QColor(static_cast<int>((packed >> 16) & 255), static_cast<int>((packed >> 8) & 255),
                  static_cast<int>(packed & 255));
}

void MetronomeEventVisualization::paint(QPainter& painter, const QSizeF& size,
                                        const TimelineEvents<MetronomeEvent>& events, double startSample,
                                        double lastSample, const QRectF& exposed)
{
    // NaN bounds would leave every x undefined, so nothing is drawn.
    if (std::isnan(startSample) || std::isnan(lastSample))
        return;
    const double width = size.width();
    const double height = size.height();
    const double mid = height / 2.0;
    // An empty range gives a scale of 0, so every event lands at x 0 instead of dividing by zero.
    const double scale = lastSample == startSample ? 0.0 : width / (lastSample - startSample);
    auto xOf = [&](double position) {
        const double x = (position - startSample) * scale;
        // An infinite position times a zero scale yields NaN, which is drawn at the left edge
        // instead.
        return std::isnan(x) ? 0.0 : x;
    };

    // Lines and outlines go straight into the canvas' pixels, labels through
    // its painter, all in event order.
    const QRectF frame(QPointF(0.0, 0.0), size);
    // Only the exposed part is redrawn; a null exposed rectangle means the whole frame.
    StripCanvas canvas(painter, exposed.isNull() ? frame : exposed & frame);
    // Nothing is drawn when the exposed area lies outside the frame.
    if (canvas.isEmpty())
        return;
    QPainter& labels = canvas.painter();
    labels.setRenderHint(QPainter::Antialiasing);
    labels.setFont(InspectorLook::labelFont());
    const QColor secondary = InspectorLook::secondaryColor();
    const QColor accent = InspectorLook::accentColor();
    const QColor peakRed = InspectorLook::red(0.8);
    const QColor foreground = InspectorLook::foregroundColor();
    const QColor labelBackground(255, 255, 255, 128);

    // An event overlapping the range starts at most `longest` before it.
    const auto [first, end] = events.candidates(startSample - events.longest(), lastSample);
    const std::vector<MetronomeEvent>& list = events.events();
    for (std::size_t index = first; index < end; ++index) {
        const MetronomeEvent& event = list[index];
        // The candidate span can be wider than needed; this drops events that end before
        // startSample or start after lastSample.
        if (lastSample < event.samplePosition || event.samplePosition + event.lengthInSamples < startSample)
            continue;
        // A negative length is no interval at all.
        if (event.lengthInSamples < 0.0)
            continue;
        const double x = xOf(event.samplePosition);
        std::visit(
            [&](const auto& payload) {
                using Case = std::decay_t<decltype(payload)>;
                if constexpr (std::is_same_v<Case, MetronomeEventType::Beat>) {
                    const bool firstOfBar = payload.numberInMeasure == 0;
                    // A bar's first beat gets a 2-pixel accent line, and every other beat a
                    // 1-pixel secondary line.
                    canvas.verticalLine(x, 0.0, height, firstOfBar ? 2.0 : 1.0, firstOfBar ? accent : secondary);
                    const QString label = beatLabel(payload);
                    // The label centre moves right by 5 pixels per character, so longer text is
                    // pushed further out and stays clear of the line.
                    drawLabel(labels, label, x + 5.0 * label.size(), mid, secondary);
                } else if constexpr (std::is_same_v<Case, MetronomeEventType::Subdivision>) {
                    if (payload.subdivisionID == "downbeat")
                        return;
                    const Lane lane = subdivisionLane(mid, payload.subdivisionIndex, payload.totalSubdivisions);
                    // The rectangle spans the event's length in pixels and is inset by one pixel
                    // at the top and bottom, so neighbouring lanes don't touch.
                    canvas.strokeRect(QRectF(x, lane.top + 1.0, event.lengthInSamples * scale, lane.height - 2.0), 1.0,
                                      payload.subdivisionColor == -1 ? secondary
                                                                     : subdivisionColor(payload.subdivisionColor));
                } else if constexpr (std::is_same_v<Case, MetronomeEventType::Peak>) {
                    canvas.verticalLine(x, 0.0, height, 1.0, peakRed);
                    const QString label = peakLabel(event.samplePosition, payload);
                    // The label is empty when there is no previous beat or no usable percentage,
                    // and then only the line is drawn; otherwise it sits near the top on
                    // half-transparent white.
                    if (!label.isEmpty())
                        drawLabel(labels, label, x + 7.0 * label.size(), 12.0, foreground, &labelBackground);
                }
            },
            event.type.payload());
    }
    // Called once, after every event's lines and labels have been handed to the canvas.
    canvas.finish();
}

void MetronomeEventVisualization::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    // The paint event's rectangle limits drawing to the area Qt asks to repaint.
    paint(painter, size(), metronomeEvents_, startSample_, lastSample_, event->rect());
}

} // namespace tactivo
