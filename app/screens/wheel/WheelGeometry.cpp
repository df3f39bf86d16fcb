/*
 * Turns wheel model values (subdivision positions, time-signature segments, the beat in a measure)
 * into angles in degrees measured from the top, and turns those angles into points on the dial
 * that dialSquare and ringRadius lay out. Node angles, offsets and sequence lengths feed ringTurn;
 * armSweep feeds displayedAngle; pointOnCircle places both on screen for either direction. The
 * drag helpers work the other way: a finger offset becomes a turn, and the turn becomes a node
 * shift. The functions share no state and read only their arguments.
 */
#include "app/screens/wheel/WheelGeometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tactivo {

namespace {

double radians(double degrees)
{
    return degrees * std::numbers::pi / 180.0;
}

// Model degrees grow clockwise from the top, while Qt's y axis points down. Subtracting 90 puts 0
// at the top, and negating first mirrors the direction for counterClockwise. Example: 90 clockwise
// gives 0 (right), and 90 counterClockwise gives -180 (left).
double screenDegrees(double degrees, CircleDirection direction)
{
    return (direction == CircleDirection::clockwise ? degrees : -degrees) - 90.0;
}

} // namespace

// A stored number outside the enum's cases gives nothing instead of being cast to an unnamed
// value.
std::optional<CircleDirection> SettingRawValue<CircleDirection>::make(std::int64_t raw)
{
    if (raw == 0 || raw == 1)
        return static_cast<CircleDirection>(raw);
    return std::nullopt;
}

std::optional<BeatIndicatorMode> SettingRawValue<BeatIndicatorMode>::make(std::int64_t raw)
{
    if (raw >= 0 && raw <= 2)
        return static_cast<BeatIndicatorMode>(raw);
    return std::nullopt;
}

double nodeAngle(const Subdivision& subdivision, std::int64_t index, std::int64_t count, double offset,
                 double beatsPerCycle)
{
    double swingShift = 0.0;
    // Only odd positions of a swinging subdivision move, and a zero numerator gives no shift. The
    // shift is one subdivision's length in beats (denominator/numerator), scaled by 1 -
    // swingPercentage/3, as a fraction of the cycle. Example: denominator 1, numerator 2,
    // swingPercentage 0 and beatsPerCycle 4 give 0.5 / 4 = 0.125 of a turn.
    if (subdivision.swings && index % 2 == 1 && subdivision.numerator != 0) {
        swingShift = (static_cast<double>(subdivision.denominator) / static_cast<double>(subdivision.numerator)) *
                     (static_cast<double>(subdivision.swingPercentage) * (-1.0 / 3.0) + 1.0) / beatsPerCycle;
    }
    // The position in the ring, the offset and the swing are all fractions of a turn. Multiplying
    // by -360 makes later nodes lie at smaller angles. Example: index 1 of 4 with no offset or
    // swing gives 0.25 * -360 = -90.
    return (static_cast<double>(index) / static_cast<double>(count) + offset / beatsPerCycle + swingShift) * -360.0;
}

double offsetInBeats(const Subdivision& subdivision)
{
    // offsetDenominator/offsetNumerator is the length of one increment in beats. With a zero
    // numerator, each increment counts as one beat.
    if (subdivision.offsetNumerator != 0)
        return static_cast<double>(subdivision.offsetIncrement) *
               (static_cast<double>(subdivision.offsetDenominator) / static_cast<double>(subdivision.offsetNumerator));
    return static_cast<double>(subdivision.offsetIncrement);
}

double sequenceLengthInBeats(const Subdivision& subdivision)
{
    if (subdivision.numerator == 0)
        return 0.0;
    // Example: 8 subdivisions with denominator 1 and numerator 2 last 8 * 1 / 2 = 4 beats.
    return static_cast<double>(subdivision.sequenceLengthInSubdivisions) *
           static_cast<double>(subdivision.denominator) / static_cast<double>(subdivision.numerator);
}

std::vector<double> beatEndAngles(const Metronome& metronome, double closest)
{
    const auto& numerators = metronome.timeSignatureNumerators();
    const auto& denominators = metronome.timeSignatureDenominators();
    const double resolved = metronome.timeSignatureResolvedWithDenominators();
    std::vector<double> angles;
    // The negated test also rejects NaN.
    if (!(resolved > 0.0) || !std::isfinite(resolved))
        return angles;
    const std::size_t segments = std::min(numerators.size(), denominators.size());
    double sum = 0.0;
    // Starting kept at -closest makes the first stepped step need only one beat, so the measure's
    // first end is never dropped.
    double kept = -closest;
    for (std::size_t segment = 0; segment < segments; ++segment) {
        // One angle per beat: no more beats than an editor can give a segment.
        if (denominators[segment] <= 0 || numerators[segment] > Metronome::largestTimeSignaturePart)
            return {};
        // A beat of denominator d is 4/d quarter notes, taken as a share of the resolved measure.
        // Example: denominator 4 with resolved 4 gives 90 degrees, so the ends are 90, 180, 270
        // and 360.
        const double beat = (1.0 / (static_cast<double>(denominators[segment]) * 0.25)) / resolved * 360.0;
        if (beat >= closest) {
            for (std::int64_t i = 0; i < numerators[segment]; ++i) {
                sum += beat;
                angles.push_back(sum);
            }
            kept = sum;
            continue;
        }
        // Beats closer together than that: the segment is stepped through by
        // as many beats at a time as reach the next kept end.
        for (std::int64_t i = 0; i < numerators[segment];) {
            const std::int64_t left = numerators[segment] - i;
            // This is how many beats carry sum to at least closest past the last kept end, never
            // fewer than one. Example: closest 10, beat 3 and kept = sum = 90 need ceil(10/3) = 4
            // beats, so the next end is 102. If fewer beats remain, the rest of the segment is
            // added without an end, so the next segment still starts in the right place.
            const double needed = std::max(1.0, std::ceil((kept + closest - sum) / beat));
            if (!(needed <= static_cast<double>(left))) {
                sum += static_cast<double>(left) * beat;
                break;
            }
            const auto step = static_cast<std::int64_t>(needed);
            sum += static_cast<double>(step) * beat;
            i += step;
            angles.push_back(sum);
            kept = sum;
        }
    }
    return angles;
}

QRectF dialSquare(const QSizeF& area)
{
    const double width = area.width();
    const double height = area.height();
    const double side = std::min(width, height);
    // Only the longer side gets a margin, half of its excess. Example: 300x200 gives x 50, y 0 and
    // side 200.
    const double x = width > height ? (width - height) / 2.0 : 0.0;
    const double y = height > width ? (height - width) / 2.0 : 0.0;
    return QRectF(x, y, side, side);
}

double ringRadius(double side, std::size_t count, std::size_t index)
{
    if (count == 0)
        return 0.0;
    // The usable radius (side - 20) / 2 is split into count equal bands. Example: side 220 with 2
    // rings gives 50 and 100.
    return (side - 20.0) * 0.5 / static_cast<double>(count) * static_cast<double>(index + 1);
}

QPointF pointOnCircle(const QPointF& centre, double radius, double degrees, CircleDirection direction)
{
    const double theta = radians(screenDegrees(degrees, direction));
    return centre + QPointF(radius * std::cos(theta), radius * std::sin(theta));
}

std::optional<ArmSweep> armSweep(const Metronome& metronome, std::int64_t beatInMeasure, double currentDegrees)
{
    const float resolved = metronome.timeSignatureResolvedWithDenominators();
    if (!(resolved > 0.0f) || !std::isfinite(resolved))
        return std::nullopt;
    const auto& numerators = metronome.timeSignatureNumerators();
    const auto& denominators = metronome.timeSignatureDenominators();
    const float start = calculatedResolvedTimeSignature(numerators, denominators, beatInMeasure);
    float end = calculatedResolvedTimeSignature(numerators, denominators, beatInMeasure + 1);
    // A negative position from either call gives no sweep. Equal positions make the sweep run to
    // the end of the measure.
    if (start < 0.0f || end < 0.0f)
        return std::nullopt;
    if (start == end)
        end = resolved;

    // A beat outside every segment has no denominator of its own: it lasts
    // one beat of the tempo.
    const float bpm = metronome.bpm();
    // Seconds per tempo beat. Example: 120 bpm gives 0.5 s.
    float duration = 1.0f / (bpm / 60.0f);
    std::int64_t firstBeat = 0;
    for (std::size_t segment = 0; segment < numerators.size() && segment < denominators.size(); ++segment) {
        const std::int64_t beats = std::max<std::int64_t>(numerators[segment], 0);
        if (beatInMeasure >= firstBeat && beatInMeasure < firstBeat + beats) {
            // Inside its segment, a beat is shortened by its denominator relative to the first
            // segment's. Example: 120 bpm, first segment /4, this one /8: the ratio is 2, so the
            // beat lasts 0.25 s. A non-finite or non-positive duration becomes 0 below.
            const float ratio = static_cast<float>(denominators[segment]) / static_cast<float>(denominators.front());
            if (ratio > 0.0f && std::isfinite(ratio))
                duration = (1.0f / (bpm / 60.0f)) / ratio;
            break;
        }
        firstBeat += beats;
    }

    ArmSweep sweep;
    sweep.duration = std::isfinite(duration) && duration > 0.0f ? duration : 0.0;
    sweep.target = static_cast<double>(end / resolved) * 360.0;
    // The target is a share of one revolution. When the arm already stands further round, its
    // whole revolutions are added so it keeps moving forward. Example: current 370 and target 90
    // give 450.
    if (sweep.target < currentDegrees && std::isfinite(currentDegrees))
        sweep.target += std::floor(currentDegrees / 360.0) * 360.0;
    return sweep;
}

double displayedAngle(double from, double to, double start, double duration, double now)
{
    // A zero, negative or NaN duration jumps straight to `to`. Otherwise the angle moves linearly.
    // Example: from 0 to 90, start 10, duration 0.5, now 10.25 gives 45.
    if (!(duration > 0.0) || now >= start + duration)
        return to;
    if (now <= start)
        return from;
    return from + (to - from) * ((now - start) / duration);
}

double ringTurn(double degrees, double resolvedTimeSignature, double sequenceLength, double dragTurn)
{
    if (!(sequenceLength > 0.0))
        return dragTurn;
    // Arm degrees times measure length over sequence length. Example: resolved 4 and sequence 8
    // turn the ring at half the arm's speed.
    return degrees * resolvedTimeSignature / sequenceLength + dragTurn;
}

double dragTurn(double nodeAngleDegrees, double radius, const QSizeF& dragOffset, CircleDirection direction)
{
    const QPointF unturned = pointOnCircle(QPointF(0, 0), radius, nodeAngleDegrees, direction);
    const QPointF moved = unturned + QPointF(dragOffset.width(), dragOffset.height());
    // atan2 measures from the right, so adding 90 measures from the top, and the sign undoes
    // screenDegrees' mirroring. Example: a node at 0, clockwise, radius 100, moved by (100, 100),
    // lands at (100, 0), giving a turn of 90.
    const double finger = std::atan2(moved.y(), moved.x()) * 180.0 / std::numbers::pi + 90.0;
    return (direction == CircleDirection::clockwise ? finger : -finger) - nodeAngleDegrees;
}

std::int64_t dragShift(double dragTurnDegrees, const std::vector<double>& nodeAngles)
{
    double turn = dragTurnDegrees < 0.0 ? dragTurnDegrees + 360.0 : dragTurnDegrees;
    turn = std::fmod(turn, 360.0);
    std::int64_t shift = 0;
    double nearest = 0.0;
    for (std::size_t i = 0; i < nodeAngles.size(); ++i) {
        // Node angles, like the turn, are taken into 0..360, and distance is measured the short
        // way round the circle.
        const double angle = nodeAngles[i] < 0.0 ? nodeAngles[i] + 360.0 : nodeAngles[i];
        const double difference = std::abs(turn - angle);
        const double distance = std::min(difference, 360.0 - difference);
        // The strict comparison keeps the lowest index on a tie. An empty list gives shift 0.
        if (i == 0 || distance < nearest) {
            nearest = distance;
            shift = static_cast<std::int64_t>(i);
        }
    }
    return shift;
}

QLineF clockArmLine(const QSizeF& area, double degrees, CircleDirection direction)
{
    const QRectF square = dialSquare(area);
    const QPointF centre = square.center();
    return QLineF(centre, pointOnCircle(centre, square.width() / 2.0, degrees, direction));
}

QPainterPath beatIndicatorPath(const Metronome& metronome, double radius, const QRectF& inRect, const QRectF& fullRect,
                               CircleDirection direction, BeatIndicatorMode mode, double tickLength)
{
    QPainterPath path;
    const QPointF centre = inRect.center();
    // Ticks draw a circle around inRect's centre with marks across it. Spokes run from fullRect's
    // centre.
    if (mode == BeatIndicatorMode::ticks)
        path.addEllipse(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius));
    if (mode == BeatIndicatorMode::none)
        return path;
    const QPointF origin = fullRect.center();
    // Twice the larger coordinate of fullRect's centre, which reaches past its edges when fullRect
    // starts at the origin.
    const double spokeLength = std::max(2.0 * origin.x(), 2.0 * origin.y());
    const double half = tickLength / 2.0;
    // No more marks than the dial's rim has pixels.
    const double pixel = radius > 0.0 ? 360.0 / (2.0 * std::numbers::pi * radius) : 0.0;
    for (const double end : beatEndAngles(metronome, pixel)) {
        if (mode == BeatIndicatorMode::spokes) {
            path.moveTo(origin);
            path.lineTo(pointOnCircle(origin, spokeLength, end, direction));
        } else {
            path.moveTo(pointOnCircle(centre, radius - half, end, direction));
            path.lineTo(pointOnCircle(centre, radius + half, end, direction));
        }
    }
    return path;
}

} // namespace tactivo
