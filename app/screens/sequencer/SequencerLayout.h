#pragma once

#include "core/model/Metronome.h"
#include "core/model/Subdivision.h"

#include <QColor>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <vector>

namespace tactivo {

struct SequencerDisplaySettings {
    struct WidthMode {
        enum class Kind { subdivisionWidth, measureWidth };
        Kind kind = Kind::subdivisionWidth;
        double width = 60.0;

        static WidthMode subdivisionWidth(double width) { return {Kind::subdivisionWidth, width}; }
        static WidthMode measureWidth(double width) { return {Kind::measureWidth, width}; }
        friend bool operator==(const WidthMode&, const WidthMode&) = default;
    };

    bool showMeasures = true;
    bool showBeats = true;
    bool showSubdivision = true;
    bool showLoopedSubdivisionRow = false;
    double measureHeightFactor = 4.0;
    double beatHeightFactor = 4.0;
    QColor measureColor = QColor::fromRgbF(0.4667f, 0.4667f, 0.4667f);
    QColor beatColor = QColor::fromRgbF(0.6f, 0.6f, 0.6f);
    // Empty: the standard green of the current appearance.
    QColor activeBeatColor;
    std::int64_t measuresToDisplay = 0;
    WidthMode widthMode;

    friend bool operator==(const SequencerDisplaySettings&, const SequencerDisplaySettings&) = default;
};

// One drawn cell: a filled rectangle with a black 1-point border (inside
// the edge, or centred on it), one side left open where a page cuts it.
struct SequencerCell {
    enum class OpenEdge { none, leading, trailing };

    QRectF rect;
    QString label;
    QColor fill;
    double opacity = 1.0;
    OpenEdge openEdge = OpenEdge::none;
    bool borderInside = false;
    // The cell's index in its row; for steps the sequence position is
    // index mod the sequence length.
    std::int64_t index = 0;
    std::int64_t position = -1;
};

struct SequencerLayout {
    std::vector<SequencerCell> measures;
    std::vector<SequencerCell> beats;
    std::vector<SequencerCell> steps;
    // The subdivision row's frame and the space before its first step.
    QRectF subdivisionRow;
    double offsetSpacerWidth = 0.0;
    double stepWidth = 0.0;
    std::int64_t measureCount = 0;
    // The whole display, and the subdivision row on top of that.
    double opacity = 1.0;
    double subdivisionRowOpacity = 1.0;
    // What a lit beat and a lit step are filled with, so a light can be
    // drawn over a layout made with none.
    QColor litBeatFill;
    QColor litStepFill;
};

// What the lit beat and step are, and the appearance the colours follow.
struct SequencerHighlight {
    std::int64_t activeBeat = -1;
    std::int64_t activeIndex = -1;
    bool darkAppearance = false;
};

// Lays out the display in a width x height area from its top-left corner.
// Only cells that start inside the width are listed, so a huge sequence or
// measure count costs no more than what fits, and beats narrower than a pixel
// share a cell, so a bar of many costs no more. A subdivision or metronome
// whose measure cannot be counted (a zero numerator or denominator, a measure
// without length, an empty sequence) draws no cells for that row.
SequencerLayout layoutSequencer(const SequencerDisplaySettings& settings, const Subdivision& subdivision,
                                const Metronome& metronome, std::int64_t page, double width, double height,
                                const SequencerHighlight& highlight = {});

// The standard green, red and primary text colours.
QColor sequencerGreen(bool darkAppearance);
QColor sequencerRed(bool darkAppearance);
QColor sequencerPrimaryText(bool darkAppearance);

} // namespace tactivo
