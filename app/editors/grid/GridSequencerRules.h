#pragma once

#include "app/screens/common/Color.h"
#include "core/model/Metronome.h"
#include "core/model/Subdivision.h"

#include <QColor>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tactivo::grid {

// The grid's measures, shared by the ruler, the rows and the strip.
constexpr double rowPadding = 8.0;
constexpr double leftBlockWidth = 78.0;
constexpr double rowSpacing = 10.0;
constexpr double cornerRadius = 8.0;
constexpr double sequenceHeight = 100.0;
constexpr double rulerHeight = 30.0;

// The layers that get rows: all but the downbeat and every-beat ones, in order.
std::vector<Subdivision> regularSubdivisions(const Metronome& metronome);

// Feeds the beat ruler only: two clicks a beat, one step long, never stored.
Subdivision headerSubdivision();

// Whether the layer's pattern fits a whole number of times into a measure
// of `measureBeats` quarter-note beats; computed in single precision.
bool isMeasureAligned(const Subdivision& subdivision, float measureBeats);
// The page bar shows while some row's pattern does not fit the measure.
bool needsPaging(const Metronome& metronome);

// The colours a packed 0xRRGGBB gives a row (higher bits ignored).
Color baseColor(std::int64_t packed);
// The left block's and the strip's fill: clear without a colour.
QColor lightTint(std::optional<std::int64_t> packed);
struct RowGradient {
    QColor bottom;
    QColor top;
};
// Without a colour the row is the plain grid-row grey of the appearance.
std::optional<RowGradient> rowGradient(std::optional<std::int64_t> packed);
QColor plainRowColor(bool darkAppearance);

// The strip's tiles in order, each as its caption ("" for none) and width.
struct SettingTile {
    enum class Kind { sliders, muted, sequenced, sequenceLength, swing, type, moreSettings };
    Kind kind;
    std::string title;
    double width;
};
std::vector<SettingTile> settingTiles(const Subdivision& subdivision);

} // namespace tactivo::grid
