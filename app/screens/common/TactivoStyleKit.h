#pragma once

#include "app/screens/common/Color.h"

#include <QImage>
#include <QRectF>

#include <memory>
#include <vector>

class QPainter;

namespace tactivo {

// Something that shows one of the kit's screen pictures.
class ImageTarget {
public:
    virtual ~ImageTarget();
    virtual void setImage(const QImage& image) = 0;
};

// The program's vector drawings, painted from fixed geometry. Stems and arrows
// stretch with the frame (fractions of it); note heads keep their size; flags,
// beams, dots and the triplet numeral sit at fixed offsets from the frame's
// origin (the glyphs are designed for 300 x 200). Image operations draw into
// a transparent image of the frame's size, at the origin.
class TactivoStyleKit {
public:
    static Color sequencerBarColor();
    static Color sequencerBeatColor();
    static Color sequencerSubdivisionColor();
    static Color sequencerActiveSubdivisionColor();
    static Color sequencerCompoundBeginningColor();
    static Color sequencerRepeatedActiveSubdivisionColor();
    static Color sequencerRepeatedSubdivisionColor();
    static Color sequencerPlayedSubdivisionColor();
    static Color lineColor();

    static void drawUpDownUp(QPainter& painter, const QRectF& buttonFrame);
    static void drawUpDownDown(QPainter& painter, const QRectF& buttonFrame);
    static void drawSubdivisionLeftArrow(QPainter& painter, const QRectF& frame);
    static void drawSubdivisionRightArrow(QPainter& painter, const QRectF& frame);

    static void drawQuarterNote(QPainter& painter, const QRectF& frame);
    static void drawHalfNote(QPainter& painter, const QRectF& frame);
    static void drawWholeNote(QPainter& painter, const QRectF& frame);
    static void drawEighthNote(QPainter& painter, const QRectF& frame);
    static void drawSixteenthNote(QPainter& painter, const QRectF& frame);
    static void drawDottedHalf(QPainter& painter, const QRectF& frame);
    static void drawDottedQuarter(QPainter& painter, const QRectF& frame);
    static void drawDottedEighth(QPainter& painter, const QRectF& frame);
    static void drawQuarterTriplet(QPainter& painter, const QRectF& frame);
    static void drawEighthTriplet(QPainter& painter, const QRectF& frame);
    static void drawSettingsButton(QPainter& painter, const QRectF& frame);

    static QImage imageOfQuarterNote(const QRectF& frame, qreal devicePixelRatio = 1.0);
    static QImage imageOfHalfNote(const QRectF& frame, qreal devicePixelRatio = 1.0);
    static QImage imageOfWholeNote(const QRectF& frame, qreal devicePixelRatio = 1.0);
    static QImage imageOfEighthNote(const QRectF& frame, qreal devicePixelRatio = 1.0);
    static QImage imageOfSixteenthNote(const QRectF& frame, qreal devicePixelRatio = 1.0);
    static QImage imageOfDottedHalf(const QRectF& frame, qreal devicePixelRatio = 1.0);
    static QImage imageOfDottedQuarter(const QRectF& frame, qreal devicePixelRatio = 1.0);
    static QImage imageOfDottedEighth(const QRectF& frame, qreal devicePixelRatio = 1.0);
    static QImage imageOfQuarterTriplet(const QRectF& frame, qreal devicePixelRatio = 1.0);
    static QImage imageOfEighthTriplet(const QRectF& frame, qreal devicePixelRatio = 1.0);
    static QImage imageOfSettingsButton(const QRectF& frame, qreal devicePixelRatio = 1.0);

    // The 300 x 300 pictures of the program's screens.
    static void drawMainScreen(QPainter& painter);
    static void drawSliders(QPainter& painter);
    static void drawControls(QPainter& painter);
    static void drawSubdivisionOptions(QPainter& painter);
    static void drawSequencer(QPainter& painter);
    static void drawAddSubdivision(QPainter& painter);
    // Drawn once, on first request, and kept.
    static const QImage& imageOfMainScreen();
    static const QImage& imageOfSliders();
    static const QImage& imageOfControls();
    static const QImage& imageOfSubdivisionOptions();
    static const QImage& imageOfSequencer();
    static const QImage& imageOfAddSubdivision();

    using Targets = std::vector<std::shared_ptr<ImageTarget>>;
    // Each setter keeps the new list and gives every target its picture once.
    const Targets& mainScreenTargets() const { return mainScreenTargets_; }
    void setMainScreenTargets(Targets targets);
    const Targets& slidersTargets() const { return slidersTargets_; }
    void setSlidersTargets(Targets targets);
    const Targets& controlsTargets() const { return controlsTargets_; }
    void setControlsTargets(Targets targets);
    const Targets& subdivisionOptionsTargets() const { return subdivisionOptionsTargets_; }
    void setSubdivisionOptionsTargets(Targets targets);
    const Targets& sequencerTargets() const { return sequencerTargets_; }
    void setSequencerTargets(Targets targets);
    const Targets& addSubdivisionTargets() const { return addSubdivisionTargets_; }
    void setAddSubdivisionTargets(Targets targets);

private:
    Targets mainScreenTargets_;
    Targets slidersTargets_;
    Targets controlsTargets_;
    Targets subdivisionOptionsTargets_;
    Targets sequencerTargets_;
    Targets addSubdivisionTargets_;
};

} // namespace tactivo
