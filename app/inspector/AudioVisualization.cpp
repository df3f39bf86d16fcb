#include "app/inspector/AudioVisualization.h"

#include "app/inspector/InspectorLook.h"

#include <QLineF>
#include <QPainter>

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
                               double startSample, double lastSample)
{
    // No x exists for a range of no length (or one that is not a number).
    if (!(lastSample != startSample) || std::isnan(startSample) || std::isnan(lastSample))
        return;
    const double width = size.width();
    const double centre = size.height() * 0.25;

    // The segments of one opaque pen in one call: the same pixels as one
    // stroked path, without the path's stroker.
    std::vector<QLineF> segments;
    const auto [first, end] = events.candidates(startSample, lastSample);
    const std::vector<AudioEvent>& list = events.events();
    segments.reserve(end - first);
    for (std::size_t index = first; index < end; ++index) {
        const AudioEvent& event = list[index];
        if (!(startSample <= event.samplePosition && event.samplePosition <= lastSample))
            continue;
        const double x = width / (lastSample - startSample) * (event.samplePosition - startSample);
        double half = centre * static_cast<double>(event.audioValue);
        if (!(half >= 0.5))
            half = 0.5;
        segments.emplace_back(x, centre - half, x, centre + half);
    }
    if (segments.empty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(InspectorLook::pen(InspectorLook::foregroundColor(), 1.0));
    painter.drawLines(segments.data(), static_cast<int>(segments.size()));
    painter.restore();
}

void AudioVisualization::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, size(), audioEvents_, startSample_, lastSample_);
}

} // namespace tactivo
