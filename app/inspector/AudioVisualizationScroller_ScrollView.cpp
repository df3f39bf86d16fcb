/*
 * Connects a Qt scroll area to the scroller coordinator. The nested Surface implements the
 * coordinator's surface interface over the area. It keeps its own horizontal offset and reports
 * every change of it, whether from the user's scroll bar or from a programmatic set, to the
 * coordinator's scrollViewDidScroll. The constructor makes the coordinator and attaches the
 * surface. It routes Qt pinch gestures, the touchpad's native zoom and Ctrl+wheel through a
 * ZoomGestureTracker into pinchGesture, and resizes and new fields into redraw. The destructor
 * detaches, so that steps the coordinator still has queued do nothing once the view is gone.
 */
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
    // NaN and the infinities are turned into 0 before rounding, because std::lround gives no
    // meaningful result for them.
    if (!std::isfinite(value))
        return 0;
    // Clamping to 0..1e9 keeps the rounded value within int range and turns negative offsets into
    // 0. For example, -3.4 gives 0 and 120.6 gives 121.
    return static_cast<int>(std::lround(std::clamp(value, 0.0, 1.0e9)));
}

} // namespace

// The offset is kept here as the scroll view the coordinator was written for
// keeps it: a content size change does not move it (Qt's scroll bar clamps its
// value to the new range, which would lose the position while a new take's
// first copy is on its way), and a programmatic offset is reported as a
// scroll, as the user's are.
class AudioVisualizationScroller_ScrollView::Surface : public AudioVisualizationScrollSurface {
public:
    // The surface is owned by the view through surface_, so the reference it holds lives as long
    // as the surface does.
    explicit Surface(AudioVisualizationScroller_ScrollView& view) : view_(view) { }

    double frameWidth() const override { return view_.width(); }
    double frameHeight() const override { return view_.height(); }
    // This is the viewport's width, the area the content is seen through, as opposed to
    // frameWidth, which is the whole widget.
    double boundsWidth() const override { return view_.viewport()->width(); }
    // Returns the kept offset rather than the scroll bar's value, so the result can be fractional
    // and can lie outside the bar's current range.
    double contentOffsetX() const override { return offset_; }
    void setContentSize(double width, double height) override
    {
        // Resizing and setValue both make the bar emit valueChanged. The guard makes
        // scrollBarMoved ignore those emissions, so they are not reported as the user's scrolls.
        const Adjusting adjusting(*this);
        view_.widget()->resize(pixels(width), pixels(height));
        // After a resize, Qt may have clamped the bar to a smaller range. Setting it back to the
        // kept offset restores the position wherever the new range allows it, and offset_ itself
        // is left unchanged.
        view_.horizontalScrollBar()->setValue(pixels(offset_));
    }
    void setContentOffsetX(double x) override
    {
        const double offset = std::isfinite(x) ? x : 0.0;
        {
            const Adjusting adjusting(*this);
            view_.horizontalScrollBar()->setValue(pixels(offset));
        }
        // The comparison is against the kept value, not the bar's. Setting 10.4 and then 10.6
        // reports twice, even though both round to pixel 10, while repeating 10.4 reports nothing.
        if (offset != offset_) {
            offset_ = offset;
            // offset_ is updated before the call, so contentOffsetX already reads the new value
            // when the coordinator handles the scroll.
            view_.coordinator_->scrollViewDidScroll();
        }
    }
    void setShowsHorizontalScrollIndicator(bool shows) override
    {
        const Adjusting adjusting(*this);
        // With AsNeeded, Qt shows the bar only while the content is wider than the viewport.
        view_.setHorizontalScrollBarPolicy(shows ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    }

    // The scroll bar moved: by the user, unless we are adjusting it.
    void scrollBarMoved(int value)
    {
        // Moves made by the surface itself are skipped here; only the user's moves get through.
        if (adjusting_)
            return;
        // After a user's move, the kept offset becomes the bar's whole-pixel value.
        offset_ = value;
        view_.coordinator_->scrollViewDidScroll();
    }

private:
    struct Adjusting {
        // The guard saves the previous flag and restores it on destruction, so a nested guard
        // cannot clear the flag while an outer adjustment is still running.
        explicit Adjusting(Surface& surface) : surface(surface), before(surface.adjusting_)
        {
            surface.adjusting_ = true;
        }
        ~Adjusting() { surface.adjusting_ = before; }
        Surface& surface;
        bool before;
    };

    AudioVisualizationScroller_ScrollView& view_;
    double offset_ = 0.0;
    bool adjusting_ = false;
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
    // Not resizable, so the content widget keeps the size that setContentSize gives it instead of
    // being stretched to fit the viewport.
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
    // Mouse events fall through the empty content widget to the viewport.
    content->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The content widget stays empty and zero-sized until the coordinator's layout sets its size.
    content->resize(0, 0);

    // Pinch gestures are delivered to the viewport, where viewportEvent picks them up.
    viewport()->grabGesture(Qt::PinchGesture);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int value) { surface_->scrollBarMoved(value); });
    // attach comes last, after the signal connection, so the coordinator's deferred layout finds
    // the surface already wired.
    coordinator_->attach(surface_.get());
}

AudioVisualizationScroller_ScrollView::~AudioVisualizationScroller_ScrollView()
{
    // The coordinator is shared and can outlive this widget. Detaching makes any steps it has
    // already queued do nothing once the surface is gone.
    coordinator_->detach();
}

void AudioVisualizationScroller_ScrollView::setFields(const Coordinator::ViewFields& fields)
{
    // The fields are kept so that resizeEvent can redraw with the latest ones.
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
    // Only pinches are handled. An event without a pinch is left unaccepted.
    auto* pinch = static_cast<QPinchGesture*>(event->gesture(Qt::PinchGesture));
    if (!pinch)
        return;
    event->accept(pinch);
    switch (pinch->state()) {
    case Qt::GestureStarted:
        // A new pinch resets the tracker, which is then given the starting total scale.
        tracker_.pinchStarted();
        tracker_.pinchScaled(pinch->totalScaleFactor());
        break;
    case Qt::GestureUpdated:
        tracker_.pinchScaled(pinch->totalScaleFactor());
        break;
    case Qt::GestureFinished:
        // The last scale is reported before finishing with false; a cancel finishes with true and
        // reports no scale.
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
    // The touchpad's native zoom goes to the tracker through its own begin, zoom and end calls.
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
        // Other native gesture types are left unaccepted.
        return;
    }
    event->accept();
}

void AudioVisualizationScroller_ScrollView::wheelEvent(QWheelEvent* event)
{
    if (event->modifiers() & Qt::ControlModifier) {
        // A Ctrl+wheel with no vertical angle does not zoom, but the event is still accepted, so
        // it does not scroll.
        if (event->angleDelta().y() != 0)
            tracker_.wheelZoom(ZoomGestureTracker::wheelFactor(event->angleDelta().y()));
        event->accept();
        return;
    }
    // The strip scrolls sideways only: an upright wheel moves it too.
    QScrollBar* bar = horizontalScrollBar();
    const QPoint pixelDelta = event->pixelDelta();
    // Without a pixel delta, the angle delta is scaled by the bar's single step. For example, a
    // 120 notch with a step of 20 gives 120 × 20 / 40 = 60 pixels.
    const QPoint delta = pixelDelta.isNull() ? event->angleDelta() * bar->singleStep() / 40 : pixelDelta;
    // The larger axis wins, so an upright wheel scrolls the strip sideways.
    const int distance = std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y();
    // setValue clamps the value to the bar's range and emits valueChanged, which reaches
    // scrollBarMoved as a user's move.
    bar->setValue(bar->value() - distance);
    event->accept();
}

} // namespace tactivo
