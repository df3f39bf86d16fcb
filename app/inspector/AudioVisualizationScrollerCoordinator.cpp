/*
 * Keeps a horizontally scrolling surface and the visible sample range in step. The content width
 * comes from the buffer span, samples per pixel and zoom. updateContent sizes the surface and
 * writes the start and end sample bindings from the scroll fraction. Scrolling, pinching and
 * redraws post their follow-up work through post_ as deferred steps that hold the coordinator only
 * weakly and run only while it is attached. ignoreScrollEvents_ keeps offsets set during a zoom
 * from being read as the user's scrolling. attach must come before any step that needs the scroll
 * view.
 */
#include "app/inspector/AudioVisualizationScrollerCoordinator.h"

#include "app/inspector/InspectorZoom.h"
#include "platform/foundation/DispatchQueue.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace tactivo {

AudioVisualizationScrollerCoordinator::Post AudioVisualizationScrollerCoordinator::mainQueue()
{
    // By default each step runs later on the main dispatch queue.
    return [](std::function<void()> step) { platform::DispatchQueue::main().async(std::move(step)); };
}

std::shared_ptr<AudioVisualizationScrollerCoordinator>
AudioVisualizationScrollerCoordinator::make(const ViewFields& fields, Binding zoomScale, Binding startPoint,
                                            Binding endPoint, Post post)
{
    // Ownership through shared_ptr is required, because later, pinchGesture and setZoomScale all
    // take weak_from_this, which is empty otherwise.
    return std::shared_ptr<AudioVisualizationScrollerCoordinator>(new AudioVisualizationScrollerCoordinator(
        fields, std::move(zoomScale), std::move(startPoint), std::move(endPoint), std::move(post)));
}

AudioVisualizationScrollerCoordinator::AudioVisualizationScrollerCoordinator(const ViewFields& fields,
                                                                             Binding zoomScale, Binding startPoint,
                                                                             Binding endPoint, Post post)
    : bufferStartPosition_(fields.bufferStartPosition), bufferEndPosition_(fields.bufferEndPosition),
      samplesPerPixel_(fields.samplesPerPixel), startPoint_(std::move(startPoint)), endPoint_(std::move(endPoint)),
      zoomScale_(std::move(zoomScale)), post_(std::move(post))
{ }

// The step is skipped if the coordinator has been freed or detached by the time it runs.
void AudioVisualizationScrollerCoordinator::later(void (AudioVisualizationScrollerCoordinator::*step)())
{
    post_([weak = weak_from_this(), step] {
        if (auto self = weak.lock(); self && !self->detached_)
            ((*self).*step)();
    });
}

AudioVisualizationScrollSurface& AudioVisualizationScrollerCoordinator::requireScrollView(const char* operation) const
{
    // Aborting names the operation, updateContent or setZoomScale, that ran without an attached
    // surface.
    if (!scrollView_) {
        std::fprintf(stderr, "Fatal error: %s without a scroll view\n", operation);
        std::abort();
    }
    return *scrollView_;
}

void AudioVisualizationScrollerCoordinator::attach(AudioVisualizationScrollSurface* scrollView)
{
    scrollView_ = scrollView;
    // Clearing detached_ also lets steps queued before an earlier detach run, if they have not run
    // yet.
    detached_ = false;
    // Once the scroll view has its frame.
    later(&AudioVisualizationScrollerCoordinator::updateContent);
}

void AudioVisualizationScrollerCoordinator::detach()
{
    scrollView_ = nullptr;
    detached_ = true;
}

double AudioVisualizationScrollerCoordinator::contentWidth() const
{
    // For example, a span of 48000 samples at 100 samples per pixel and zoom 2 gives 960 points.
    return span() / samplesPerPixel_ * zoomScale_.get();
}

void AudioVisualizationScrollerCoordinator::updateContent()
{
    AudioVisualizationScrollSurface& scrollView = requireScrollView("updateContent");
    const double width = contentWidth();
    scrollView.setContentSize(width, scrollView.frameHeight());
    if (!ignoreScrollEvents_)
        scrollOffsetPercentage_ = scrollView.contentOffsetX() / width;
    // With buffer start 1000, span 48000 and fraction 0.25, start is 13000. A 320-wide frame at
    // 100 samples per pixel and zoom 2 then ends at 29000.
    const double start = bufferStartPosition_ + span() * scrollOffsetPercentage_;
    startPoint_.set(start);
    endPoint_.set(start + scrollView.frameWidth() * samplesPerPixel_ / zoomScale_.get());
}

void AudioVisualizationScrollerCoordinator::scrollViewDidScroll()
{
    if (ignoreScrollEvents_ || !scrollView_)
        return;
    // An offset of 240 in 960 points of content gives 0.25.
    scrollOffsetPercentage_ = scrollView_->contentOffsetX() / contentWidth();
    later(&AudioVisualizationScrollerCoordinator::updateContent);
}

void AudioVisualizationScrollerCoordinator::pinchGesture(PinchState state, double scale)
{
    // began records the zoom to scale from and blocks scroll reading. Any state other than began
    // or changed lifts the block.
    if (state == PinchState::began) {
        zoomScaleStart_ = zoomScale_.get();
        ignoreScrollEvents_ = true;
    } else if (state != PinchState::changed) {
        ignoreScrollEvents_ = false;
    }

    double zoom;
    // Starting from zoom 2, scale 0.5 gives 1 and scale 3 gives 6, each then held within
    // InspectorZoom's minimum and maximum.
    if (scale == 1.0)
        zoom = 1.0; // not the zoom the pinch began at
    else if (scale < 1.0)
        zoom = std::max(scale * zoomScaleStart_, InspectorZoom::minimum);
    else if (scale > 1.0)
        zoom = std::min(scale * zoomScaleStart_, InspectorZoom::maximum);
    else
        zoom = zoomScale_.get(); // not a number

    // The zoom is applied later, under the same weak and detached checks as later.
    post_([weak = weak_from_this(), zoom] {
        if (auto self = weak.lock(); self && !self->detached_)
            self->setZoomScale(zoom);
    });
}

void AudioVisualizationScrollerCoordinator::setZoomScale(double zoom)
{
    AudioVisualizationScrollSurface& scrollView = requireScrollView("setZoomScale");
    // The offset changes made below are ours, not the user's scrolling.
    ignoreScrollEvents_ = true;
    // The fraction is read before updateContent, which keeps it because scroll reading is blocked.
    // The new offset then puts the same fraction of the new width at the left edge.
    const double percentage = scrollOffsetPercentage_;
    zoomScale_.set(zoom);
    updateContent();
    const double width = contentWidth();
    scrollView.setContentOffsetX(percentage * width);
    // The indicator shows only when the content is wider than the bounds.
    scrollView.setShowsHorizontalScrollIndicator(width > scrollView.boundsWidth());
    // Lifting the block is deferred, so scroll callbacks caused by the offset set just above are
    // still ignored if they arrive before this step.
    post_([weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->ignoreScrollEvents_ = false;
    });
}

void AudioVisualizationScrollerCoordinator::redraw(const ViewFields& fields)
{
    // No surface counts as a frame width of 0.
    const double frameWidth = scrollView_ ? scrollView_->frameWidth() : 0.0;
    // Nothing is taken up while both width and span are unchanged, including a new samplesPerPixel
    // that arrives with the same span and width.
    if (frameWidth == scrollViewWidth_ && span(fields.bufferStartPosition, fields.bufferEndPosition) == span())
        return;
    scrollViewWidth_ = frameWidth;
    samplesPerPixel_ = fields.samplesPerPixel;
    bufferStartPosition_ = fields.bufferStartPosition;
    bufferEndPosition_ = fields.bufferEndPosition;
    later(&AudioVisualizationScrollerCoordinator::updateContent);
}

} // namespace tactivo
