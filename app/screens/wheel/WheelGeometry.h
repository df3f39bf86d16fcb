#pragma once

#include "app/store/AppStorageCompat.h"
#include "core/model/Metronome.h"
#include "core/model/Subdivision.h"

#include <QLineF>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <cstdint>
#include <optional>
#include <vector>

namespace tactivo {

enum class CircleDirection : std::int64_t { clockwise = 0, counterClockwise = 1 };
enum class BeatIndicatorMode : std::int64_t { none = 0, spokes = 1, ticks = 2 };

template <> struct SettingRawValue<CircleDirection> {
    using RawValue = std::int64_t;
    static std::optional<CircleDirection> make(std::int64_t raw);
    static std::int64_t raw(CircleDirection value) { return static_cast<std::int64_t>(value); }
};

template <> struct SettingRawValue<BeatIndicatorMode> {
    using RawValue = std::int64_t;
    static std::optional<BeatIndicatorMode> make(std::int64_t raw);
    static std::int64_t raw(BeatIndicatorMode value) { return static_cast<std::int64_t>(value); }
};

// Angle in degrees of node `index` of a ring of `count` nodes. Decreases from
// node to node; 0 is the top of an unturned ring.
double nodeAngle(const Subdivision& subdivision, std::int64_t index, std::int64_t count, double offset,
                 double beatsPerCycle);

// Start offset of a subdivision in quarter notes.
double offsetInBeats(const Subdivision& subdivision);

// Length of a subdivision's sequence in quarter notes; 0 when it has no
// numerator.
double sequenceLengthInBeats(const Subdivision& subdivision);

// Cumulative angle at which each beat of the measure ends (the last is 360).
// Empty when the measure has no length, a segment has no denominator or more
// beats than an editor can set. An end less than `closest` degrees after the
// last one kept is left out, and the walk skips over such beats.
std::vector<double> beatEndAngles(const Metronome& metronome, double closest = 0.0);

// The largest square centred in an area of that size, at the area's origin.
QRectF dialSquare(const QSizeF& area);

// Radius of ring `index` of `count` in a dial square of side `side`: the
// first is innermost, the last (side - 20) / 2.
double ringRadius(double side, std::size_t count, std::size_t index);

// A point `radius` away from `centre` at `degrees` measured from the top,
// turning clockwise on screen for clockwise, anticlockwise otherwise.
QPointF pointOnCircle(const QPointF& centre, double radius, double degrees, CircleDirection direction);

// Where the arm sweeps on a beat and how long it takes.
struct ArmSweep {
    double target = 0.0;
    double duration = 0.0;
};

// The sweep for the beat at `beatInMeasure`, from an arm standing at
// `currentDegrees`. Nothing when the measure has no length.
std::optional<ArmSweep> armSweep(const Metronome& metronome, std::int64_t beatInMeasure, double currentDegrees);

// The angle shown at `now` for a linear move from `from` to `to` that started
// at `start` and lasts `duration` seconds.
double displayedAngle(double from, double to, double start, double duration, double now);

// The ring's turn in degrees for an arm at `degrees`: one revolution per
// sequence length, plus the drag turn.
double ringTurn(double degrees, double resolvedTimeSignature, double sequenceLength, double dragTurn);

// The turn that keeps node `nodeAngleDegrees` under a finger moved by
// `dragOffset` from the node's unturned place.
double dragTurn(double nodeAngleDegrees, double radius, const QSizeF& dragOffset, CircleDirection direction);

// The shift that moves the sequence into the slots a drag turned it to: the
// node whose angle lies nearest to the turn (lowest index on a tie).
std::int64_t dragShift(double dragTurnDegrees, const std::vector<double>& nodeAngles);

// The clock arm: from the dial square's centre to its edge.
QLineF clockArmLine(const QSizeF& area, double degrees, CircleDirection direction);

// Spokes or ticks (with their circle) at each beat's end.
QPainterPath beatIndicatorPath(const Metronome& metronome, double radius, const QRectF& inRect, const QRectF& fullRect,
                               CircleDirection direction, BeatIndicatorMode mode, double tickLength);

} // namespace tactivo
