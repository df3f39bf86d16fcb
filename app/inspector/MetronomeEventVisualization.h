#pragma once

#include "app/inspector/TimelineEvents.h"
#include "core/engine/inspector/MetronomeEvent.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <optional>

class QPainter;

namespace tactivo {

// The metronome's own events over a sample range mapped onto the full width:
// beat lines with their labels, subdivision clicks as outlined rectangles in
// lanes of the lower half, detected peaks as red lines with their distance to
// the nearest beat. Keeps no state of its own; transparent to the mouse.
class MetronomeEventVisualization : public QWidget {
public:
    explicit MetronomeEventVisualization(QWidget* parent = nullptr);

    void setInput(TimelineEvents<MetronomeEvent> metronomeEvents, double startSample, double lastSample);

    const TimelineEvents<MetronomeEvent>& metronomeEvents() const { return metronomeEvents_; }
    double startSample() const { return startSample_; }
    double lastSample() const { return lastSample_; }

    // The drawing itself, over (0, 0, size), of what lies in `exposed` (all
    // of it when that is null).
    static void paint(QPainter& painter, const QSizeF& size, const TimelineEvents<MetronomeEvent>& events,
                      double startSample, double lastSample, const QRectF& exposed = QRectF());

    // "4" for the fourth beat of a bar; "12:1" for the first beat of bar index 11.
    static QString beatLabel(const MetronomeEventType::Beat& beat);
    // The distance to the nearer beat in whole percent of a beat, e.g. "-3%";
    // empty without a previous beat, a beat length or a finite percentage.
    static QString peakLabel(double samplePosition, const MetronomeEventType::Peak& peak);

    struct Lane {
        double top = 0.0;
        double height = 0.0;
    };
    // Lane i of n in the lower half of a view whose middle is `mid`.
    static Lane subdivisionLane(double mid, std::int64_t index, std::int64_t total);
    // The secondary colour for -1, else the colour packed as 0xRRGGBB.
    static QColor subdivisionColor(std::int64_t packed);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TimelineEvents<MetronomeEvent> metronomeEvents_;
    double startSample_ = 0.0;
    double lastSample_ = 0.0;
};

} // namespace tactivo
