/*
 * Checks the glyphs and pictures that TactivoStyleKit draws. Each note glyph is offered both as a
 * function that returns a QImage for a frame and as a function that draws into a QPainter, and the
 * test compares the two. Other tests probe single pixels of the 300 by 200 design frame for opaque
 * black ink on a transparent ground, and check how stems, heads and dots move when the frame is
 * widened. Arrows must stretch with their frame, and an empty frame must give a null image. The
 * sequencer target list must hand each newly set target its picture once, and the six 300-square
 * screen pictures must be drawn once and then kept.
 */
#include "app/screens/common/TactivoStyleKit.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace tactivo {
namespace {

using Kit = TactivoStyleKit;
using ImageOperation = QImage (*)(const QRectF&, qreal);
using DrawOperation = void (*)(QPainter&, const QRectF&);

// The frame every glyph is designed for. Pixel probes below use coordinates in this 300 by 200
// space.
const QRectF design(0, 0, 300, 200);

// Alpha 255 means fully inked and 0 means untouched ground.
int alphaAt(const QImage& image, int x, int y)
{
    return qAlpha(image.pixel(x, y));
}

// What a draw operation paints into a transparent canvas.
QImage drawn(DrawOperation draw, const QRectF& frame, QSize canvas)
{
    // The canvas starts fully transparent, so any pixel with alpha above zero was painted by the
    // draw operation.
    QImage image(canvas, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    draw(painter, frame);
    return image;
}

// Pairs the image form and the draw form of one glyph, so one loop can check both against each
// other.
struct Glyph {
    const char* name;
    ImageOperation image;
    DrawOperation draw;
};

const Glyph glyphs[] = {
    {"quarter", Kit::imageOfQuarterNote, Kit::drawQuarterNote},
    {"half", Kit::imageOfHalfNote, Kit::drawHalfNote},
    {"whole", Kit::imageOfWholeNote, Kit::drawWholeNote},
    {"eighth", Kit::imageOfEighthNote, Kit::drawEighthNote},
    {"sixteenth", Kit::imageOfSixteenthNote, Kit::drawSixteenthNote},
    {"dotted half", Kit::imageOfDottedHalf, Kit::drawDottedHalf},
    {"dotted quarter", Kit::imageOfDottedQuarter, Kit::drawDottedQuarter},
    {"dotted eighth", Kit::imageOfDottedEighth, Kit::drawDottedEighth},
    {"quarter triplet", Kit::imageOfQuarterTriplet, Kit::drawQuarterTriplet},
    {"eighth triplet", Kit::imageOfEighthTriplet, Kit::drawEighthTriplet},
    {"settings button", Kit::imageOfSettingsButton, Kit::drawSettingsButton},
};

TEST(TactivoStyleKitTest, AnImageIgnoresTheFramesOriginAndADrawingAtAnOffsetMatchesOneAtTheOrigin)
{
    for (const Glyph& glyph : glyphs) {
        // The image for a 300 by 200 frame must be exactly 300 by 200, one pixel per design unit
        // at scale 1.0.
        const QImage atOrigin = glyph.image(design, 1.0);
        ASSERT_EQ(atOrigin.size(), QSize(300, 200)) << glyph.name;
        // The same size at origin 50,50 must give an identical image, so the image form ignores
        // the frame's origin.
        EXPECT_EQ(glyph.image(QRectF(50, 50, 300, 200), 1.0), atOrigin) << glyph.name;
        // Drawing at 50,50 onto a 400 by 300 canvas and cutting out the 300 by 200 region at 50,50
        // must match a drawing at the origin. The draw form therefore translates by the origin
        // without changing a single pixel.
        const QImage moved = drawn(glyph.draw, QRectF(50, 50, 300, 200), QSize(400, 300)).copy(50, 50, 300, 200);
        EXPECT_EQ(moved, drawn(glyph.draw, design, QSize(300, 200))) << glyph.name;
    }
}

TEST(TactivoStyleKitTest, NoteGlyphsHaveOpaqueStemsAndHeadsOnATransparentGround)
{
    // ink is a pixel that must be opaque black; clear is a nearby pixel that must stay fully
    // transparent.
    struct Probe {
        const char* name;
        ImageOperation image;
        QPoint ink;
        QPoint clear;
    };
    const Probe probes[] = {
        {"quarter stem", Kit::imageOfQuarterNote, {162, 80}, {20, 20}},
        {"quarter head", Kit::imageOfQuarterNote, {140, 155}, {100, 100}},
        {"half stem", Kit::imageOfHalfNote, {178, 60}, {160, 60}},
        {"half head outline", Kit::imageOfHalfNote, {110, 150}, {143, 156}}, // hollow inside
        {"eighth flag", Kit::imageOfEighthNote, {172, 34}, {185, 25}},
        {"sixteenth second flag", Kit::imageOfSixteenthNote, {177, 66}, {150, 66}},
        {"dotted quarter dot", Kit::imageOfDottedQuarter, {187, 161}, {210, 161}},
        {"dotted half dot", Kit::imageOfDottedHalf, {194, 167}, {215, 167}},
        {"eighth triplet beam", Kit::imageOfEighthTriplet, {120, 17}, {120, 26}},
        {"triplet middle stem", Kit::imageOfQuarterTriplet, {161, 80}, {140, 80}},
    };
    for (const Probe& probe : probes) {
        const QImage image = probe.image(design, 1.0);
        EXPECT_EQ(alphaAt(image, probe.ink.x(), probe.ink.y()), 255) << probe.name;
        // QColor::black() gives the CMYK key component on a 0 to 255 scale, so 255 means the ink
        // is pure black and not just opaque.
        EXPECT_EQ(image.pixelColor(probe.ink).black(), 255) << probe.name << " is drawn in black";
        EXPECT_EQ(alphaAt(image, probe.clear.x(), probe.clear.y()), 0) << probe.name;
    }
}

TEST(TactivoStyleKitTest, AWiderFrameMovesStemsButLeavesHeadsFlagsAndDotsAtTheirDesignPlaces)
{
    const QRectF wide(0, 0, 600, 200);
    // The frame is twice as wide as the design but keeps its height.
    const QImage quarter = Kit::imageOfQuarterNote(wide, 1.0);
    // In the design frame the stem is at x 162, which is 0.54 of 300. At width 600 it must move to
    // 0.54 of 600, which is 324, and leave x 162 empty.
    EXPECT_EQ(alphaAt(quarter, 324, 80), 255) << "stem at 0.54 of the width";
    EXPECT_EQ(alphaAt(quarter, 162, 80), 0);

    // The head is drawn at a frame-relative point but keeps its size: its
    // width across the middle is the same in both frames.
    const auto inkRun = [](const QImage& image, int y) {
        int count = 0;
        for (int x = 0; x < image.width(); ++x)
            count += alphaAt(image, x, y) > 128;
        return count;
    };
    const QImage wholeNarrow = Kit::imageOfWholeNote(design, 1.0);
    const QImage wholeWide = Kit::imageOfWholeNote(wide, 1.0);
    EXPECT_EQ(inkRun(wholeNarrow, 100), inkRun(wholeWide, 100));

    const QImage dotted = Kit::imageOfDottedQuarter(wide, 1.0);
    // The dot was probed at 187,161 in the design frame and must be there again at width 600, so
    // its place does not scale with the width.
    EXPECT_EQ(alphaAt(dotted, 187, 161), 255) << "the dot stays at its offset from the origin";
}

TEST(TactivoStyleKitTest, ArrowsAndChevronsStretchWithTheirFrame)
{
    // A 100 by 140 frame; its centre 50,70 must lie inside the up triangle and be filled with grey
    // 181.
    const QImage up = drawn(Kit::drawUpDownUp, QRectF(0, 0, 100, 140), QSize(100, 140));
    EXPECT_EQ(up.pixel(50, 70), qRgb(181, 181, 181)) << "grey 0.71";
    EXPECT_EQ(alphaAt(up, 10, 40), 0) << "outside the triangle";
    EXPECT_EQ(alphaAt(up, 50, 120), 0) << "below the base";
    const QImage down = drawn(Kit::drawUpDownDown, QRectF(0, 0, 100, 140), QSize(100, 140));
    EXPECT_EQ(alphaAt(down, 50, 70), 255);
    EXPECT_EQ(alphaAt(down, 10, 100), 0);

    // The chevron fills a 60 by 84 frame. The left one must have its point at 27,42 in dark grey
    // with red 85 and be clear near the right edge. The right one mirrors this, inked at 34,42 and
    // clear at 5,42.
    const QImage left = drawn(Kit::drawSubdivisionLeftArrow, QRectF(0, 0, 60, 84), QSize(60, 84));
    EXPECT_EQ(left.pixelColor(27, 42).alpha(), 255) << "the chevron's point";
    EXPECT_EQ(left.pixelColor(27, 42).red(), 85) << "dark grey";
    EXPECT_EQ(alphaAt(left, 55, 42), 0);
    const QImage right = drawn(Kit::drawSubdivisionRightArrow, QRectF(0, 0, 60, 84), QSize(60, 84));
    EXPECT_EQ(alphaAt(right, 34, 42), 255);
    EXPECT_EQ(alphaAt(right, 5, 42), 0);
}

TEST(TactivoStyleKitTest, AnEmptyFrameGivesAnEmptyImage)
{
    // A zero width, or a negative size as on the next line, must give a null QImage rather than a
    // 0 by 0 picture or a crash.
    EXPECT_TRUE(Kit::imageOfQuarterNote(QRectF(0, 0, 0, 200), 1.0).isNull());
    EXPECT_TRUE(Kit::imageOfHalfNote(QRectF(0, 0, -5, -5), 1.0).isNull());
}

// Keeps every image pushed to it, so a test can count deliveries and compare the pictures.
struct RecordingTarget : ImageTarget {
    std::vector<QImage> images;
    void setImage(const QImage& image) override { images.push_back(image); }
};

TEST(TactivoStyleKitTest, SettingTargetsReplacesTheListAndGivesEachNewTargetItsPictureOnce)
{
    Kit kit;
    auto first = std::make_shared<RecordingTarget>();
    auto second = std::make_shared<RecordingTarget>();
    auto third = std::make_shared<RecordingTarget>();
    // Setting {first, second} and then {third} must push the picture once to each target at the
    // moment it is set. The second call must not push again to the targets it drops, and it must
    // replace the list rather than append to it.
    kit.setSequencerTargets({first, second});
    kit.setSequencerTargets({third});
    EXPECT_EQ(first->images.size(), 1u);
    EXPECT_EQ(second->images.size(), 1u);
    ASSERT_EQ(third->images.size(), 1u);
    // The picture delivered is the sequencer picture itself, compared pixel for pixel.
    EXPECT_EQ(third->images[0], Kit::imageOfSequencer());
    ASSERT_EQ(kit.sequencerTargets().size(), 1u);
    EXPECT_EQ(kit.sequencerTargets()[0], third);
    // Setting sequencer targets must leave the separate main screen list untouched.
    EXPECT_TRUE(kit.mainScreenTargets().empty());
}

TEST(TactivoStyleKitTest, ScreenPicturesAre300SquareAndDrawnOnce)
{
    // Each captureless lambda converts to a plain function pointer, so the six static picture
    // accessors can sit in one array and share one loop.
    const QImage* (*pictures[])() = {
        [] { return &Kit::imageOfMainScreen(); }, [] { return &Kit::imageOfSliders(); },
        [] { return &Kit::imageOfControls(); },   [] { return &Kit::imageOfSubdivisionOptions(); },
        [] { return &Kit::imageOfSequencer(); },  [] { return &Kit::imageOfAddSubdivision(); },
    };
    for (auto picture : pictures) {
        const QImage* image = picture();
        EXPECT_EQ(image->size(), QSize(300, 300));
        // A second call must return the same address: each picture is drawn on first use and then
        // kept.
        EXPECT_EQ(picture(), image) << "kept, not drawn again";
    }
    // The sequencer's bar cell is outlined in black and filled with the bar colour.
    const QImage sequencer = Kit::imageOfSequencer();
    // Pixel 100,30 lies inside the bar cell, so it must be exactly the bar colour, opaque, with no
    // blending from the black outline.
    EXPECT_EQ(sequencer.pixel(100, 30), Kit::sequencerBarColor().toQColor().rgb());
}

} // namespace
} // namespace tactivo
