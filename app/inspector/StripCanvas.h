#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <QRectF>
#include <QTransform>

#include <optional>

namespace tactivo {

// A scratch image in device pixels for one paint of a timeline layer. Axis
// aligned rectangles (lines, outlines, level columns) are filled straight
// into its pixels with their exact area coverage, the same picture as an
// antialiased fill; the rest (labels) goes through `painter()` on the same
// pixels, in order. `finish()` draws the whole onto the target in one call.
// Qt's raster engine hands every fill of more than a few dozen spans to its
// thread pool and waits for it, so a strip of tall lines drawn one call each
// cost the main thread more in hand-overs than in drawing.
class StripCanvas {
public:
    // Covers `area` (the target's logical coordinates) in whole device pixels.
    StripCanvas(QPainter& target, const QRectF& area);
    ~StripCanvas();
    StripCanvas(const StripCanvas&) = delete;
    StripCanvas& operator=(const StripCanvas&) = delete;

    bool isEmpty() const { return image_.isNull(); }
    // Device pixels per logical unit across.
    double columnsPerPoint() const { return scaleX_; }

    // Source-over, antialiased.
    void fillRect(const QRectF& rect, const QColor& color);
    // What a pen `width` wide with miter joins strokes along `rect`.
    void strokeRect(const QRectF& rect, double width, const QColor& color);
    // A vertical line from (x, top) to (x, bottom) with flat caps.
    void verticalLine(double x, double top, double bottom, double width, const QColor& color);

    // Any other outline (closed), antialiased, without a pen.
    void fillPolygon(const QPolygonF& polygon, const QColor& color);

    // A painter on the canvas in the target's logical coordinates, its
    // state fresh for each call of this.
    QPainter& painter();

    // Draws what was painted onto the target; nothing after it.
    void finish();

private:
    // Lets the pixels go (the shared scratch ones back to the next canvas).
    void release();
    // Pixel coverage of [from, to) on device axis: rows or columns.
    void fillDevice(double left, double top, double right, double bottom, const QColor& color);

    QPainter& target_;
    QImage image_;
    uchar* bits_ = nullptr;
    qsizetype stride_ = 0;
    // Whether the target maps logical to device units by scale and offset
    // alone (always, but a rotated painter would fall back to logical units).
    bool deviceAligned_ = false;
    // device = logical * scale + offset; the image's pixel (0, 0) is device (originX_, originY_).
    double scaleX_ = 1.0;
    double scaleY_ = 1.0;
    double offsetX_ = 0.0;
    double offsetY_ = 0.0;
    int originX_ = 0;
    int originY_ = 0;
    QTransform logicalToImage_;
    std::optional<QPainter> painter_;
    bool finished_ = false;
    bool usesScratch_ = false;
};

} // namespace tactivo
