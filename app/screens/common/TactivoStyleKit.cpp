/*
 * Paints the kit's glyphs and screen pictures with QPainter from fixed geometry and turns them
 * into images. File-local helpers build pens with the kit's cap, join and miter settings, map
 * frame fractions or fixed offsets to points, and wrap every change to painter state in save and
 * restore so transforms and clips stay local to one shape. Each glyph's image operation draws into
 * a new transparent image the size of the frame. Each screen picture is drawn once into a 300 x
 * 300 image held in a function-local static, and that image is handed to the targets its setter
 * stores.
 */
#include "app/screens/common/TactivoStyleKit.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace tactivo {

namespace {

// The one fill and stroke colour for notes, flags, dots, the triplet numeral and the sequencer
// outlines.
const QColor pureBlack(0, 0, 0);

// The drawing system the geometry comes from defaults to flat caps and
// miter joins with a miter limit of 10; QPainter's defaults differ.
QPen strokePen(const QColor& color, qreal width, Qt::PenCapStyle cap = Qt::FlatCap,
               Qt::PenJoinStyle join = Qt::MiterJoin)
{
    QPen pen(color, width, Qt::SolidLine, cap, join);
    pen.setMiterLimit(10);
    return pen;
}

// Maps a fraction of the frame to a point, so shapes placed this way stretch with the frame: for
// the frame (10, 20, 300, 200), fractions (0.5, 0.25) give (160, 70).
QPointF at(const QRectF& frame, qreal fx, qreal fy)
{
    return {frame.x() + fx * frame.width(), frame.y() + fy * frame.height()};
}

// A fixed distance from the frame's corner that ignores the frame's size; flags, dots and the
// triplet parts are placed this way.
QPointF offset(const QRectF& frame, qreal x, qreal y)
{
    return {frame.x() + x, frame.y() + y};
}

// Joins the fractional points in order and closes the shape back to the first point; an empty list
// builds an empty path, so nothing is filled.
void fillPolygon(QPainter& painter, const QRectF& frame, std::initializer_list<QPointF> fractions, const QColor& color)
{
    QPainterPath path;
    bool first = true;
    for (const QPointF& fraction : fractions) {
        const QPointF point = at(frame, fraction.x(), fraction.y());
        // Only the first point starts the subpath; every later point adds an edge.
        if (first)
            path.moveTo(point);
        else
            path.lineTo(point);
        first = false;
    }
    path.closeSubpath();
    painter.fillPath(path, color);
}

// strokePath takes the pen as an argument, so the painter's own pen is left as it was.
void strokeLine(QPainter& painter, QPointF from, QPointF to, const QPen& pen)
{
    QPainterPath path;
    path.moveTo(from);
    path.lineTo(to);
    painter.strokePath(path, pen);
}

// A head keeps its size: the oval is drawn in a context moved to the
// frame-relative point, rotated and scaled, with its corner at that point.
void noteHead(QPainter& painter, QPointF point, qreal degrees, qreal scaleX, qreal scaleY, QSizeF oval, bool filled)
{
    painter.save();
    painter.translate(point);
    painter.rotate(degrees);
    // Rotation is set before scaling, so the oval is squashed along its own axes and then tilted:
    // at -15 degrees with 0.6 x 0.7, the 87.19 x 49.05 oval shrinks to about 52.3 x 34.3 before it
    // turns.
    painter.scale(scaleX, scaleY);
    QPainterPath path;
    path.addEllipse(QRectF(QPointF(0, 0), oval));
    if (filled)
        painter.fillPath(path, pureBlack);
    else
        painter.strokePath(path, strokePen(pureBlack, 5));
    // Restoring here keeps the rotation and scale off the stem that callers draw next.
    painter.restore();
}

void flag(QPainter& painter, const QRectF& frame, QPointF from, QPointF to)
{
    // Round caps end each flag in a half circle; both ends are fixed offsets from the frame's
    // corner.
    strokeLine(painter, offset(frame, from.x(), from.y()), offset(frame, to.x(), to.y()),
               strokePen(pureBlack, 5, Qt::RoundCap, Qt::BevelJoin));
}

// The oval is only moved to the frame's corner, never scaled, so a dot keeps its design size in
// any frame.
void dot(QPainter& painter, const QRectF& frame, QRectF oval)
{
    QPainterPath path;
    path.addEllipse(oval.translated(frame.topLeft()));
    painter.fillPath(path, pureBlack);
}

// Rounds the size but keeps the position: a 300.4 x 199.6 frame at (3.2, 1.7) becomes 300 x 200 at
// (3.2, 1.7).
QRectF roundedFrame(const QRectF& frame)
{
    return {frame.x(), frame.y(), std::round(frame.width()), std::round(frame.height())};
}

// An empty family takes the system's general font. The size is in pixels, so it follows the
// painter's transform like the rest of the geometry.
QFont pixelFont(const QString& family, int pixelSize)
{
    QFont font = family.isEmpty() ? QFontDatabase::systemFont(QFontDatabase::GeneralFont) : QFont(family);
    font.setPixelSize(pixelSize);
    return font;
}

// Text left-aligned in a box, centred vertically by its measured height and
// clipped to the box.
void drawText(QPainter& painter, const QString& text, const QFont& font, const QRectF& box, const QColor& color,
              Qt::Alignment horizontal = Qt::AlignLeft)
{
    // The whole line height (ascent plus descent) is centred, so any string sits at the same
    // height.
    const qreal height = QFontMetricsF(font).height();
    painter.save();
    // Intersecting keeps any clip the caller already set, such as the one in placed.
    painter.setClipRect(box, Qt::IntersectClip);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QRectF(box.x(), box.y() + (box.height() - height) / 2, box.width(), height),
                     horizontal | Qt::AlignTop, text);
    painter.restore();
}

template <typename Draw> QImage makeImage(const QRectF& frame, qreal devicePixelRatio, Draw draw)
{
    // A ratio that is zero, negative, infinite or NaN is treated as 1.
    const qreal ratio = devicePixelRatio > 0 && std::isfinite(devicePixelRatio) ? devicePixelRatio : 1.0;
    // The pixel size rounds up: a 100.2 x 50 frame at ratio 2 gives a 201 x 100 image.
    const QSize size(int(std::ceil(frame.width() * ratio)), int(std::ceil(frame.height() * ratio)));
    // A frame with no positive area, or one that rounds to no pixels, gives a null image and
    // nothing is painted.
    if (size.isEmpty())
        return QImage();
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // With the ratio set, the painter maps frame units to pixels, so the draw functions never see
    // the ratio.
    image.setDevicePixelRatio(ratio);
    // A new QImage's pixels are not initialised, so the image is cleared to transparent before
    // drawing.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The frame's position is dropped; only its size reaches the draw function.
    draw(painter, QRectF(0, 0, frame.width(), frame.height()));
    return image;
}

template <typename Draw> QImage makeScreenImage(Draw draw)
{
    // Screen pictures are always 300 x 300 at ratio 1. Their draw functions take no frame, so the
    // frame argument is ignored.
    return makeImage(QRectF(0, 0, 300, 300), 1.0, [&](QPainter& painter, const QRectF&) { draw(painter); });
}

// Draws a screen picture shrunk by scale at origin. The clip is set after scaling, so it is
// divided by scale to stay the given size on screen: 177 at 0.59 is 300 in the picture's own
// units.
void placed(QPainter& painter, QPointF origin, qreal scale, QSizeF clip, void (*draw)(QPainter&))
{
    painter.save();
    painter.translate(origin);
    painter.scale(scale, scale);
    painter.setClipRect(QRectF(QPointF(0, 0), clip / scale), Qt::IntersectClip);
    draw(painter);
    painter.restore();
}

} // namespace

ImageTarget::~ImageTarget() = default;

Color TactivoStyleKit::sequencerBarColor()
{
    return Color::grey(0.651);
}
Color TactivoStyleKit::sequencerBeatColor()
{
    return Color::grey(0.502);
}
Color TactivoStyleKit::sequencerSubdivisionColor()
{
    return Color::grey(0.851);
}
Color TactivoStyleKit::sequencerActiveSubdivisionColor()
{
    return Color::rgb(1.0, 0.302, 0.302);
}
Color TactivoStyleKit::sequencerCompoundBeginningColor()
{
    return Color::rgb(0.347, 0.345, 0.508);
}
Color TactivoStyleKit::sequencerRepeatedActiveSubdivisionColor()
{
    return Color::rgb(0.824, 0.585, 0.585);
}
Color TactivoStyleKit::sequencerRepeatedSubdivisionColor()
{
    return Color::grey(0.938);
}
Color TactivoStyleKit::sequencerPlayedSubdivisionColor()
{
    return Color::rgb(0.406, 0.601, 0.427);
}
Color TactivoStyleKit::lineColor()
{
    return Color::grey(0.549);
}

// A six-point upward chevron: its base spans the full frame width between 0.71429 and 0.78571 of
// the height, and its tip narrows to 0.46429 to 0.53571 across at 0.18571. Every point stretches
// with the frame.
void TactivoStyleKit::drawUpDownUp(QPainter& painter, const QRectF& frame)
{
    fillPolygon(painter, frame,
                {{0, 0.78571}, {1, 0.78571}, {1, 0.71429}, {0.53571, 0.18571}, {0.46429, 0.18571}, {0, 0.71429}},
                Color::grey(0.71).toQColor());
}

// The same chevron turned upside down within the same vertical band: base at the top from 0.18571,
// tip at 0.78571.
void TactivoStyleKit::drawUpDownDown(QPainter& painter, const QRectF& frame)
{
    fillPolygon(painter, frame,
                {{0, 0.18571}, {1, 0.18571}, {1, 0.25714}, {0.53571, 0.78571}, {0.46429, 0.78571}, {0, 0.25714}},
                Color::grey(0.71).toQColor());
}

// An open three-point stroke, not closed, so it reads as an arrowhead. The width of 4 does not
// change with the frame's size.
void TactivoStyleKit::drawSubdivisionLeftArrow(QPainter& painter, const QRectF& frame)
{
    QPainterPath path;
    path.moveTo(at(frame, 0.98333, 0.11905));
    path.lineTo(at(frame, 0.45, 0.5));
    path.lineTo(at(frame, 0.98333, 0.88095));
    painter.strokePath(path, strokePen(Color::grey(1.0 / 3.0).toQColor(), 4));
}

// The same open arrowhead pointing right, placed toward the frame's left side.
void TactivoStyleKit::drawSubdivisionRightArrow(QPainter& painter, const QRectF& frame)
{
    QPainterPath path;
    path.moveTo(at(frame, 0.05, 0.11905));
    path.lineTo(at(frame, 0.58333, 0.5));
    path.lineTo(at(frame, 0.05, 0.88095));
    painter.strokePath(path, strokePen(Color::grey(1.0 / 3.0).toQColor(), 4));
}

// The head keeps its design size while the stem stretches: in a 300 x 200 frame the stem stands at
// x 162 and runs from y 156.5 up to 20.5.
void TactivoStyleKit::drawQuarterNote(QPainter& painter, const QRectF& frame)
{
    noteHead(painter, at(frame, 0.36657, 0.7275), -15, 0.6, 0.7, {87.19, 49.05}, true);
    strokeLine(painter, at(frame, 0.54, 0.7825), at(frame, 0.54, 0.1025), strokePen(pureBlack, 5));
}

void TactivoStyleKit::drawHalfNote(QPainter& painter, const QRectF& frame)
{
    // An outlined head, not filled, tilted -13 degrees with its stem further right at 0.59333 of
    // the width.
    noteHead(painter, at(frame, 0.34263, 0.70105), -13, 0.9, 1.0, {80.06, 49.05}, false);
    strokeLine(painter, at(frame, 0.59333, 0.7375), at(frame, 0.59333, 0.0575), strokePen(pureBlack, 5));
}

void TactivoStyleKit::drawWholeNote(QPainter& painter, const QRectF& frame)
{
    // The head alone, enlarged by 1.2, with no stem.
    noteHead(painter, at(frame, 0.32263, 0.41105), -13, 1.2, 1.2, {80.06, 49.05}, false);
}

void TactivoStyleKit::drawEighthNote(QPainter& painter, const QRectF& frame)
{
    // The stem and head use the frame with rounded size, while the flag uses the unrounded frame.
    // Both keep the same corner, because rounding leaves the position unchanged.
    drawQuarterNote(painter, roundedFrame(frame));
    flag(painter, frame, {161.5, 21.5}, {183.5, 46.5});
}

void TactivoStyleKit::drawSixteenthNote(QPainter& painter, const QRectF& frame)
{
    drawQuarterNote(painter, roundedFrame(frame));
    // Two parallel flags, the second 27 lower than the first.
    flag(painter, frame, {163.5, 22.5}, {190.53, 55.5});
    flag(painter, frame, {163.5, 49.5}, {190.53, 82.5});
}

void TactivoStyleKit::drawDottedHalf(QPainter& painter, const QRectF& frame)
{
    // The note is drawn in a fixed 300 x 200 frame 7 units to the left, whatever size the frame
    // has, so this glyph does not stretch. The dot sits at a fixed offset to the right of the
    // head.
    drawHalfNote(painter, QRectF(frame.x() - 7, frame.y(), 300, 200));
    dot(painter, frame, QRectF(182, 157, 25, 20));
}

void TactivoStyleKit::drawDottedQuarter(QPainter& painter, const QRectF& frame)
{
    drawQuarterNote(painter, QRectF(frame.x() - 7, frame.y(), 300, 200));
    dot(painter, frame, QRectF(175, 151, 24, 21));
}

void TactivoStyleKit::drawDottedEighth(QPainter& painter, const QRectF& frame)
{
    // Unlike the other flagged glyphs, the frame is passed as it is, with no rounding or shift.
    drawQuarterNote(painter, frame);
    flag(painter, frame, {162.5, 22.5}, {184.5, 47.5});
    dot(painter, frame, QRectF(185, 155, 22, 18));
}

void TactivoStyleKit::drawQuarterTriplet(QPainter& painter, const QRectF& frame)
{
    // Three quarter notes at x -45, 40 and 120 from the frame's corner. Each is drawn at 75% in
    // its own 300 x 200 design frame.
    for (const QPointF place : {offset(frame, -45, 0), offset(frame, 40, 0), offset(frame, 120, 0)}) {
        painter.save();
        painter.translate(place);
        painter.scale(0.75, 0.75);
        // The clip is in scaled units, so each note is cut to 225 x 150 of the outer frame.
        painter.setClipRect(QRectF(0, 0, 300, 200), Qt::IntersectClip);
        drawQuarterNote(painter, QRectF(0, 0, 300, 200));
        painter.restore();
    }
    // The numeral is 75 pixels high in the system font, in a fixed box below the notes.
    drawText(painter, "3", pixelFont({}, 75), QRectF(offset(frame, 129, 134), QSizeF(48, 60)), pureBlack);
}

void TactivoStyleKit::drawEighthTriplet(QPainter& painter, const QRectF& frame)
{
    const QRectF design(frame.topLeft(), QSizeF(300, 200));
    painter.save();
    // Clipping to the design area at the frame's corner cuts off the part of the first note that
    // lies left of the frame at offset -45.
    painter.setClipRect(design, Qt::IntersectClip);
    drawQuarterTriplet(painter, design);
    painter.restore();
    // The beam spans x 75.5 to 243.5. The three scaled stems stand at 162 x 0.75 plus each note's
    // offset, which is 76.5, 161.5 and 241.5.
    strokeLine(painter, offset(frame, 75.5, 17.5), offset(frame, 243.5, 17.5), strokePen(pureBlack, 5));
}

void TactivoStyleKit::drawSettingsButton(QPainter& painter, const QRectF& frame)
{
    const QColor line = lineColor().toQColor();
    // The outline sits inside the frame by half its width.
    QPainterPath outline;
    outline.addRoundedRect(frame.adjusted(4.5, 4.5, -4.5, -4.5), 68, 68);
    painter.strokePath(outline, strokePen(line, 9));
    // Flooring and adding 0.5 puts the knob's corner on a pixel centre. For a 300 x 300 frame at
    // the origin, 160.5 and 83.499 become 160.5 and 83.5.
    const QPointF origin(std::floor(frame.x() + frame.width() * 0.535) + 0.5,
                         std::floor(frame.y() + frame.height() * 0.27833) + 0.5);
    QPainterPath knob;
    knob.addEllipse(QRectF(origin, QSizeF(std::floor(frame.width() * 0.2), std::floor(frame.height() * 0.2))));
    painter.fillPath(knob, line);
}

// Each glyph's image operation wraps its draw function in a lambda that captures nothing and
// receives the frame that makeImage puts at the origin.
#define TACTIVO_GLYPH_IMAGE(name)                                                                                      \
    QImage TactivoStyleKit::imageOf##name(const QRectF& frame, qreal devicePixelRatio)                                 \
    {                                                                                                                  \
        return makeImage(frame, devicePixelRatio,                                                                      \
                         [](QPainter& painter, const QRectF& at) { draw##name(painter, at); });                        \
    }

TACTIVO_GLYPH_IMAGE(QuarterNote)
TACTIVO_GLYPH_IMAGE(HalfNote)
TACTIVO_GLYPH_IMAGE(WholeNote)
TACTIVO_GLYPH_IMAGE(EighthNote)
TACTIVO_GLYPH_IMAGE(SixteenthNote)
TACTIVO_GLYPH_IMAGE(DottedHalf)
TACTIVO_GLYPH_IMAGE(DottedQuarter)
TACTIVO_GLYPH_IMAGE(DottedEighth)
TACTIVO_GLYPH_IMAGE(QuarterTriplet)
TACTIVO_GLYPH_IMAGE(EighthTriplet)
TACTIVO_GLYPH_IMAGE(SettingsButton)

#undef TACTIVO_GLYPH_IMAGE

void TactivoStyleKit::drawMainScreen(QPainter& painter)
{
    // The main screen is made of the other pictures, each shrunk and clipped: the sliders at 0.59
    // in a 177 box below, and two copies of the controls at 0.37667 in 113 boxes side by side
    // above.
    placed(painter, {55, 96}, 0.59, {177, 177}, drawSliders);
    placed(painter, {24, 11}, 0.37667, {113, 113}, drawControls);
    placed(painter, {152, 11}, 0.37667, {113, 113}, drawControls);
}

void TactivoStyleKit::drawSliders(QPainter& painter)
{
    const QColor line = lineColor().toQColor();
    const qreal handles[] = {160, 90, 215};
    for (int index = 0; index < 3; ++index) {
        // Three tracks 90 apart, each with its handle at its own fixed height.
        const qreal x = 30 + index * 90;
        QPainterPath track;
        track.addRoundedRect(QRectF(x, 40, 60, 250), 12, 12);
        painter.fillPath(track, Qt::white);
        // The fill comes before the outline, so the outline stays on top.
        painter.strokePath(track, strokePen(line, 4));
        QPainterPath handle;
        // Each handle is 72 wide against the track's 60, so it sticks out 6 on each side.
        handle.addRoundedRect(QRectF(x - 6, handles[index], 72, 30), 8, 8);
        painter.fillPath(handle, line);
    }
}

void TactivoStyleKit::drawControls(QPainter& painter)
{
    drawUpDownUp(painter, QRectF(90, 15, 120, 70));
    // The numeral is centred in a box between the two arrows.
    drawText(painter, "4", pixelFont("Avenir-Book", 70), QRectF(122, 95, 56, 110), pureBlack, Qt::AlignHCenter);
    drawUpDownDown(painter, QRectF(90, 205, 120, 70));
}

void TactivoStyleKit::drawSubdivisionOptions(QPainter& painter)
{
    drawSettingsButton(painter, QRectF(0, 0, 300, 300));
}

void TactivoStyleKit::drawSequencer(QPainter& painter)
{
    // Coordinates end in .5, so one-pixel outlines fall on pixel centres. The bar's 279 split in
    // four gives 69.75 per beat, and the last beat cell ends at the bar's right edge, 289.5.
    const QPen outline = strokePen(pureBlack, 1);
    const auto cell = [&](const QRectF& rect, const Color& color) {
        painter.fillRect(rect, color.toQColor());
        QPainterPath path;
        path.addRect(rect);
        painter.strokePath(path, outline);
    };
    cell(QRectF(10.5, 10.5, 279, 50), sequencerBarColor());
    for (int beat = 0; beat < 4; ++beat) {
        const qreal x = 10.5 + beat * 69.75;
        cell(QRectF(x, 70.5, 69.75, 50), sequencerBeatColor());
        for (int row = 0; row < 3; ++row) {
            // A diagonal of lit cells: row 0 of beats 0 and 3, row 2 of beat 1 and row 1 of beat
            // 2.
            const bool active = (beat + row) % 3 == 0;
            cell(QRectF(x, 130.5 + row * 53, 69.75, 45),
                 active ? sequencerActiveSubdivisionColor() : sequencerSubdivisionColor());
        }
    }
}

void TactivoStyleKit::drawAddSubdivision(QPainter& painter)
{
    const QColor line = lineColor().toQColor();
    QPainterPath frame;
    frame.addRoundedRect(QRectF(1, 115, 298, 70), 8, 8);
    // A one-pixel rounded outline with the label centred across the same box.
    painter.strokePath(frame, strokePen(line, 1));
    drawText(painter, "Add Subdivision", pixelFont("Avenir-Book", 30), QRectF(1, 115, 298, 70), pureBlack,
             Qt::AlignHCenter);
}

// The static image is drawn on the first call and shared by every later call. Each setter stores
// the list first, so the getter already shows it, then skips null entries. Targets get the image
// only when the setter runs.
#define TACTIVO_SCREEN_IMAGE(name, member)                                                                             \
    const QImage& TactivoStyleKit::imageOf##name()                                                                     \
    {                                                                                                                  \
        static const QImage image = makeScreenImage(draw##name);                                                       \
        return image;                                                                                                  \
    }                                                                                                                  \
    void TactivoStyleKit::set##name##Targets(Targets targets)                                                          \
    {                                                                                                                  \
        member##Targets_ = std::move(targets);                                                                         \
        for (const auto& target : member##Targets_) {                                                                  \
            if (target)                                                                                                \
                target->setImage(imageOf##name());                                                                     \
        }                                                                                                              \
    }

TACTIVO_SCREEN_IMAGE(MainScreen, mainScreen)
TACTIVO_SCREEN_IMAGE(Sliders, sliders)
TACTIVO_SCREEN_IMAGE(Controls, controls)
TACTIVO_SCREEN_IMAGE(SubdivisionOptions, subdivisionOptions)
TACTIVO_SCREEN_IMAGE(Sequencer, sequencer)
TACTIVO_SCREEN_IMAGE(AddSubdivision, addSubdivision)

#undef TACTIVO_SCREEN_IMAGE

} // namespace tactivo
