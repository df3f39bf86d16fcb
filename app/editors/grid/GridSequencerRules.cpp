/*
 * Stateless helpers the grid screens share: which subdivisions get rows, the ruler's stand-alone
 * subdivision, whether a pattern repeats a whole number of times per measure (which decides
 * paging), the colours a packed RGB value gives a row, and the ordered tiles of the settings
 * strip.
 */
#include "app/editors/grid/GridSequencerRules.h"

#include "app/screens/common/Look.h"

#include <cmath>

namespace tactivo::grid {

std::vector<Subdivision> regularSubdivisions(const Metronome& metronome)
{
    std::vector<Subdivision> regular;
    for (const Subdivision& subdivision : metronome.subdivisions) {
        // Keeps the metronome's order, which the screen uses for its rows.
        if (!subdivision.isDownbeat && !subdivision.isEveryBeat)
            regular.push_back(subdivision);
    }
    return regular;
}

Subdivision headerSubdivision()
{
    Subdivision header;
    header.subdivisionID = "";
    header.numerator = 2;
    header.denominator = 1;
    header.sequenceLengthInSubdivisions = 1;
    return header;
}

bool isMeasureAligned(const Subdivision& subdivision, float measureBeats)
{
    // Sequenced or MIDI layers repeat over their whole sequence; any other layer repeats every
    // step.
    const float length = subdivision.isSequenced || subdivision.midiProperties.useMIDI
                             ? static_cast<float>(subdivision.sequenceLengthInSubdivisions)
                             : 1.0f;
    // One step lasts denominator / numerator beats: numerator 3, denominator 1 and a length of 4
    // give 4/3 beats, which fits a 4-beat measure 3 times; a length of 5 gives 5/3 and a fit of
    // 2.4, so it is not aligned.
    const float patternBeats =
        static_cast<float>(subdivision.denominator) / static_cast<float>(subdivision.numerator) * length;
    const float fits = measureBeats / patternBeats;
    // std::round rounds halves away from zero. A zero-length pattern gives
    // an infinite or undefined fit, which never counts as aligned.
    return std::fabs(std::round(fits) - fits) < 0.001f;
}

bool needsPaging(const Metronome& metronome)
{
    const float measure = metronome.timeSignatureResolvedWithDenominators();
    // Returns at the first row that does not fit.
    for (const Subdivision& subdivision : regularSubdivisions(metronome)) {
        if (!isMeasureAligned(subdivision, measure))
            return true;
    }
    return false;
}

Color baseColor(std::int64_t packed)
{
    // Each byte becomes a 0 to 1 component: 0xFF8000 gives red 1.0, green 128/255 (about 0.502)
    // and blue 0.
    return Color::rgb(static_cast<double>((packed >> 16) & 0xFF) / 255.0,
                      static_cast<double>((packed >> 8) & 0xFF) / 255.0, static_cast<double>(packed & 0xFF) / 255.0);
}

QColor lightTint(std::optional<std::int64_t> packed)
{
    if (!packed)
        return Qt::transparent;
    // lightened can return nothing, which also gives a clear tint.
    const std::optional<Color> light = baseColor(*packed).lightened(50.0);
    if (!light)
        return Qt::transparent;
    QColor tint = light->toQColor();
    tint.setAlphaF(0.5f);
    return tint;
}

std::optional<RowGradient> rowGradient(std::optional<std::int64_t> packed)
{
    if (!packed)
        return std::nullopt;
    const Color base = baseColor(*packed);
    // toQColor clamps the darkened components that fell below 0.
    const Color bottom = base.lightened(-10.0).value_or(base);
    return RowGradient{bottom.toQColor(), base.toQColor()};
}

QColor plainRowColor(bool darkAppearance)
{
    return Look::gridRowBackgroundDynamic().resolved(darkAppearance).toQColor();
}

std::vector<SettingTile> settingTiles(const Subdivision& subdivision)
{
    using Kind = SettingTile::Kind;
    // The first three tiles are always present; with numerator 3 and no sequencing, the list is
    // sliders, muted, sequenced, type and more settings.
    std::vector<SettingTile> tiles{
        {Kind::sliders, "", 200.0},
        {Kind::muted, "Muted", 100.0},
        {Kind::sequenced, "Sequenced", 100.0},
    };
    if (subdivision.isSequenced)
        tiles.push_back({Kind::sequenceLength, "Sequence length", 100.0});
    if (subdivision.numerator % 2 == 0)
        tiles.push_back({Kind::swing, "Swing", 100.0});
    tiles.push_back({Kind::type, "Type", 200.0});
    tiles.push_back({Kind::moreSettings, "More settings", 100.0});
    return tiles;
}

} // namespace tactivo::grid
