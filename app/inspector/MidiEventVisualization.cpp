/*
 * Draws received MIDI notes as red wedges in a transparent overlay that spans a sample range.
 * setInput stores the notes, the range and a look-back buffer, then schedules a repaint.
 * paintEvent passes these, with the exposed area, to the static paint. paint builds every wedge
 * first and only then fills them through a StripCanvas clipped to the upper half.
 */
#include "app/inspector/MidiEventVisualization.h"

#include "app/inspector/InspectorLook.h"
#include "app/inspector/StripCanvas.h"

#include <QPainter>
#include <QPaintEvent>
#include <QPolygonF>

#include <cmath>
#include <vector>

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
                                   double startSample, double lastSample, double startSampleBuffer,
                                   const QRectF& exposed)
{
    const double mid = size.height() / 2.0;
    // An empty range gives a scale of 0, so every note is drawn at x 0 with no length.
    const double scale = lastSample == startSample ? 0.0 : size.width() / (lastSample - startSample);

    std::vector<QPolygonF> wedges;
    // Candidates start startSampleBuffer samples early, so a note that began before the range can
    // still be picked.
    const auto [first, end] = events.candidates(startSample - startSampleBuffer, lastSample);
    const std::vector<MIDIInputEvent>& list = events.events();
    for (std::size_t index = first; index < end; ++index) {
        const MIDIInputEvent& note = list[index];
        if (!(note.samplePosition >= startSample - startSampleBuffer && note.samplePosition <= lastSample))
            continue;
        double x = (note.samplePosition - startSample) * scale;
        // NaN, from an infinite position times a zero scale, is drawn at the left edge.
        if (std::isnan(x))
            x = 0.0;
        const double length = note.lengthInSamples * scale;
        // A triangle: a vertical edge from y 0 to mid at the note's start, and a tip halfway down
        // that edge's height, length pixels to the right.
        wedges.push_back(QPolygonF({QPointF(x, 0.0), QPointF(x + length, mid / 2.0), QPointF(x, mid)}));
    }
    // With no wedges, no canvas is created at all.
    if (wedges.empty())
        return;
    // Through the canvas: a wedge as high as a tall strip's upper half was
    // a hand-over to Qt's fill threads each.
    const QRectF upperHalf(0.0, 0.0, size.width(), mid);
    // Drawing is limited to the upper half, intersected with the exposed area when there is one.
    StripCanvas canvas(painter, exposed.isNull() ? upperHalf : exposed & upperHalf);
    const QColor red = InspectorLook::red(0.5);
    for (const QPolygonF& wedge : wedges)
        canvas.fillPolygon(wedge, red);
    canvas.finish();
}

void MidiEventVisualization::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    paint(painter, size(), midiEvents_, startSample_, lastSample_, startSampleBuffer_, event->rect());
}

} // namespace tactivo
