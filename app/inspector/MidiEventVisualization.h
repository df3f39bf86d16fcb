#pragma once

#include "app/inspector/TimelineEvents.h"
#include "core/engine/inspector/MIDIInputEvent.h"

#include <QWidget>

class QPainter;

namespace tactivo {

// Received MIDI notes as red wedges over the upper half: the note's start a
// vertical edge, its tip pointing right by the note's length. A note that
// began up to startSampleBuffer samples before the range is still drawn, so
// its tip may show. Keeps no state of its own; transparent to the mouse.
class MidiEventVisualization : public QWidget {
public:
    explicit MidiEventVisualization(QWidget* parent = nullptr);

    void setInput(TimelineEvents<MIDIInputEvent> midiEvents, double startSample, double lastSample,
                  double startSampleBuffer);

    const TimelineEvents<MIDIInputEvent>& midiEvents() const { return midiEvents_; }
    double startSample() const { return startSample_; }
    double lastSample() const { return lastSample_; }

    static void paint(QPainter& painter, const QSizeF& size, const TimelineEvents<MIDIInputEvent>& events,
                      double startSample, double lastSample, double startSampleBuffer,
                      const QRectF& exposed = QRectF());

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TimelineEvents<MIDIInputEvent> midiEvents_;
    double startSample_ = 0.0;
    double lastSample_ = 0.0;
    double startSampleBuffer_ = 0.0;
};

} // namespace tactivo
