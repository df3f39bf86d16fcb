#pragma once

#include "app/inspector/AudioVisualizationScrollerCoordinator.h"
#include "app/inspector/ZoomGestureTracker.h"

#include <QScrollArea>

#include <memory>

class QGestureEvent;
class QNativeGestureEvent;
class QWheelEvent;

namespace tactivo {

// A transparent, horizontally scrolling area over the timeline's drawings,
// with no content of its own: its content width and offset, and pinches
// (touch, the touchpad's zoom gesture, Ctrl+wheel), become the visible
// sample range and the zoom through its coordinator.
class AudioVisualizationScroller_ScrollView : public QScrollArea {
public:
    using Coordinator = AudioVisualizationScrollerCoordinator;

    // Makes the coordinator from the fields and the three bindings, which
    // must stay valid while the view lives.
    AudioVisualizationScroller_ScrollView(const Coordinator::ViewFields& fields, Coordinator::Binding zoomScale,
                                          Coordinator::Binding startPoint, Coordinator::Binding endPoint,
                                          QWidget* parent = nullptr);
    ~AudioVisualizationScroller_ScrollView() override;

    // The timeline redrew with these fields.
    void setFields(const Coordinator::ViewFields& fields);

    Coordinator& coordinator() { return *coordinator_; }
    // The empty widget whose width is the content width.
    QWidget* content() const { return widget(); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    class Surface;

    void gesture(QGestureEvent* event);
    void nativeGesture(QNativeGestureEvent* event);

    std::unique_ptr<Surface> surface_;
    std::shared_ptr<Coordinator> coordinator_;
    ZoomGestureTracker tracker_;
    Coordinator::ViewFields fields_;
};

} // namespace tactivo
