/*
 * Turns a subdivision, the metronome's time signature and the display settings into rectangles,
 * labels and fills for three rows: measures, beats and sequencer steps. layoutSequencer first
 * works out cells per measure, step width and measure width from the width mode. It then counts
 * the measures and walks each row left to right, stopping once a cell would start past the width,
 * so only visible cells are produced. In measure-width mode the step row is paged by measure, with
 * cut cells at the page edges; otherwise it lists the whole sequence from its start. Nothing here
 * keeps state between calls.
 */
#include "app/screens/sequencer/SequencerLayout.h"

#include "core/model/StoredNumber.h"

#include <algorithm>
#include <cmath>

namespace tactivo {

namespace {

// Past this an index no longer fits a double exactly; nothing that far along
// can be on screen.
constexpr double largestIndex = 1e15;

// In MIDI mode a step is on when its position has a non-empty note list. Otherwise it is on when
// its stored flag is true, and a missing entry counts as off.
bool stepIsOn(const Subdivision& subdivision, std::int64_t position)
{
    if (subdivision.midiProperties.useMIDI) {
        const auto found = subdivision.midiProperties.midiNotes.find(position);
        return found != subdivision.midiProperties.midiNotes.end() && !found->second.empty();
    }
    const auto found = subdivision.sequencerData.find(position);
    return found != subdivision.sequencerData.end() && found->second;
}

// A hidden row, or a factor of zero or less, takes no height. For example, a height of 120 with
// factor 4 gives a 30-point row.
double rowHeight(bool shown, double height, double factor)
{
    return shown && factor > 0.0 ? height / factor : 0.0;
}

} // namespace

QColor sequencerGreen(bool darkAppearance)
{
    return darkAppearance ? QColor(48, 209, 88) : QColor(52, 199, 89);
}

QColor sequencerRed(bool darkAppearance)
{
    return darkAppearance ? QColor(255, 69, 58) : QColor(255, 59, 48);
}

QColor sequencerPrimaryText(bool darkAppearance)
{
    return darkAppearance ? QColor(Qt::white) : QColor(Qt::black);
}

SequencerLayout layoutSequencer(const SequencerDisplaySettings& settings, const Subdivision& subdivision,
                                const Metronome& metronome, std::int64_t page, double width, double height,
                                const SequencerHighlight& highlight)
{
    SequencerLayout layout;
    const double beatsPerMeasure = metronome.timeSignatureResolvedWithDenominators();
    const double numerator = static_cast<double>(subdivision.numerator);
    const double denominator = static_cast<double>(subdivision.denominator);
    const std::int64_t length = subdivision.sequenceLengthInSubdivisions;
    // Cells are laid out one by one: a ratio no editor could set could make
    // them too narrow ever to reach the edge.
    const bool countable = isStoredIntegerInRange(subdivision.numerator, 1, Subdivision::largestRatioPart) &&
                           isStoredIntegerInRange(subdivision.denominator, 1, Subdivision::largestRatioPart);
    const bool measureHasLength = beatsPerMeasure > 0.0 && std::isfinite(beatsPerMeasure);
    // Subdivision cells in one measure: 4 beats at a 2/1 ratio give 8 cells. A ratio or measure
    // that cannot be counted gives 0, which later empties the dependent rows.
    const double cellsPerMeasure = countable && measureHasLength ? beatsPerMeasure * numerator / denominator : 0.0;
    // The offset in beats is the increment scaled by denominator over numerator. With a zero
    // numerator the increment is taken as beats unscaled.
    const double offsetBeats = subdivision.offsetNumerator != 0
                                   ? static_cast<double>(subdivision.offsetIncrement) *
                                         static_cast<double>(subdivision.offsetDenominator) /
                                         static_cast<double>(subdivision.offsetNumerator)
                                   : static_cast<double>(subdivision.offsetIncrement);
    const bool measureMode = settings.widthMode.kind == SequencerDisplaySettings::WidthMode::Kind::measureWidth;
    const double modeWidth = std::max(0.0, settings.widthMode.width);

    // In subdivision-width mode the setting is a step's width. In measure-width mode it is the
    // measure's width, so 240 over 8 cells gives 30-point steps.
    const double stepWidth = !measureMode ? modeWidth : (cellsPerMeasure > 0.0 ? modeWidth / cellsPerMeasure : 0.0);
    // In subdivision-width mode a measure is its cells times the step width: 8 × 60 = 480.
    const double measureWidth = measureMode ? modeWidth : cellsPerMeasure * modeWidth;
    layout.stepWidth = stepWidth;

    // An explicit measure count wins, and a negative one becomes 0. Otherwise the sequence's beats
    // plus the offset are rounded up to whole measures: 12 steps at 2/1 are 6 beats, 6 / 4 = 1.5,
    // so 2 measures.
    if (settings.measuresToDisplay != 0) {
        layout.measureCount = std::max<std::int64_t>(settings.measuresToDisplay, 0);
    } else if (countable && measureHasLength) {
        const double measures =
            std::ceil((static_cast<double>(length) * denominator / numerator + offsetBeats) / beatsPerMeasure);
        // Only a positive count below largestIndex is cast to an integer; anything else, including
        // NaN, leaves no measures.
        layout.measureCount = measures > 0.0 && measures < largestIndex ? static_cast<std::int64_t>(measures) : 0;
    }

    const double measureRowHeight = rowHeight(settings.showMeasures, height, settings.measureHeightFactor);
    const double beatRowHeight = rowHeight(settings.showBeats, height, settings.beatHeightFactor);

    if (settings.showMeasures && measureWidth > 0.0) {
        double x = 0.0;
        for (std::int64_t measure = 0; measure < layout.measureCount && x < width; ++measure) {
            SequencerCell cell;
            cell.rect = QRectF(x, 0.0, measureWidth, measureRowHeight);
            cell.label = QString::number(measure + 1);
            cell.fill = settings.measureColor;
            cell.borderInside = true;
            cell.index = measure;
            layout.measures.push_back(cell);
            x += measureWidth;
        }
    }

    layout.litBeatFill =
        settings.activeBeatColor.isValid() ? settings.activeBeatColor : sequencerGreen(highlight.darkAppearance);
    layout.litStepFill = sequencerGreen(highlight.darkAppearance);
    if (settings.showBeats && countable) {
        const auto& numerators = metronome.timeSignatureNumerators();
        const auto& denominators = metronome.timeSignatureDenominators();
        // Each segment pairs a numerator with a denominator, so surplus entries in the longer list
        // are ignored.
        const std::size_t segments = std::min(numerators.size(), denominators.size());
        // A beat count no editor could set gets no beat row rather than a walk over every beat.
        const bool beatsCountable =
            std::all_of(numerators.begin(), numerators.begin() + static_cast<std::ptrdiff_t>(segments),
                        [](std::int64_t beats) { return beats <= Metronome::largestTimeSignaturePart; });
        const double y = measureRowHeight;
        double x = 0.0;
        for (std::int64_t measure = 0; beatsCountable && measure < layout.measureCount && x < width; ++measure) {
            const double measureStart = x;
            const std::size_t firstCell = layout.beats.size();
            std::int64_t beatPosition = 0;
            for (std::size_t segment = 0; segment < segments && x < width; ++segment) {
                const double segmentDenominator = static_cast<double>(denominators[segment]);
                // The width of a quarter note is stepWidth × numerator/denominator; dividing by
                // segDen/4 scales it to the segment's note value. With 30-point steps at 2/1, a
                // quarter is 60 points and an eighth is 30.
                const double beatWidth = segmentDenominator > 0.0
                                             ? stepWidth * (numerator / denominator) / (segmentDenominator * 0.25)
                                             : 0.0;
                for (std::int64_t beat = 0; beatWidth > 0.0 && beat < numerators[segment] && x < width;) {
                    // No more cells than pixels: beats that would start within
                    // a pixel of the measure's last cell widen it instead; it
                    // keeps its first beat's index and label, and lights with it.
                    if (layout.beats.size() > firstCell && layout.beats.back().rect.width() < 1.0) {
                        SequencerCell& last = layout.beats.back();
                        const std::int64_t left = numerators[segment] - beat;
                        // Beats are joined until the last cell reaches a pixel: a 0.3-wide cell
                        // with 0.3-wide beats needs ceil(0.7 / 0.3) = 3, giving 1.2. When the
                        // segment has fewer beats left than that, all of them are joined.
                        const double needed = std::ceil((1.0 - last.rect.width()) / beatWidth);
                        const std::int64_t joined = needed < static_cast<double>(left)
                                                        ? std::max<std::int64_t>(1, static_cast<std::int64_t>(needed))
                                                        : left;
                        last.rect.setWidth(last.rect.width() + static_cast<double>(joined) * beatWidth);
                        x += static_cast<double>(joined) * beatWidth;
                        beat += joined;
                        continue;
                    }
                    SequencerCell cell;
                    cell.rect = QRectF(x, y, beatWidth, beatRowHeight);
                    cell.label = QString::number(beat + 1);
                    // The beat index keeps counting across segments, so in 3/4+2/8 the first
                    // eighth is index 3. The index restarts at 0 in every measure, which lights
                    // the same beat in each measure.
                    cell.fill = highlight.activeBeat == beatPosition + beat ? layout.litBeatFill : settings.beatColor;
                    cell.index = beatPosition + beat;
                    layout.beats.push_back(cell);
                    x += beatWidth;
                    ++beat;
                }
                // Negative numerators add nothing, so later segments' indices never go backwards.
                beatPosition += std::max<std::int64_t>(numerators[segment], 0);
            }
            // A measure that added no width leaves x unchanged for every later measure. The loop
            // stops here rather than walking the rest of the count.
            if (x <= measureStart)
                break;
        }
    }

    const double rowTop = measureRowHeight + beatRowHeight;
    layout.subdivisionRow = QRectF(0.0, rowTop, width, std::max(0.0, height - rowTop));
    layout.subdivisionRowOpacity = subdivision.isMuted ? 0.5 : 1.0;
    const bool playsSteps = subdivision.isSequenced || subdivision.midiProperties.useMIDI;
    // A subdivision that neither plays sequenced steps nor uses MIDI is dimmed to 0.2 while its
    // row is shown.
    layout.opacity = playsSteps ? 1.0 : (settings.showSubdivision ? 0.2 : 1.0);

    // Written as !(stepWidth > 0.0), this test also rejects a NaN width.
    if (!settings.showSubdivision || !countable || length <= 0 || !(stepWidth > 0.0))
        return layout;

    const double offsetCells = offsetBeats * numerator / denominator;
    // A page spans one measure of cells, shifted back by the offset and clamped at 0. With 8 cells
    // and an offset of 1.5 cells, page 1 runs from 6.5 to 16.
    const double pageStart = std::max(0.0, cellsPerMeasure * static_cast<double>(page) - offsetCells);
    const double pageEnd = cellsPerMeasure * static_cast<double>(page + 1);
    if (!(pageStart < largestIndex) || !(pageEnd < largestIndex))
        return layout;
    const double startFloor = std::floor(pageStart);
    const double startCeil = std::ceil(pageStart);
    const double endFloor = std::floor(pageEnd);
    const double endCeil = std::ceil(pageEnd);

    double x = 0.0;
    // Only the first page starts with a gap the width of the offset.
    if (page == 0 && offsetBeats != 0.0) {
        layout.offsetSpacerWidth = std::max(0.0, offsetCells * stepWidth);
        x += layout.offsetSpacerWidth;
    }
    // Measure mode stops at the page's rounded-up end. Subdivision mode lays out the whole
    // sequence once from position 0.
    const double cellCount = measureMode ? endCeil : static_cast<double>(length);
    const double swingShare = static_cast<double>(subdivision.swingPercentage) / 3.0;
    // The stored colour is packed as 0xRRGGBB.
    const QColor onColor = subdivision.color ? QColor((*subdivision.color >> 16) & 0xFF,
                                                      (*subdivision.color >> 8) & 0xFF, *subdivision.color & 0xFF)
                                             : sequencerRed(highlight.darkAppearance);
    const auto first = static_cast<std::int64_t>(measureMode ? startFloor : 0.0);
    for (std::int64_t i = std::max<std::int64_t>(first, 0); static_cast<double>(i) < cellCount && x < width; ++i) {
        const double index = static_cast<double>(i);
        double cellWidth = stepWidth;
        if (measureMode) {
            // In measure mode a cell the page start cuts keeps only its part after pageStart: with
            // pageStart 6.5, cell 6 is half a step wide. A cell the page end cuts keeps its part
            // before pageEnd. Whole cells in between alternate longer and shorter when swing is
            // on, so each pair still spans two steps.
            if (index >= startFloor && index < startCeil)
                cellWidth = (index + 1.0 - pageStart) * stepWidth;
            else if (index + 1.0 > endCeil)
                break;
            else if (index >= endFloor && index < endCeil)
                cellWidth = (pageEnd - index) * stepWidth;
            else if (subdivision.swings)
                cellWidth = (i % 2 == 0 ? 1.0 + swingShare : 1.0 - swingShare) * stepWidth;
        } else {
            cellWidth = modeWidth;
        }
        // A cell cut to nothing is skipped and takes no space.
        if (!(cellWidth > 0.0))
            continue;

        // Cells past the sequence length wrap around and are drawn at 0.2 opacity: with length 6,
        // cell 7 shows position 1, labelled "2".
        const std::int64_t position = i % length;
        SequencerCell cell;
        cell.rect = QRectF(x, rowTop, cellWidth, layout.subdivisionRow.height());
        cell.label = QString::number(position + 1);
        cell.opacity = i < length ? 1.0 : 0.2;
        if (highlight.activeIndex == position)
            cell.fill = layout.litStepFill;
        else if (stepIsOn(subdivision, position))
            cell.fill = onColor;
        else
            cell.fill = QColor::fromRgbF(0.8f, 0.8f, 0.8f);
        // A cell cut at the page end leaves its trailing edge open, and a cell cut at the page
        // start leaves its leading edge open. When pageEnd is a whole number, endFloor equals
        // endCeil and no cell is marked trailing.
        if (index >= endFloor && index < endCeil)
            cell.openEdge = SequencerCell::OpenEdge::trailing;
        else if (index >= startFloor && index < startCeil)
            cell.openEdge = SequencerCell::OpenEdge::leading;
        cell.index = i;
        cell.position = position;
        layout.steps.push_back(cell);
        x += cellWidth;
    }
    return layout;
}

} // namespace tactivo
