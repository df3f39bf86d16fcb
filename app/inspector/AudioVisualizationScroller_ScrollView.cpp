#include "app/inspector/AudioVisualizationScroller_ScrollView.h"

#include <QGestureEvent>
#include <QNativeGestureEvent>
#include <QPinchGesture>
#include <QResizeEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tactivo {

namespace {

// Qt's sizes and offsets are whole pixels; what is not a number counts as 0.
int pixels(double value)
{
    if (!std::isfinite(value))
        return 0;
    return static_cast<int>(std::lround(std::clamp(value, 0.0, 1.0e9)));
}

} // namespace

class AudioVisualizationScroller_ScrollView::Surface : public AudioVisualizationScrollSurface {
public:
    explicit Surface(AudioVisualizationScroller_ScrollView& view) : view_(view) { }

    double frameWidth() const override { return view_.width(); }
    double frameHeight() const override { return view_.height(); }
    double boundsWidth() const override { return view_.viewport()->width(); }
    double contentOffsetX() const override { return view_.horizontalScrollBar()->value(); }
    void setContentSize(double width, double height) override { view_.widget()->resize(pixels(width), pixels(height)); }
    void setContentOffsetX(double x) override { view_.horizontalScrollBar()->setValue(pixels(x)); }
    void setShowsHorizontalScrollIndicator(bool shows) override
    {
        view_.setHorizontalScrollBarPolicy(shows ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    }

private:
    AudioVisualizationScroller_ScrollView& view_;
};

AudioVisualizationScroller_ScrollView::AudioVisualizationScroller_ScrollView(const Coordinator::ViewFields& fields,
                                                                             Coordinator::Binding zoomScale,
                                                                             Coordinator::Binding startPoint,
                                                                             Coordinator::Binding endPoint,
                                                                             QWidget* parent)
    : QScrollArea(parent), surface_(std::make_unique<Surface>(*this)),
      coordinator_(Coordinator::make(fields, std::move(zoomScale), std::move(startPoint), std::move(endPoint))),
      tracker_([this](Coordinator::PinchState state, double scale) { coordinator_->pinchGesture(state, scale); }),
      fields_(fields)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Transparent: the drawings below show through.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    setWidget(content);
    // setWidget() makes the widget fill its background.
    content->setAutoFillBackground(false);
    content->setAttribute(Qt::WA_TransparentForMouseEvents);
    content->resize(0, 0);

    viewport()->grabGesture(Qt::PinchGesture);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { coordinator_->scrollViewDidScroll(); });
    coordinator_->attach(surface_.get());
}

AudioVisualizationScroller_ScrollView::~AudioVisualizationScroller_ScrollView()
{
    coordinator_->detach();
}

void AudioVisualizationScroller_ScrollView::setFields(const Coordinator::ViewFields& fields)
{
    fields_ = fields;
    coordinator_->redraw(fields_);
}

void AudioVisualizationScroller_ScrollView::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    coordinator_->redraw(fields_);
}

bool AudioVisualizationScroller_ScrollView::viewportEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Gesture:
        gesture(static_cast<QGestureEvent*>(event));
        return true;
    case QEvent::NativeGesture:
        nativeGesture(static_cast<QNativeGestureEvent*>(event));
        return true;
    default:
        return QScrollArea::viewportEvent(event);
    }
}

void AudioVisualizationScroller_ScrollView::gesture(QGestureEvent* event)
{
    auto* pinch = static_cast<QPinchGesture*>(event->gesture(Qt::PinchGesture));
    if (!pinch)
        return;
    event->accept(pinch);
    switch (pinch->state()) {
    case Qt::GestureStarted:
        tracker_.pinchStarted();
        tracker_.pinchScaled(pinch->totalScaleFactor());
        break;
    case Qt::GestureUpdated:
        tracker_.pinchScaled(pinch->totalScaleFactor());
        break;
    case Qt::GestureFinished:
        tracker_.pinchScaled(pinch->totalScaleFactor());
        tracker_.pinchFinished(false);
        break;
    case Qt::GestureCanceled:
        tracker_.pinchFinished(true);
        break;
    case Qt::NoGesture:
        break;
    }
}

void AudioVisualizationScroller_ScrollView::nativeGesture(QNativeGestureEvent* event)
{
    switch (event->gestureType()) {
    case Qt::BeginNativeGesture:
        tracker_.nativeZoomBegan();
        break;
    case Qt::ZoomNativeGesture:
        tracker_.nativeZoom(event->value());
        break;
    case Qt::EndNativeGesture:
        tracker_.nativeZoomEnded();
        break;
    default:
        return;
    }
    event->accept();
}

void AudioVisualizationScroller_ScrollView::wheelEvent(QWheelEvent* event)
{
    if (event->modifiers() & Qt::ControlModifier) {
        if (event->angleDelta().y() != 0)
            tracker_.wheelZoom(ZoomGestureTracker::wheelFactor(event->angleDelta().y()));
        event->accept();
        return;
    }
    // The strip scrolls sideways only: an upright wheel moves it too.
    QScrollBar* bar = horizontalScrollBar();
    const QPoint pixelDelta = event->pixelDelta();
    const QPoint delta = pixelDelta.isNull() ? event->angleDelta() * bar->singleStep() / 40 : pixelDelta;
    const int distance = std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y();
    bar->setValue(bar->value() - distance);
    event->accept();
}

} // namespace tactivo
