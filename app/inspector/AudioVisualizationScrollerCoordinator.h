#pragma once

#include <functional>
#include <memory>

namespace tactivo {

// What the scroller's coordinator reads and sets of its scroll view: the Qt
// scroll area in the program, a fake in tests. Widths in points.
class AudioVisualizationScrollSurface {
public:
    virtual ~AudioVisualizationScrollSurface() = default;
    virtual double frameWidth() const = 0;
    virtual double frameHeight() const = 0;
    virtual double boundsWidth() const = 0;
    virtual double contentOffsetX() const = 0;
    virtual void setContentSize(double width, double height) = 0;
    virtual void setContentOffsetX(double x) = 0;
    virtual void setShowsHorizontalScrollIndicator(bool shows) = 0;
};

// The scroll state of the stopped timeline between redraws: turns the scroll
// view's content offset and a pinch's cumulative scale into the first and
// last visible sample and the zoom, which it writes through bindings owned
// by the timeline. Free of Qt; every step a callback causes is handed to
// `post` (the main queue in the program) and runs after the callback
// returns, in order. Main thread only.
class AudioVisualizationScrollerCoordinator
    : public std::enable_shared_from_this<AudioVisualizationScrollerCoordinator> {
public:
    using Post = std::function<void(std::function<void()>)>;

    struct Binding {
        std::function<double()> get;
        std::function<void(double)> set;
    };

    // The scroll view's fields as the timeline gives them at each redraw.
    struct ViewFields {
        double bufferStartPosition = 0.0;
        double bufferEndPosition = 0.0;
        double samplesPerPixel = 200.0;
    };

    enum class PinchState { began, changed, ended, cancelled, failed };

    // The main queue's asynchronous dispatch.
    static Post mainQueue();

    static std::shared_ptr<AudioVisualizationScrollerCoordinator>
    make(const ViewFields& fields, Binding zoomScale, Binding startPoint, Binding endPoint, Post post = mainQueue());

    AudioVisualizationScrollerCoordinator(const AudioVisualizationScrollerCoordinator&) = delete;
    AudioVisualizationScrollerCoordinator& operator=(const AudioVisualizationScrollerCoordinator&) = delete;

    // The scroll view was made: keep it and lay out once it has its frame
    // (deferred). The surface must stay until detach().
    void attach(AudioVisualizationScrollSurface* scrollView);
    // The scroll view goes: steps still queued do nothing.
    void detach();

    // Content size, offset fraction and the visible range written out.
    void updateContent();
    // The user moved the content.
    void scrollViewDidScroll();
    // Every state report of a pinch, with its cumulative scale.
    void pinchGesture(PinchState state, double scale);
    // Pinching and the scroll view's own panning work together.
    static bool shouldRecognizeSimultaneously() { return true; }
    // A new zoom with the same relative position in view.
    void setZoomScale(double zoom);
    // The timeline redrew with these fields: the copies change only when the
    // frame width or the span did.
    void redraw(const ViewFields& fields);

    // span = end - |start| (the absolute value of the start, as the view
    // always computed it).
    static double span(double bufferStartPosition, double bufferEndPosition)
    {
        return bufferEndPosition - (bufferStartPosition < 0 ? -bufferStartPosition : bufferStartPosition);
    }
    double span() const { return span(bufferStartPosition_, bufferEndPosition_); }
    double contentWidth() const;

    double bufferStartPosition() const { return bufferStartPosition_; }
    double bufferEndPosition() const { return bufferEndPosition_; }
    double samplesPerPixel() const { return samplesPerPixel_; }
    double zoomScaleStart() const { return zoomScaleStart_; }
    double scrollViewWidth() const { return scrollViewWidth_; }
    double scrollOffsetPercentage() const { return scrollOffsetPercentage_; }
    bool ignoreScrollEvents() const { return ignoreScrollEvents_; }

private:
    AudioVisualizationScrollerCoordinator(const ViewFields& fields, Binding zoomScale, Binding startPoint,
                                          Binding endPoint, Post post);

    // Runs `step` on a later turn unless the coordinator or its view went.
    void later(void (AudioVisualizationScrollerCoordinator::*step)());
    AudioVisualizationScrollSurface& requireScrollView(const char* operation) const;

    double bufferStartPosition_;
    double bufferEndPosition_;
    double samplesPerPixel_;
    Binding startPoint_;
    Binding endPoint_;
    AudioVisualizationScrollSurface* scrollView_ = nullptr;
    bool detached_ = false;
    double zoomScaleStart_ = 0.0;
    Binding zoomScale_;
    double scrollViewWidth_ = 0.0;
    double scrollOffsetPercentage_ = 0.0;
    bool ignoreScrollEvents_ = false;
    Post post_;
};

} // namespace tactivo
