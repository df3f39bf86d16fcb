#pragma once

#include "app/inspector/TimelineEvents.h"
#include "core/engine/inspector/AudioEvent.h"

#include <QWidget>

class QPainter;
class QRectF;

namespace tactivo {

// The recorded input level: one vertical segment per level sample, centred a
// quarter down the view, drawn as what shows of them in each device pixel
// column. Keeps no state of its own; transparent to the mouse.
class AudioVisualization : public QWidget {
public:
    explicit AudioVisualization(QWidget* parent = nullptr);

    void setInput(TimelineEvents<AudioEvent> audioEvents, double startSample, double lastSample);

    const TimelineEvents<AudioEvent>& audioEvents() const { return audioEvents_; }
    double startSample() const { return startSample_; }
    double lastSample() const { return lastSample_; }

    // The drawing itself, over (0, 0, size), of the columns in `exposed`
    // (all of them when it is null). A range of no length draws nothing.
    static void paint(QPainter& painter, const QSizeF& size, const TimelineEvents<AudioEvent>& events,
                      double startSample, double lastSample, const QRectF& exposed = QRectF());

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TimelineEvents<AudioEvent> audioEvents_;
    double startSample_ = 0.0;
    double lastSample_ = 0.0;
};

} // namespace tactivo
