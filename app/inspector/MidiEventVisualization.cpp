#include "app/inspector/MidiEventVisualization.h"

#include "app/inspector/InspectorLook.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace tactivo {

MidiEventVisualization::MidiEventVisualization(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
}

void MidiEventVisualization::setInput(TimelineEvents<MIDIInputEvent> midiEvents, double startSample, double lastSample,
                                      double startSampleBuffer)
{
    midiEvents_ = std::move(midiEvents);
    startSample_ = startSample;
    lastSample_ = lastSample;
    startSampleBuffer_ = startSampleBuffer;
    update();
}

void MidiEventVisualization::paint(QPainter& painter, const QSizeF& size, const TimelineEvents<MIDIInputEvent>& events,
                                   double startSample, double lastSample, double startSampleBuffer)
{
    const double mid = size.height() / 2.0;
    const double scale = lastSample == startSample ? 0.0 : size.width() / (lastSample - startSample);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(InspectorLook::red(0.5));
    const auto [first, end] = events.candidates(startSample - startSampleBuffer, lastSample);
    const std::vector<MIDIInputEvent>& list = events.events();
    for (std::size_t index = first; index < end; ++index) {
        const MIDIInputEvent& note = list[index];
        if (!(note.samplePosition >= startSample - startSampleBuffer && note.samplePosition <= lastSample))
            continue;
        double x = (note.samplePosition - startSample) * scale;
        if (std::isnan(x))
            x = 0.0;
        const double length = note.lengthInSamples * scale;
        QPainterPath wedge;
        wedge.moveTo(x, 0.0);
        wedge.lineTo(x + length, mid / 2.0);
        wedge.lineTo(x, mid);
        wedge.closeSubpath();
        painter.drawPath(wedge);
    }
    painter.restore();
}

void MidiEventVisualization::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, size(), midiEvents_, startSample_, lastSample_, startSampleBuffer_);
}

} // namespace tactivo
