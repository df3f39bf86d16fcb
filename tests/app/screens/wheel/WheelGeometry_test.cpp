/*
 * Checks the wheel's geometry functions against worked numbers. It covers where each node of a
 * layer sits, first as an angle and then on screen, and where beats end around the rim. It also
 * covers how the clock arm sweeps each beat and how its drawn angle moves over time, how rings
 * nest and turn, how a drag becomes a shift of the sequence, and how stored integers map to the
 * wheel's enums. Most tests run a table of cases through one function; a few chain two, such as
 * nodeAngle into pointOnCircle or dragTurn into dragShift. Angles are in degrees, with zero at the
 * top of the circle.
 */
#include "app/screens/wheel/WheelGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tactivo {
namespace {

// Builds a metronome from parallel lists of segment numerators and denominators and a tempo in
// beats per minute; the lists are moved in, so callers pass them by value.
Metronome metronomeWith(std::vector<std::int64_t> numerators, std::vector<std::int64_t> denominators, float bpm)
{
    Metronome metronome;
    metronome.setTimeSignatureNumerators(std::move(numerators));
    metronome.setTimeSignatureDenominators(std::move(denominators));
    metronome.setTempo(bpm);
    return metronome;
}

// A bare layer with only its fraction set; every other field keeps its default, so swing is off
// unless a case turns it on.
Subdivision layer(std::int64_t numerator, std::int64_t denominator)
{
    Subdivision subdivision;
    subdivision.numerator = numerator;
    subdivision.denominator = denominator;
    return subdivision;
}

TEST(WheelGeometryTest, NodeAnglesFollowStepsOffsetAndSwing)
{
    Subdivision plain = layer(2, 1);
    Subdivision swung = layer(2, 1);
    swung.swings = true;
    swung.swingPercentage = 0.5f;
    // Copies the half-swung layer so the two differ only in the swing amount.
    Subdivision swungFully = swung;
    swungFully.swingPercentage = 3.0f;
    struct Case {
        const Subdivision* subdivision;
        std::int64_t index;
        std::int64_t count;
        double offset;
        double beatsPerCycle;
        double expected;
    };
    // Plain steps are 360/count degrees, counted negative: index 1 of 4 is -90. The offset is in
    // beats out of beatsPerCycle, so 2 beats of 4 add -180, and index 2 of 8 (-90) lands at -270.
    // Swing 0.5 moves odd index 1 of 8 from -45 to -82.5.
    const std::vector<Case> cases{
        {&plain, 0, 4, 0.0, 4.0, 0.0},        {&plain, 1, 4, 0.0, 4.0, -90.0},
        {&plain, 3, 4, 0.0, 4.0, -270.0},     {&plain, 0, 1, 1.0, 4.0, -90.0}, // a ring of one node sits at its offset
        {&plain, 2, 8, 2.0, 4.0, -270.0},     {&swung, 1, 8, 0.0, 4.0, -82.5},
        {&swung, 2, 8, 0.0, 4.0, -90.0},      // even nodes never swing
        {&swung, -1, 8, 0.0, 4.0, 45.0},      // nor negative ones
        {&swungFully, 1, 8, 0.0, 4.0, -45.0}, // 3 puts odd nodes back in their place
    };
    for (const Case& c : cases) {
        // The message names the failing row, since every row shares this one check.
        EXPECT_NEAR(nodeAngle(*c.subdivision, c.index, c.count, c.offset, c.beatsPerCycle), c.expected, 1e-9)
            << "index " << c.index << " of " << c.count;
    }
}

// Angle 0 lands on the top of the circle and -90 on the left when clockwise, so a negative angle
// runs anticlockwise on screen; counterclockwise sends the same angle to the right instead.
TEST(WheelGeometryTest, NodesPlacedOnScreenForBothDirections)
{
    // Four nodes, no turn: the sequence runs anticlockwise so that turning
    // clockwise brings each node to the top in order; the other way mirrors.
    const Subdivision subdivision = layer(1, 1);
    const QPointF centre(100, 100);
    struct Case {
        CircleDirection direction;
        std::int64_t index;
        QPointF expected;
    };
    const std::vector<Case> cases{
        {CircleDirection::clockwise, 0, {100, 50}},         {CircleDirection::clockwise, 1, {50, 100}},
        {CircleDirection::clockwise, 2, {100, 150}},        {CircleDirection::clockwise, 3, {150, 100}},
        {CircleDirection::counterClockwise, 1, {150, 100}}, {CircleDirection::counterClockwise, 3, {50, 100}},
    };
    for (const Case& c : cases) {
        // Radius 50 about (100, 100): top is (100, 50), left is (50, 100), bottom (100, 150),
        // right (150, 100).
        const QPointF at = pointOnCircle(centre, 50, nodeAngle(subdivision, c.index, 4, 0.0, 4.0), c.direction);
        EXPECT_NEAR(at.x(), c.expected.x(), 1e-9) << c.index;
        EXPECT_NEAR(at.y(), c.expected.y(), 1e-9) << c.index;
    }
}

TEST(WheelGeometryTest, BeatEndAnglesEndAtTheTop)
{
    struct Case {
        std::vector<std::int64_t> numerators;
        std::vector<std::int64_t> denominators;
        std::vector<double> expected;
    };
    // Each segment adds numerator beats of 4/denominator quarters. For 3/4 + 3/8 the measure is 3
    // + 1.5 = 4.5 quarters, so a quarter is 80 degrees and an eighth is 40: 80, 160, 240, then
    // 280, 320, 360. The last end is always 360.
    const std::vector<Case> cases{
        {{4}, {4}, {90, 180, 270, 360}},
        {{3, 3}, {4, 8}, {80, 160, 240, 280, 320, 360}},
        {{6}, {8}, {60, 120, 180, 240, 300, 360}},
        {{2, 0, 2}, {4, 8, 4}, {90, 180, 270, 360}}, // an empty segment adds nothing
    };
    for (const Case& c : cases) {
        const std::vector<double> angles = beatEndAngles(metronomeWith(c.numerators, c.denominators, 120));
        ASSERT_EQ(angles.size(), c.expected.size());
        for (std::size_t i = 0; i < angles.size(); ++i)
            EXPECT_NEAR(angles[i], c.expected[i], 1e-4) << i;
    }
}

// A sweep runs from the current arm angle to the end of the given beat, in that beat's own time.
TEST(WheelGeometryTest, ArmSweepsEachBeatInItsOwnLength)
{
    const Metronome common = metronomeWith({4}, {4}, 120);
    const Metronome mixed = metronomeWith({2, 3}, {4, 8}, 60);
    struct Case {
        const Metronome* metronome;
        std::int64_t beat;
        double from;
        double target;
        double duration;
    };
    // Common time at 120 bpm: each beat is 90 degrees and half a second. From 360 the target is
    // 450, not 90, so the arm keeps turning forward. Mixed 2/4 + 3/8 at 60 bpm is 3.5 quarters:
    // quarters take 1 s and end at multiples of 360/3.5; eighths take 0.5 s, and beat 2 ends at
    // 2.5 quarters, 900/3.5 degrees.
    const std::vector<Case> cases{
        {&common, 0, 0, 90, 0.5},         {&common, 1, 90, 180, 0.5},       {&common, 3, 270, 360, 0.5},
        {&common, 0, 360, 450, 0.5}, // the next measure goes on round, not back
        {&common, 3, 630, 720, 0.5},      {&common, 0, 720, 810, 0.5},      {&mixed, 0, 0, 360.0 / 3.5, 1.0},
        {&mixed, 1, 0, 720.0 / 3.5, 1.0}, {&mixed, 2, 0, 900.0 / 3.5, 0.5}, {&mixed, 4, 0, 360, 0.5},
    };
    for (const Case& c : cases) {
        const std::optional<ArmSweep> sweep = armSweep(*c.metronome, c.beat, c.from);
        ASSERT_TRUE(sweep) << c.beat;
        EXPECT_NEAR(sweep->target, c.target, 1e-4) << c.beat << " from " << c.from;
        EXPECT_NEAR(sweep->duration, c.duration, 1e-6) << c.beat;
    }
}

// Beat 9 lies beyond a measure of four beats, so its length falls back to one beat at the tempo:
// 60/120 = 0.5 s, where an eighth of the 4/8 segment would be 0.25 s.
TEST(WheelGeometryTest, BeatOutsideEverySegmentLastsOneTempoBeat)
{
    // A position past the measure has no segment denominator of its own.
    const std::optional<ArmSweep> sweep = armSweep(metronomeWith({4}, {8}, 120), 9, 0);
    ASSERT_TRUE(sweep);
    EXPECT_NEAR(sweep->duration, 0.5, 1e-6);
    // Only finiteness is checked, since the target for such a beat has no defined place on the
    // rim.
    EXPECT_TRUE(std::isfinite(sweep->target));
}

// 199 beats still yield 199 ends, and 200 yield none. The total is what counts: segments of 3 and
// 100,000 also yield none.
TEST(WheelGeometryTest, BeatsNoEditorCouldSetMarkNothing)
{
    // One mark per beat: a count beyond the editors' is not walked.
    EXPECT_EQ(beatEndAngles(metronomeWith({199}, {4}, 120)).size(), 199u);
    EXPECT_TRUE(beatEndAngles(metronomeWith({200}, {4}, 120)).empty());
    EXPECT_TRUE(beatEndAngles(metronomeWith({3, 100'000}, {4, 4}, 120)).empty());
}

// The second argument is a minimum spacing in degrees. With 100, 90 is kept, 180 is only 90 from
// it and dropped, 270 is kept, and 360 is 90 from 270 and dropped.
TEST(WheelGeometryTest, BeatMarksAreNoCloserThanAPixelOfTheRim)
{
    // Ends nearer than the spacing to the last one kept are left out.
    const Metronome fourFour = metronomeWith({4}, {4}, 120);
    EXPECT_EQ(beatEndAngles(fourFour, 90.0), (std::vector<double>{90, 180, 270, 360}));
    EXPECT_EQ(beatEndAngles(fourFour, 100.0), (std::vector<double>{90, 270}));

    struct Case {
        const char* name;
        Metronome metronome;
        double radius;
        int marks;
    };
    // Rims of 2π·50 ≈ 314 and 2π·10 ≈ 63 pixels. Only the case with room for every beat must match
    // exactly; the others give a ceiling, since dropped ends make the exact count depend on
    // spacing.
    const std::vector<Case> cases{
        {"199 beats on a rim of 314 pixels", metronomeWith({199}, {4}, 120), 50, 199},
        {"199 beats on a rim of 63 pixels", metronomeWith({199}, {4}, 120), 10, 50},
        {"100,000 segments on a rim of 314 pixels",
         metronomeWith(std::vector<std::int64_t>(100'000, 1), std::vector<std::int64_t>(100'000, 4), 120), 50, 315},
    };
    for (const Case& c : cases) {
        const QRectF square(0, 0, 2 * c.radius, 2 * c.radius);
        for (const BeatIndicatorMode mode : {BeatIndicatorMode::spokes, BeatIndicatorMode::ticks}) {
            const QPainterPath path =
                beatIndicatorPath(c.metronome, c.radius, square, square, CircleDirection::clockwise, mode, 14);
            // Each mark starts with a move; ticks add the circle's own.
            int marks = mode == BeatIndicatorMode::ticks ? -1 : 0;
            for (int i = 0; i < path.elementCount(); ++i)
                marks += path.elementAt(i).isMoveTo() ? 1 : 0;
            if (c.marks == 199)
                EXPECT_EQ(marks, c.marks) << c.name;
            else
                EXPECT_LE(marks, c.marks) << c.name;
            // Thinning must never drop every mark.
            EXPECT_GT(marks, 0) << c.name;
        }
    }
}

TEST(WheelGeometryTest, MeasureWithoutLengthLeavesTheArm)
{
    // A zero numerator or a zero denominator gives the measure no length, so armSweep returns no
    // sweep and leaves the arm where it is rather than dividing by zero.
    EXPECT_FALSE(armSweep(metronomeWith({0}, {4}, 120), 0, 90));
    EXPECT_FALSE(armSweep(metronomeWith({4}, {0}, 120), 1, 90));
    EXPECT_TRUE(beatEndAngles(metronomeWith({4}, {0}, 120)).empty());
}

TEST(WheelGeometryTest, DisplayedAngleMovesLinearlyOnlyDuringItsSweep)
{
    struct Case {
        double now;
        double duration;
        double expected;
    };
    // From 90 to 180, starting at time 10 over 0.5 s: before the start it holds 90, a quarter
    // second in it is half-way at 135, and after the end it holds 180. A zero or negative duration
    // jumps straight to the target.
    const std::vector<Case> cases{
        {9.0, 0.5, 90},   {10.0, 0.5, 90},  {10.25, 0.5, 135}, {10.5, 0.5, 180},
        {50.0, 0.5, 180}, {10.0, 0.0, 180}, {10.0, -1.0, 180},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(displayedAngle(90, 180, 10.0, c.duration, c.now), c.expected) << c.now;
}

TEST(WheelGeometryTest, RingRadiiNestFromTheCentre)
{
    // With three rings in a 320 dial the radii step evenly by 50 outward from the centre; zero
    // rings give radius zero.
    EXPECT_DOUBLE_EQ(ringRadius(320, 3, 0), 50);
    EXPECT_DOUBLE_EQ(ringRadius(320, 3, 1), 100);
    EXPECT_DOUBLE_EQ(ringRadius(320, 3, 2), 150);
    EXPECT_DOUBLE_EQ(ringRadius(320, 0, 0), 0);
    // The dial is the largest square centred in the size: 300 high in a 400 wide area leaves 50 on
    // each side.
    EXPECT_EQ(dialSquare(QSizeF(400, 300)), QRectF(50, 0, 300, 300));
    EXPECT_EQ(dialSquare(QSizeF(300, 400)), QRectF(0, 50, 300, 300));
}

TEST(WheelGeometryTest, RingTurnsOncePerSequence)
{
    // A measure of 4 beats and a sequence of 8: half a turn per measure.
    EXPECT_DOUBLE_EQ(ringTurn(360, 4, 8, 0), 180);
    EXPECT_DOUBLE_EQ(ringTurn(360, 4, 8, 15), 195);
    EXPECT_DOUBLE_EQ(ringTurn(360, 4, 0, 15), 15);
    Subdivision subdivision = layer(3, 2);
    subdivision.sequenceLengthInSubdivisions = 6;
    // Six subdivisions of 3 per 2 beats last 6 × 2/3 = 4 beats; a zero numerator gives 0 rather
    // than a division by zero.
    EXPECT_DOUBLE_EQ(sequenceLengthInBeats(subdivision), 4);
    subdivision.numerator = 0;
    EXPECT_DOUBLE_EQ(sequenceLengthInBeats(subdivision), 0);
}

TEST(WheelGeometryTest, DragShiftsSequenceIntoTheTurnedSlots)
{
    const Subdivision subdivision = layer(1, 1);
    std::vector<double> angles;
    for (std::int64_t i = 0; i < 4; ++i)
        angles.push_back(nodeAngle(subdivision, i, 4, 0.0, 4.0));
    const double radius = 100;
    struct Case {
        CircleDirection direction;
        std::int64_t node;
        QSizeF offset;
        std::int64_t shift;
    };
    // Dragging node 0 from the top by (100, 100) on a radius of 100 is a quarter turn clockwise,
    // which brings the slot at index 3 to the top, so the sequence shifts by 3. A drag of (100,
    // 90) still rounds to the same slot.
    const std::vector<Case> cases{
        {CircleDirection::clockwise, 0, {100, 100}, 3},  // a quarter turn clockwise
        {CircleDirection::clockwise, 0, {-100, 100}, 1}, // a quarter turn anticlockwise
        {CircleDirection::clockwise, 0, {0, 0}, 0},
        {CircleDirection::clockwise, 1, {100, -100}, 3}, // node 1 (left) to the top
        {CircleDirection::counterClockwise, 0, {-100, 100}, 3},
        {CircleDirection::clockwise, 0, {100, 90}, 3},
    };
    for (const Case& c : cases) {
        const double turn = dragTurn(angles[static_cast<std::size_t>(c.node)], radius, c.offset, c.direction);
        EXPECT_EQ(dragShift(turn, angles), c.shift)
            << "node " << c.node << " by " << c.offset.width() << "," << c.offset.height();
    }
    // 45 degrees is equally near slots 0 and 3 (-270 + 360 = 90 away from 45 is the same as 0 is);
    // the lower index wins. An empty slot list gives 0.
    EXPECT_EQ(dragShift(45, angles), 0); // a tie goes to the lowest index
    EXPECT_EQ(dragShift(123, {}), 0);
}

TEST(WheelGeometryTest, ClockArmAndSpokesPointWhereTheBeatsEnd)
{
    // In a 200 × 100 size the arm starts at the centre (100, 50) with length 50, half the shorter
    // side, and angle 90 points right when clockwise and left when counterclockwise.
    const QLineF arm = clockArmLine(QSizeF(200, 100), 90, CircleDirection::clockwise);
    EXPECT_NEAR(arm.p1().x(), 100, 1e-9);
    EXPECT_NEAR(arm.p2().x(), 150, 1e-9);
    EXPECT_NEAR(arm.p2().y(), 50, 1e-9);
    const QLineF back = clockArmLine(QSizeF(200, 100), 90, CircleDirection::counterClockwise);
    EXPECT_NEAR(back.p2().x(), 50, 1e-9);

    const Metronome metronome = metronomeWith({4}, {4}, 120);
    const QRectF square(0, 0, 100, 100);
    const QPainterPath spokes =
        beatIndicatorPath(metronome, 50, square, square, CircleDirection::clockwise, BeatIndicatorMode::spokes, 14);
    // Four beats give four spokes, each a move and a line: eight elements, with the odd ones the
    // far ends.
    ASSERT_EQ(spokes.elementCount(), 8);
    // Right, down, left, up; each reaches past the edge.
    const std::vector<QPointF> ends{{150, 50}, {50, 150}, {-50, 50}, {50, -50}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(spokes.elementAt(2 * i + 1).x, ends[static_cast<std::size_t>(i)].x(), 1e-9) << i;
        EXPECT_NEAR(spokes.elementAt(2 * i + 1).y, ends[static_cast<std::size_t>(i)].y(), 1e-9) << i;
    }
    EXPECT_TRUE(
        beatIndicatorPath(metronome, 50, square, square, CircleDirection::clockwise, BeatIndicatorMode::none, 14)
            .isEmpty());
    const QPainterPath ticks =
        beatIndicatorPath(metronome, 50, square, square, CircleDirection::clockwise, BeatIndicatorMode::ticks, 14);
    // Ticks of length 14 straddle the rim, so the tick at 360 reaches 7 above the square's top at
    // 0.
    EXPECT_NEAR(ticks.boundingRect().top(), -7, 1e-9); // the last tick crosses the top
}

TEST(WheelGeometryTest, StoredSettingsOutsideTheCasesReadAsNothing)
{
    // make returns an optional: 0 and 1 map to the two directions, and any other integer, negative
    // included, yields no value.
    EXPECT_EQ(SettingRawValue<CircleDirection>::make(0), CircleDirection::clockwise);
    EXPECT_EQ(SettingRawValue<CircleDirection>::make(1), CircleDirection::counterClockwise);
    EXPECT_FALSE(SettingRawValue<CircleDirection>::make(7));
    EXPECT_FALSE(SettingRawValue<CircleDirection>::make(-1));
    EXPECT_EQ(SettingRawValue<BeatIndicatorMode>::make(0), BeatIndicatorMode::none);
    EXPECT_EQ(SettingRawValue<BeatIndicatorMode>::make(2), BeatIndicatorMode::ticks);
    EXPECT_FALSE(SettingRawValue<BeatIndicatorMode>::make(3));
}

} // namespace
} // namespace tactivo
