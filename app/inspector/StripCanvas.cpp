/*
 * Rasterises one layer's simple shapes straight into a premultiplied ARGB image sized to the
 * painted area in device pixels, then hands that image to the target painter in one draw. The
 * constructor fixes the logical-to-image mapping and borrows a per-thread pixel buffer when it is
 * free. fillRect, verticalLine and strokeRect reduce to per-pixel area coverage through overlap()
 * and Blender, fillPolygon accumulates signed edge areas, and painter() opens a QPainter on the
 * same image for anything else. finish(), run at the latest by the destructor, ends that painter,
 * composites the image and gives the buffer back; fills after it find a null image and do nothing.
 */
#include "app/inspector/StripCanvas.h"

#include <QPaintEngine>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace tactivo {

namespace {

// How much of pixel [index, index + 1) the interval [from, to) covers.
double overlap(double from, double to, double index)
{
    // Example: from 2.3 to 4.7 covers 0.7 of pixel 2, all of pixel 3 and 0.7 of pixel 4; a pixel
    // outside the interval gets 0, never a negative share.
    return std::max(0.0, std::min(to, index + 1.0) - std::max(from, index));
}

struct PaintSource {
    int red;
    int green;
    int blue;
    double alpha; // 0...1
};

// One source-over step at a fixed alpha, for a run of pixels.
class Blender {
public:
    Blender(const PaintSource& color, double coverage)
    {
        // The alpha actually laid down, rounded to 0...255: colour alpha 0.5 at full coverage
        // gives 128 and keep_ 127. source_ holds the colour premultiplied by that same alpha,
        // alpha byte included, so apply() only adds it to the scaled destination.
        alpha_ = static_cast<int>(color.alpha * coverage * 255.0 + 0.5);
        keep_ = 255 - alpha_;
        const auto premultiplied = [this](int component) {
            return static_cast<std::uint32_t>((component * alpha_ + 127) / 255);
        };
        source_ = premultiplied(255) << 24 | premultiplied(color.red) << 16 | premultiplied(color.green) << 8 |
                  premultiplied(color.blue);
    }

    void apply(std::uint32_t* pixel, int count) const
    {
        // Coverage that rounds to nothing adds nothing, and full opacity is a plain overwrite;
        // both skip the per-channel arithmetic.
        if (alpha_ <= 0)
            return;
        if (alpha_ >= 255) {
            std::fill(pixel, pixel + count, source_);
            return;
        }
        for (int i = 0; i < count; ++i) {
            const std::uint32_t destination = pixel[i];
            // Two channels at a time, each about d * keep / 255, rounded.
            const auto scaled = [this](std::uint32_t pair) {
                // Each 8-bit channel sits in its own 16-bit lane so two scale in one multiply;
                // adding t >> 8 and 128 before the shift rounds the division by 255. Example:
                // channel 255 with keep 127 gives t 32385, then (32385 + 126 + 128) >> 8 = 127.
                std::uint32_t t = pair * static_cast<std::uint32_t>(keep_);
                t = (t + ((t >> 8) & 0x00FF00FFu) + 0x00800080u) >> 8;
                return t & 0x00FF00FFu;
            };
            const std::uint32_t oddChannels = scaled((destination >> 8) & 0x00FF00FFu);
            const std::uint32_t evenChannels = scaled(destination & 0x00FF00FFu);
            // For a premultiplied destination no channel passes 255: the source adds alpha_ at
            // most and the scaled destination keep_ at most.
            pixel[i] = source_ + ((oddChannels << 8) | evenChannels);
        }
    }

private:
    int alpha_ = 0;
    int keep_ = 255;
    std::uint32_t source_ = 0;
};

// Source-over of `color` at `coverage` onto one premultiplied pixel.
inline void blend(std::uint32_t& pixel, const PaintSource& color, double coverage)
{
    Blender(color, coverage).apply(&pixel, 1);
}

// The pixels of the last canvas on this thread, kept for the next: a fresh
// strip's worth of memory every frame cost more in page faults than the
// drawing. A canvas made while another lives gets its own.
struct Scratch {
    std::vector<std::uint32_t> pixels;
    // Set while a canvas on this thread holds the buffer; release() clears it.
    bool inUse = false;
};
thread_local Scratch scratch;

} // namespace

StripCanvas::StripCanvas(QPainter& target, const QRectF& area) : target_(target)
{
    const QTransform device = target.deviceTransform();
    // Only a pure scale and translation with positive factors lets device pixels be addressed as
    // logical * scale + offset; otherwise scale stays 1 and offset 0, the image is laid out in
    // logical units, and finish() draws it through the full transform.
    deviceAligned_ = device.type() <= QTransform::TxScale && device.m11() > 0.0 && device.m22() > 0.0;
    if (deviceAligned_) {
        scaleX_ = device.m11();
        scaleY_ = device.m22();
        offsetX_ = device.dx();
        offsetY_ = device.dy();
    }
    // An empty or NaN-sized area leaves image_ null, and every fill then returns at once.
    if (!(area.width() > 0.0 && area.height() > 0.0))
        return;
    // Rounds outward to whole device pixels: with scale 2 and offset 0, a left edge at 10.25 gives
    // device 20.5 and origin 20, so logical 10.25 lands at image x 0.5.
    const double left = std::floor(area.left() * scaleX_ + offsetX_);
    const double top = std::floor(area.top() * scaleY_ + offsetY_);
    const double right = std::ceil(area.right() * scaleX_ + offsetX_);
    const double bottom = std::ceil(area.bottom() * scaleY_ + offsetY_);
    // A strip is never near this; anything bigger is a mistake, not a picture.
    constexpr double limit = 1 << 15;
    // The negated test also rejects NaN bounds.
    if (!(right - left <= limit && bottom - top <= limit))
        return;
    originX_ = static_cast<int>(left);
    originY_ = static_cast<int>(top);
    const int width = static_cast<int>(right - left);
    const int height = static_cast<int>(bottom - top);
    if (!scratch.inUse) {
        scratch.inUse = true;
        usesScratch_ = true;
        const std::size_t needed = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
        // The buffer only grows, and just the first width * height entries are zeroed. QImage
        // wraps them without owning them, with rows width * 4 bytes apart and no padding, so the
        // buffer must stay put until release().
        if (scratch.pixels.size() < needed)
            scratch.pixels.resize(needed);
        std::fill_n(scratch.pixels.data(), needed, 0u);
        image_ = QImage(reinterpret_cast<uchar*>(scratch.pixels.data()), width, height, width * 4,
                        QImage::Format_ARGB32_Premultiplied);
    } else {
        image_ = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
        image_.fill(Qt::transparent);
    }
    if (image_.isNull())
        return;
    bits_ = image_.bits();
    stride_ = image_.bytesPerLine();
    // Device mapping minus the image origin; painter() and fillPolygon use it, while the rectangle
    // fills do the same arithmetic inline.
    logicalToImage_ = QTransform(scaleX_, 0.0, 0.0, scaleY_, offsetX_ - originX_, offsetY_ - originY_);
}

StripCanvas::~StripCanvas()
{
    // A canvas that goes out of scope without finish() still reaches the target.
    finish();
}

void StripCanvas::fillRect(const QRectF& rect, const QColor& color)
{
    // normalized() turns a rectangle with negative width or height into the same area with
    // positive extents, so fillDevice's left < right check passes.
    const QRectF r = rect.normalized();
    fillDevice(r.left() * scaleX_ + offsetX_ - originX_, r.top() * scaleY_ + offsetY_ - originY_,
               r.right() * scaleX_ + offsetX_ - originX_, r.bottom() * scaleY_ + offsetY_ - originY_, color);
}

void StripCanvas::verticalLine(double x, double top, double bottom, double width, const QColor& color)
{
    // Centred on x: a width of 2 at x = 5 fills logical 4 to 6.
    fillRect(QRectF(x - width / 2.0, top, width, bottom - top), color);
}

void StripCanvas::strokeRect(const QRectF& rect, double width, const QColor& color)
{
    // A zero, negative or NaN pen width draws nothing.
    if (image_.isNull() || !(width > 0.0))
        return;
    const QRectF r = rect.normalized();
    const double half = width / 2.0;
    // The pen straddles the outline by half its width each way, so the ring between outerLogical
    // and innerLogical is what gets painted.
    const QRectF outerLogical = r.adjusted(-half, -half, half, half);
    const QRectF innerLogical = r.adjusted(half, half, -half, -half);
    if (!(innerLogical.width() > 0.0 && innerLogical.height() > 0.0)) {
        fillRect(outerLogical, color); // the pen covers the inside too
        return;
    }
    auto toImage = [this](const QRectF& logical) {
        return QRectF(
            QPointF(logical.left() * scaleX_ + offsetX_ - originX_, logical.top() * scaleY_ + offsetY_ - originY_),
            QPointF(logical.right() * scaleX_ + offsetX_ - originX_, logical.bottom() * scaleY_ + offsetY_ - originY_));
    };
    const QRectF outer = toImage(outerLogical);
    const QRectF inner = toImage(innerLogical);
    const PaintSource source{color.red(), color.green(), color.blue(), color.alphaF()};
    // Ranges are clipped to the image, so partial coverage at its edges still indexes valid
    // pixels.
    const int firstRow = std::max(0, static_cast<int>(std::floor(outer.top())));
    const int endRow = std::min(image_.height(), static_cast<int>(std::ceil(outer.bottom())));
    const int firstColumn = std::max(0, static_cast<int>(std::floor(outer.left())));
    const int endColumn = std::min(image_.width(), static_cast<int>(std::ceil(outer.right())));
    // Inside the inner rectangle's whole pixels nothing is covered.
    const int innerFirstColumn = static_cast<int>(std::ceil(inner.left()));
    const int innerEndColumn = static_cast<int>(std::floor(inner.right()));
    // Rows through the inside cover only the side columns, each the same in
    // every such row: their steps are made once.
    constexpr int sideLimit = 8;
    struct Side {
        int column;
        Blender step;
    };
    std::optional<Side> sides[sideLimit];
    int sideCount = 0;
    bool sidesKnown = false;
    double sidesRow = -1.0;
    for (int row = firstRow; row < endRow; ++row) {
        const double outerRow = overlap(outer.top(), outer.bottom(), row);
        const double innerRow = overlap(inner.top(), inner.bottom(), row);
        auto* line = reinterpret_cast<std::uint32_t*>(bits_ + stride_ * row);
        // Equal row coverage means the row lies within the inner rectangle's vertical span, so
        // only columns beside it get paint, by the same amount in every such row.
        if (innerRow == outerRow) {
            // Side steps are rebuilt only when the row coverage differs from the cached one, as in
            // a fractional first or last inner row.
            if (!sidesKnown || sidesRow != outerRow) {
                sidesKnown = true;
                sidesRow = outerRow;
                sideCount = 0;
                // Counting runs one past sideLimit; a count above it leaves the cache unusable,
                // and such rows take the general loop below.
                for (int column = firstColumn; column < endColumn && sideCount <= sideLimit; ++column) {
                    if (column >= innerFirstColumn && column < innerEndColumn) {
                        // Jumps over the columns wholly inside the inner rectangle, whose coverage
                        // is zero.
                        column = innerEndColumn - 1;
                        continue;
                    }
                    const double coverage =
                        (overlap(outer.left(), outer.right(), column) - overlap(inner.left(), inner.right(), column)) *
                        outerRow;
                    if (coverage <= 0.0)
                        continue;
                    if (sideCount < sideLimit)
                        sides[sideCount].emplace(Side{column, Blender(source, coverage)});
                    ++sideCount;
                }
            }
            if (sideCount <= sideLimit) {
                for (int side = 0; side < sideCount; ++side)
                    sides[side]->step.apply(line + sides[side]->column, 1);
                continue;
            }
        }
        for (int column = firstColumn; column < endColumn; ++column) {
            // Outer area in the pixel minus inner area. Example in a full row: outer columns
            // 0...10 and inner 1.5...8.5 give column 1 coverage 0.5 and column 2 coverage 0.
            const double coverage = overlap(outer.left(), outer.right(), column) * outerRow -
                                    overlap(inner.left(), inner.right(), column) * innerRow;
            if (coverage > 0.0)
                blend(line[column], source, coverage);
        }
    }
}

void StripCanvas::fillDevice(double left, double top, double right, double bottom, const QColor& color)
{
    // Coordinates here are image pixels; empty, reversed or NaN extents are dropped.
    if (image_.isNull() || !(left < right && top < bottom))
        return;
    const PaintSource source{color.red(), color.green(), color.blue(), color.alphaF()};
    // Clamping to -1 and 1e9 before the int cast keeps huge or infinite values in int range; the
    // max and min with the image size do the real clipping.
    const int firstRow = std::max(0, static_cast<int>(std::floor(std::max(top, -1.0))));
    const int endRow = std::min(image_.height(), static_cast<int>(std::ceil(std::min(bottom, 1.0e9))));
    const int firstColumn = std::max(0, static_cast<int>(std::floor(std::max(left, -1.0))));
    const int endColumn = std::min(image_.width(), static_cast<int>(std::ceil(std::min(right, 1.0e9))));
    if (firstColumn >= endColumn)
        return;
    const int lastColumn = endColumn - 1;
    // Only the two edge columns can be partly covered. Example: left 2.3 and right 4.7 give
    // columns 2...4, firstShare 0.7, column 3 whole, lastShare 0.7.
    const double firstShare = overlap(left, right, firstColumn);
    const double lastShare = overlap(left, right, lastColumn);
    // Whole rows, the most of any fill, share their steps.
    const Blender whole(source, 1.0);
    const Blender firstOfWholeRow(source, firstShare);
    const Blender lastOfWholeRow(source, lastShare);
    for (int row = firstRow; row < endRow; ++row) {
        const double rowCoverage = overlap(top, bottom, row);
        auto* line = reinterpret_cast<std::uint32_t*>(bits_ + stride_ * row);
        // Rows the rectangle fully spans use the three prebuilt steps; a partial top or bottom row
        // scales each share by its row coverage instead.
        const bool wholeRow = rowCoverage >= 1.0;
        if (wholeRow)
            firstOfWholeRow.apply(line + firstColumn, 1);
        else
            blend(line[firstColumn], source, rowCoverage * firstShare);
        // A rectangle inside one column was fully handled by the first-column blend.
        if (lastColumn == firstColumn)
            continue;
        if (lastColumn > firstColumn + 1) {
            if (wholeRow)
                whole.apply(line + firstColumn + 1, lastColumn - firstColumn - 1);
            else
                Blender(source, rowCoverage).apply(line + firstColumn + 1, lastColumn - firstColumn - 1);
        }
        if (wholeRow)
            lastOfWholeRow.apply(line + lastColumn, 1);
        else
            blend(line[lastColumn], source, rowCoverage * lastShare);
    }
}

namespace {

// Signed area of a polygon's edges over a grid of pixels, one row after
// another: a pixel's coverage is the running sum of its row up to it. Each
// edge adds, in every row it crosses, the area between it and the row's
// right end; a closed outline sums to its exact coverage (winding, capped).
class AreaAccumulator {
public:
    // Two spare cells per row take what edges at the right border add at columns width and width +
    // 1, past the columns a row sum reads.
    AreaAccumulator(int width, int height)
        : width_(width), height_(height), cells_(static_cast<std::size_t>(width + 2) * static_cast<std::size_t>(height))
    { }

    // An edge from a to b; x is clipped into [0, width] (what lies left of
    // the grid covers its first column's left edge; right of it, nothing).
    void edge(QPointF a, QPointF b)
    {
        const double right = width_;
        auto clip = [&](QPointF p, QPointF q, double bound) {
            const double t = (bound - p.x()) / (q.x() - p.x());
            return QPointF(bound, p.y() + (q.y() - p.y()) * t);
        };
        // Split where the edge crosses either side, then clamp.
        for (const double bound : {0.0, right}) {
            // Splitting only when the endpoints lie strictly on opposite sides keeps clip's
            // division away from zero and ends the recursion, since each half then touches the
            // bound.
            if ((a.x() < bound) != (b.x() < bound) && a.x() != bound && b.x() != bound) {
                const QPointF cut = clip(a, b, bound);
                edge(a, cut);
                edge(cut, b);
                return;
            }
        }
        // With no crossing left, clamping moves the edge onto the border: one left of the grid
        // lands at x = 0 and so covers every column of its rows, one right of it lands at x =
        // width, which no row sum reaches.
        a.setX(std::clamp(a.x(), 0.0, right));
        b.setX(std::clamp(b.x(), 0.0, right));
        line(a, b);
    }

    // Coverage of (column, row), after every edge was added: call for each
    // row's columns in order.
    double* row(int index) { return cells_.data() + static_cast<std::size_t>(width_ + 2) * index; }

private:
    void line(QPointF a, QPointF b)
    {
        // A horizontal edge encloses no area.
        if (a.y() == b.y())
            return;
        // Downward edges add and upward ones subtract, so the running sums count winding with its
        // sign.
        double direction = 1.0;
        if (a.y() > b.y()) {
            std::swap(a, b);
            direction = -1.0;
        }
        const double slope = (b.x() - a.x()) / (b.y() - a.y());
        const int firstRow = std::max(0, static_cast<int>(std::floor(a.y())));
        const int endRow = std::min(height_, static_cast<int>(std::ceil(b.y())));
        for (int y = firstRow; y < endRow; ++y) {
            const double top = std::max(static_cast<double>(y), a.y());
            const double bottom = std::min(y + 1.0, b.y());
            if (!(bottom > top))
                continue;
            const double x = a.x() + (top - a.y()) * slope;
            const double xNext = a.x() + (bottom - a.y()) * slope;
            const double d = (bottom - top) * direction;
            const double x0 = std::min(x, xNext);
            const double x1 = std::max(x, xNext);
            double* cells = row(y);
            const double x0Floor = std::floor(x0);
            const int x0i = static_cast<int>(x0Floor);
            const int x1i = static_cast<int>(std::ceil(x1));
            // When the edge's run in this row stays within one pixel column, its area splits by
            // its mean x there. Example: a vertical edge at x = 2.25 over a whole row adds 0.75 to
            // cell 2 and 0.25 to cell 3, so the running sum gives column 2 coverage 0.75 and
            // column 3 coverage 1.
            if (x1i <= x0i + 1) {
                const double middle = 0.5 * (x + xNext) - x0Floor;
                cells[x0i] += d - d * middle;
                cells[x0i + 1] += d * middle;
                continue;
            }
            // Otherwise the run spans several columns: s is d's share per unit of x, a0 and am are
            // the triangles cut off in its first and last pixel, each column wholly between gets d
            // * s, and the cell shares add up to d.
            const double s = 1.0 / (x1 - x0);
            const double x0f = x0 - x0Floor;
            const double a0 = 0.5 * s * (1.0 - x0f) * (1.0 - x0f);
            const double x1f = x1 - x1i + 1.0;
            const double am = 0.5 * s * x1f * x1f;
            cells[x0i] += d * a0;
            if (x1i == x0i + 2) {
                cells[x0i + 1] += d * (1.0 - a0 - am);
            } else {
                const double a1 = s * (1.5 - x0f);
                cells[x0i + 1] += d * (a1 - a0);
                for (int xi = x0i + 2; xi < x1i - 1; ++xi)
                    cells[xi] += d * s;
                const double a2 = a1 + (x1i - x0i - 3) * s;
                cells[x1i - 1] += d * (1.0 - a2 - am);
            }
            cells[x1i] += d * am;
        }
    }

    int width_;
    int height_;
    std::vector<double> cells_;
};

} // namespace

void StripCanvas::fillPolygon(const QPolygonF& polygon, const QColor& color)
{
    // Fewer than three points bound no area.
    if (image_.isNull() || polygon.size() < 3)
        return;
    const QPolygonF shape = logicalToImage_.map(polygon);
    for (const QPointF& point : shape)
        if (!std::isfinite(point.x()) || !std::isfinite(point.y()))
            return; // no outline to speak of
    const QRectF bounds = shape.boundingRect();
    // Only the rows and columns the shape can touch.
    const int firstRow = std::max(0, static_cast<int>(std::floor(std::max(bounds.top(), -1.0))));
    const int endRow = std::min(image_.height(), static_cast<int>(std::ceil(std::min(bounds.bottom(), 1.0e9))));
    const int firstColumn = std::max(0, static_cast<int>(std::floor(std::max(bounds.left(), -1.0))));
    const int endColumn = std::min(image_.width(), static_cast<int>(std::ceil(std::min(bounds.right(), 1.0e9))));
    if (firstRow >= endRow || firstColumn >= endColumn)
        return;
    const int width = endColumn - firstColumn;
    const int height = endRow - firstRow;
    AreaAccumulator area(width, height);
    const QPointF origin(firstColumn, firstRow);
    // The last point joins back to the first, so the outline is always closed.
    for (qsizetype i = 0; i < shape.size(); ++i)
        area.edge(shape[i] - origin, shape[(i + 1) % shape.size()] - origin);
    const PaintSource source{color.red(), color.green(), color.blue(), color.alphaF()};
    const Blender whole(source, 1.0);
    for (int y = 0; y < height; ++y) {
        const double* cells = area.row(y);
        auto* line = reinterpret_cast<std::uint32_t*>(bits_ + stride_ * (firstRow + y)) + firstColumn;
        double sum = 0.0;
        for (int x = 0; x < width; ++x) {
            sum += cells[x];
            // abs() fills either orientation, and overlapping windings are capped at full
            // coverage.
            const double coverage = std::min(1.0, std::abs(sum));
            if (coverage >= 1.0)
                whole.apply(line + x, 1);
            else if (coverage > 0.0)
                blend(line[x], source, coverage);
        }
    }
}

QPainter& StripCanvas::painter()
{
    // Created on first use and kept, so later calls get the same painter with whatever state
    // earlier users left; its transform lands logical coordinates on the image's pixels.
    if (!painter_) {
        painter_.emplace(&image_);
        painter_->setRenderHints(target_.renderHints());
        painter_->setWorldTransform(logicalToImage_);
    }
    return *painter_;
}

void StripCanvas::finish()
{
    // A second call, the destructor's included, does nothing.
    if (finished_)
        return;
    finished_ = true;
    if (painter_) {
        // The painter ends before the image is copied or drawn, so its work is in the pixels.
        painter_->end();
        painter_.reset();
    }
    if (image_.isNull()) {
        release();
        return;
    }
    // Any engine but the raster one may keep the image past this call.
    const QPaintEngine* engine = target_.paintEngine();
    // The copy detaches from the shared buffer, which the next canvas on this thread overwrites.
    if (usesScratch_ && !(engine && engine->type() == QPaintEngine::Raster))
        image_ = image_.copy();
    // Here the image is in logical units (scale 1, offset 0), so it goes at the origin through the
    // target's own transform.
    if (!deviceAligned_) {
        target_.drawImage(QPointF(originX_, originY_), image_);
        release();
        return;
    }
    target_.save();
    // The image's pixels onto the device's own, by whole pixels: the
    // engine's plain copy path, no resampling.
    target_.setWorldTransform(QTransform());
    const QTransform device = target_.deviceTransform();
    target_.setWorldTransform(QTransform::fromTranslate(originX_, originY_) * device.inverted());
    target_.drawImage(QPointF(0.0, 0.0), image_);
    target_.restore();
    release();
}

void StripCanvas::release()
{
    // Dropping the QImage first ends its use of the scratch buffer before the flag lets another
    // canvas take it.
    image_ = QImage();
    bits_ = nullptr;
    if (usesScratch_) {
        usesScratch_ = false;
        scratch.inUse = false;
    }
}

} // namespace tactivo
