/*
 * Tests MetronomeMiddleware on its own. Each test loads a Metronome into a SubdivisionManager,
 * sends one or more TactivoActions through the handler the fixture builds, and reads the edited
 * metronome back from the manager. The fixture routes the middleware's dispatch back into that
 * same handler, as a store would, and records three things: each dispatched action's description,
 * each action kind passed on to next, and each MIDI program and channel load requested through the
 * constructor callback. Settings are written per case into the SettingsSandbox shared defaults
 * before the action runs. One final test goes through a real TactivoStore and MainReducers to
 * check the order in which actions reach the reducer.
 */
#include "app/effects/MetronomeMiddleware.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/store/MainReducers.h"
#include "app/store/SharedDefaults.h"
#include "app/store/TactivoStore.h"
#include "app/store/ValueDescription.h"
#include "core/engine/SubdivisionManager.h"
#include "core/storage/MetronomeUserDefaultsInterface.h"
#include "platform/foundation/ConsoleCapture.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/app/store/SettingsSandbox.h"

namespace tactivo {
namespace {

using Kind = TactivoActions::Kind;
using ControlStep = UpDownControlTypes;

// Builds a Subdivision with the given ID, ratio and sequence length. A length of 0 is the default,
// and the add-subdivision test treats it as no length.
Subdivision layer(const std::string& id, std::int64_t numerator, std::int64_t denominator, std::int64_t length = 0)
{
    Subdivision subdivision;
    subdivision.subdivisionID = id;
    subdivision.numerator = numerator;
    subdivision.denominator = denominator;
    subdivision.sequenceLengthInSubdivisions = length;
    return subdivision;
}

// Lists subdivision IDs in stored order, so the reorder and removal tests can compare whole
// sequences.
std::vector<std::string> order(const Metronome& metronome)
{
    std::vector<std::string> ids;
    for (const Subdivision& subdivision : metronome.subdivisions)
        ids.push_back(subdivision.subdivisionID);
    return ids;
}

// An up/down press on the given control, where value is the signed step, for example -10 for ten
// down.
TactivoActions press(ControlStep control, std::int64_t value)
{
    return TactivoActions::upDownPressed(ControlType::upDown(), control, value);
}

// A value typed into the up/down control, as opposed to stepped.
TactivoActions enter(UpDownValueType value)
{
    return TactivoActions::upDownValueEntered(ControlType::upDown(), std::move(value));
}

// The middleware alone, its follow-ups dispatched back into it as the store
// would; what it passes on and what it dispatches are recorded.
class MetronomeMiddlewareTest : public testing::SettingsSandbox {
protected:
    // middleware(dispatch, getState) returns a function that takes next and yields the handler.
    // Dispatch records the action and then re-enters handler, so any follow-up the middleware
    // raises is handled before the call that raised it returns.
    void SetUp() override
    {
        SettingsSandbox::SetUp();
        state = std::make_shared<AppState>();
        // The dispatch lambda captures this and reads handler only when called, which happens only
        // after this assignment has finished.
        handler = middleware->middleware(
            [this](const TactivoActions& action) {
                // Recording before re-entering keeps dispatched in the order the follow-ups were
                // raised, even when they nest.
                dispatched.push_back(action.description());
                handler(action);
            },
            [this]() -> std::shared_ptr<const AppState> { return state; })(
            [this](const TactivoActions& action) { passedOn.push_back(action.kind()); });
    }

    // Returns a copy, so a test must call it again after each action to see the edit.
    Metronome current() const { return manager->currentMetronome.get(); }
    void load(const Metronome& metronome) { manager->currentMetronome = metronome; }
    // Writes into the sandboxed shared defaults, which the middleware reads on each action.
    void setting(const char* key, platform::PropertyList value) { sharedDefaults()->set(key, std::move(value)); }
    // Returns the first subdivision whose ID matches. If none matches, it records a non-fatal
    // failure and returns a default Subdivision so the test can continue.
    Subdivision subdivision(const std::string& id) const
    {
        for (const Subdivision& candidate : current().subdivisions) {
            if (candidate.subdivisionID == id)
                return candidate;
        }
        ADD_FAILURE() << "no subdivision " << id;
        return Subdivision();
    }
    // A metronome with one subdivision "A" as given.
    void loadLayer(const Subdivision& subdivision)
    {
        Metronome metronome;
        metronome.subdivisions = {subdivision};
        load(metronome);
    }

    // One manager is shared by the middleware and the test, so edits the middleware makes are read
    // back through current().
    std::shared_ptr<SubdivisionManager> manager =
        std::make_shared<SubdivisionManager>(SubdivisionManager::EventDrainMode::manual);
    std::vector<std::string> midiLoads;
    // Each MIDI load the middleware requests is logged as "ID program P channel C", which lets
    // tests check both the values and how many loads there were.
    std::shared_ptr<MetronomeMiddleware> middleware =
        std::make_shared<MetronomeMiddleware>(manager, [this](const Subdivision& subdivision) {
            midiLoads.push_back(subdivision.subdivisionID + " program " +
                                describe(subdivision.midiProperties.programNumber) + " channel " +
                                describe(subdivision.midiProperties.midiChannel));
        });
    // Shared so that getState sees it when a test changes its instance type or sets it to null.
    std::shared_ptr<AppState> state;
    DispatchFunction handler;
    // The kind of every action handed to next, in order.
    std::vector<Kind> passedOn;
    std::vector<std::string> dispatched;
};

// ---- Tempo ----

TEST_F(MetronomeMiddlewareTest, TempoStepsLandOnWholeNumbersAndTensAndStayWithinRange)
{
    // Each case sets the round-to-tens setting and a start tempo, then applies one tempo step.
    struct Case {
        float bpm;
        std::int64_t step;
        bool roundToTens;
        float expected;
    };
    // With tens on, a ten-step from 123 goes to the next multiple of ten, 130, or down to 120.
    // Without tens, 123 moves by exactly 10 to 133. From 120.5, steps land on whole numbers: +1
    // gives 121, +5 without tens gives 125. Steps that would leave one to five hundred change
    // nothing (498+5, 3-5, 500+1, 1-1), but 495+5 reaching exactly 500 is taken. The int64 maximum
    // step also leaves 80.
    const Case cases[] = {
        {120.0f, 10, true, 130.0f},
        {123.0f, 10, true, 130.0f},
        {123.0f, -10, true, 120.0f},
        {120.0f, -10, true, 110.0f},
        {123.0f, 10, false, 133.0f},
        {123.0f, -10, false, 113.0f},
        {120.5f, 1, true, 121.0f},
        {120.5f, -1, true, 120.0f},
        {120.5f, 10, true, 130.0f},
        {120.5f, -10, true, 120.0f},
        {120.5f, 5, false, 125.0f},
        {498.0f, 5, true, 498.0f},
        {3.0f, -5, true, 3.0f},
        {500.0f, 1, true, 500.0f},
        {1.0f, -1, true, 1.0f},
        {495.0f, 5, true, 500.0f},
        {80.0f, std::numeric_limits<std::int64_t>::max(), true, 80.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bpm) + " step " + std::to_string(c.step) +
                     (c.roundToTens ? " tens" : ""));
        setting("tempoHoldRoundToTens", c.roundToTens);
        // The setting and tempo are re-set for every case, so cases do not depend on one another's
        // results.
        manager->setTempo(c.bpm);
        handler(press(ControlStep::tempo, c.step));
        EXPECT_EQ(current().bpm(), c.expected);
    }
}

TEST_F(MetronomeMiddlewareTest, WithoutASettingsStoreTheTenStepMovesByExactlyTen)
{
    // With the settings suite unavailable, the tens rule cannot be read, and a ten-step from 123
    // lands on 133 as it does with the setting off.
    platform::UserDefaults::resetForTesting();
    platform::UserDefaults::setSuiteAvailableForTesting(false);
    manager->setTempo(123.0f);
    handler(press(ControlStep::tempo, 10));
    EXPECT_EQ(current().bpm(), 133.0f);
    // Re-enabled at the end so later code in this process sees the settings store again. It runs
    // even if the EXPECT above fails.
    platform::UserDefaults::setSuiteAvailableForTesting(true);
}

TEST_F(MetronomeMiddlewareTest, TapTempoAveragesCloseTapsAndIgnoresOneBeatOfJitter)
{
    struct Case {
        std::int64_t tapped;
        float expected;
    };
    // From 100: a tap of 150 is taken as is, 110 moves halfway to 105, and 75 moves halfway to
    // 87.5, which lands on 88. A tap of 102 would move only one beat per minute to 101, so it is
    // ignored. Taps of 0, 600 or -40 change nothing.
    const Case cases[] = {{150, 150.0f}, {110, 105.0f}, {102, 100.0f}, {0, 100.0f},
                          {600, 100.0f}, {-40, 100.0f}, {75, 88.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tapped);
        manager->setTempo(100.0f);
        handler(press(ControlStep::tapTempo, c.tapped));
        EXPECT_EQ(current().bpm(), c.expected);
    }
}

TEST_F(MetronomeMiddlewareTest, ThreeSteadyTapsSetTheirTempoAndATempoSetOtherwiseStartsANewRun)
{
    // Starting from 99, taps of 120 move halfway to 109.5, which lands on 110, and then to 115.
    // The third steady tap sets 120 outright, and a fourth keeps it there.
    manager->setTempo(99.0f);
    std::vector<float> tempos;
    for (int tap = 0; tap < 4; ++tap) {
        handler(press(ControlStep::tapTempo, 120));
        tempos.push_back(current().bpm());
    }
    EXPECT_EQ(tempos, (std::vector<float>{110.0f, 115.0f, 120.0f, 120.0f}));

    // Stepped away, the next tap only moves toward the taps again.
    handler(press(ControlStep::tempo, -10));
    // A ten-step down from 120 lands on 110 under whatever the sandbox's default for the tens
    // setting is.
    ASSERT_EQ(current().bpm(), 110.0f);
    handler(press(ControlStep::tapTempo, 120));
    // The tap after a tempo step moves only halfway from 110 to 115, rather than jumping to the
    // steady 120, because the step started a new run.
    EXPECT_EQ(current().bpm(), 115.0f);

    // Taps that differ by more than one beat per minute are not steady.
    manager->setTempo(100.0f);
    for (const std::int64_t tapped : {120, 118, 120})
        handler(press(ControlStep::tapTempo, tapped));
    EXPECT_EQ(current().bpm(), 117.0f); // 110, 114, then halfway again
}

TEST_F(MetronomeMiddlewareTest, TypedTempoIsTakenAsItIsWhenPositiveAndFinite)
{
    struct Case {
        float typed;
        float expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    // 97.5 is kept unrounded and 1000 is kept even though it is above the step range. Zero,
    // negative values, NaN and both infinities leave the start tempo of 80.
    const Case cases[] = {{97.5f, 97.5f}, {1000.0f, 1000.0f}, {0.0f, 80.0f},     {-5.0f, 80.0f},
                          {nan, 80.0f},   {infinity, 80.0f},  {-infinity, 80.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        manager->setTempo(80.0f);
        handler(enter(UpDownValueType::changeTempo(c.typed)));
        EXPECT_EQ(current().bpm(), c.expected);
    }
}

// The entry takes any positive tempo; the scheduler must still get through a
// buffer at it instead of spinning.
TEST_F(MetronomeMiddlewareTest, AHugeTypedTempoStillSchedulesBufferByBuffer)
{
    // A single quarter layer four steps long, set to 100000 beats per minute through the
    // typed-entry path.
    Metronome metronome;
    metronome.subdivisions = {layer("Q", 1, 1, 4)};
    load(metronome);
    handler(enter(UpDownValueType::changeTempo(100000.0f)));
    ASSERT_EQ(current().bpm(), 100000.0f);
    // These three calls set up the manager for playback with export mode on.
    manager->setIsExporting(true);
    manager->setupMetronome();
    manager->setIsPlaying(true);
    // Eight calls of 512 samples cover 4096 samples. If any call failed to return, the test would
    // hang, and curMeasure passing 0 shows playback moved forward.
    for (double sampleTime = 0; sampleTime < 4096; sampleTime += 512)
        manager->scheduleClicks(512, sampleTime);
    EXPECT_GT(manager->metronomeState().curMeasure, 0);
}

// ---- Bar and count rules ----

TEST_F(MetronomeMiddlewareTest, BarCountsStepOnlyWithinTheirRanges)
{
    struct Case {
        const char* name;
        ControlStep control;
        std::int64_t start;
        std::int64_t step;
        std::int64_t expected;
    };
    const std::int64_t huge = std::numeric_limits<std::int64_t>::max();
    // Downbeat-every stops at 0, and repeat stops at 0. Ramp bars stop at 1 (2-1 gives 1, but 1-1
    // stays 1). Countoff refuses a step that would go negative (1-2 stays 1). The timer clamps at
    // 0: 10-60 gives 0, and so does the int64 minimum step. At the top the timer refuses: 3590+60
    // stays 3590, while 3540+60 reaches exactly 3600. Huge steps change nothing.
    const Case cases[] = {
        {"downbeat", ControlStep::downbeatEvery, 1, -1, 0},
        {"downbeat", ControlStep::downbeatEvery, 0, -1, 0},
        {"downbeat", ControlStep::downbeatEvery, 1, huge, 1},
        {"repeat", ControlStep::repeatBar, 2, 1, 3},
        {"repeat", ControlStep::repeatBar, 0, -1, 0},
        {"ramp bars", ControlStep::tempoAlterationBars, 2, -1, 1},
        {"ramp bars", ControlStep::tempoAlterationBars, 1, -1, 1},
        {"countoff", ControlStep::countoff, 0, 2, 2},
        {"countoff", ControlStep::countoff, 1, -2, 1},
        {"timer", ControlStep::metronomeTimer, 10, -60, 0},
        {"timer", ControlStep::metronomeTimer, 3590, 60, 3590},
        {"timer", ControlStep::metronomeTimer, 100, 60, 160},
        {"timer", ControlStep::metronomeTimer, 3540, 60, 3600},
        {"timer", ControlStep::metronomeTimer, 10, -huge - 1, 0},
        {"timer", ControlStep::metronomeTimer, 10, huge, 10},
    };
    // Returns a reference to the field the given control steps. Any control not listed falls
    // through to the timer field, so the table must use only these five controls.
    auto field = [](Metronome& metronome, ControlStep control) -> std::int64_t& {
        switch (control) {
        case ControlStep::downbeatEvery:
            return metronome.downbeatEvery;
        case ControlStep::repeatBar:
            return metronome.repeatForBars;
        case ControlStep::tempoAlterationBars:
            return metronome.tempoVariationBarsBetweenIncrements;
        case ControlStep::countoff:
            return metronome.countoffLength;
        default:
            return metronome.metronomeTimerInSeconds;
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.start) + " by " + std::to_string(c.step));
        Metronome metronome;
        // Only the field under test differs from a default Metronome.
        field(metronome, c.control) = c.start;
        load(metronome);
        handler(press(c.control, c.step));
        Metronome after = current();
        EXPECT_EQ(field(after, c.control), c.expected);
    }
}

TEST_F(MetronomeMiddlewareTest, AudibleAndSilentBarsFormACycleThatEndsOnAudibleBars)
{
    Metronome metronome;
    load(metronome);
    // Stepping audible bars on a metronome with no silent bars leaves the count at 1.
    handler(press(ControlStep::audibleBars, 1));
    EXPECT_EQ(current().totalAudibleBars(), 1) << "no cycle while there are no silent bars";

    // Adding two silent bars starts the cycle and turns independenceModeOn on. A later +2 on
    // audible bars then counts up from 1 to 3.
    handler(press(ControlStep::inaudibleBars, 2));
    EXPECT_EQ(current().totalInaudibleBars(), 2);
    EXPECT_TRUE(current().independenceModeOn);
    handler(press(ControlStep::audibleBars, 2));
    EXPECT_EQ(current().totalAudibleBars(), 3);
    // 3-3 would leave no audible bars, so the step is refused and the count stays at 3.
    handler(press(ControlStep::audibleBars, -3));
    EXPECT_EQ(current().totalAudibleBars(), 3) << "at least one audible bar";

    // The player sits in the silent stretch when the user removes it.
    manager->setOnAudibleBars(false);
    manager->setOnInaudibleBars(true);
    // Removing the last silent bars turns independence mode off and moves the playing position
    // back to audible bars. A further -1 at zero changes nothing.
    handler(press(ControlStep::inaudibleBars, -2));
    EXPECT_EQ(current().totalInaudibleBars(), 0);
    EXPECT_FALSE(current().independenceModeOn);
    EXPECT_TRUE(manager->metronomeState().onAudibleBars);
    EXPECT_FALSE(manager->metronomeState().onInaudibleBars);
    handler(press(ControlStep::inaudibleBars, -1));
    EXPECT_EQ(current().totalInaudibleBars(), 0);
}

TEST_F(MetronomeMiddlewareTest, RandomAudibleBarsStepTheChanceByFiveWithinZeroToHundred)
{
    struct Case {
        ControlStep control;
        std::int64_t chance;
        std::int64_t step;
        std::int64_t expected;
    };
    // With random audible bars on, each audible step moves the chance by 5 (50 to 55) and each
    // silent step moves it by 5 the other way (50 to 45, 95 to 100). The result stays within 0 to
    // 100. The int64 minimum step leaves 50, and the silent-bar count stays 0 throughout.
    const Case cases[] = {
        {ControlStep::audibleBars, 50, 1, 55},
        {ControlStep::audibleBars, 100, 1, 100},
        {ControlStep::audibleBars, 5, -1, 0},
        {ControlStep::audibleBars, 0, -1, 0},
        {ControlStep::inaudibleBars, 50, 1, 45},
        {ControlStep::inaudibleBars, 0, 1, 0},
        {ControlStep::inaudibleBars, 95, -1, 100},
        {ControlStep::inaudibleBars, 50, std::numeric_limits<std::int64_t>::min(), 50},
    };
    for (const Case& c : cases) {
        Metronome metronome;
        metronome.randomAudibleBars = true;
        metronome.audibleBarsProbability = c.chance;
        load(metronome);
        handler(press(c.control, c.step));
        EXPECT_EQ(current().audibleBarsProbability, c.expected) << c.chance << " by " << c.step;
        EXPECT_EQ(current().totalInaudibleBars(), 0);
    }
}

TEST_F(MetronomeMiddlewareTest, RampIncrementStepsToWholeNumbersAndNeedsAtLeastOneBar)
{
    struct Case {
        float increment;
        std::int64_t bars;
        std::int64_t step;
        float expected;
        std::int64_t expectedBars;
    };
    // Each step moves the increment to the next whole number in its direction: 2.5 goes up to 3 or
    // down to 2, and -2.5 goes up to -2. From 0 bars, a step also raises the bars between
    // increments to 1.
    const Case cases[] = {
        {2.5f, 4, 1, 3.0f, 4},
        {2.5f, 4, -1, 2.0f, 4},
        {-2.5f, 4, 1, -2.0f, 4},
        {0.0f, 0, 1, 1.0f, 1},
    };
    for (const Case& c : cases) {
        Metronome metronome;
        metronome.tempoVariationIncrement = c.increment;
        metronome.tempoVariationBarsBetweenIncrements = c.bars;
        load(metronome);
        handler(press(ControlStep::tempoAlteration, c.step));
        EXPECT_EQ(current().tempoVariationIncrement, c.expected) << c.increment << " by " << c.step;
        EXPECT_EQ(current().tempoVariationBarsBetweenIncrements, c.expectedBars);
    }
}

TEST_F(MetronomeMiddlewareTest, EnteredValuesAreStoredAsTypedButNeverAsNonFiniteNumbers)
{
    Metronome metronome;
    metronome.tempoVariationIncrement = 2.0f;
    load(metronome);
    // Every typed setter is applied in turn to one metronome, and the results are checked together
    // below.
    handler(enter(UpDownValueType::changeDownbeatEvery(3)));
    handler(enter(UpDownValueType::changeRepeatForBars(8)));
    handler(enter(UpDownValueType::changeCountoff(2)));
    handler(enter(UpDownValueType::changeMetronomeTimer(5000)));
    handler(enter(UpDownValueType::changeTempoAlterationBars(6)));
    handler(enter(UpDownValueType::changeRandomAudibleBarsEnabled(true)));
    handler(enter(UpDownValueType::changeRandomAudibleBarsChance(30)));
    handler(enter(UpDownValueType::changeAudibleBars(4)));
    // NaN and infinity are refused, so only the final -1.5 is stored.
    for (float unusable : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
        handler(enter(UpDownValueType::changeTempoAlteration(unusable)));
    handler(enter(UpDownValueType::changeTempoAlteration(-1.5f)));

    const Metronome after = current();
    EXPECT_EQ(after.downbeatEvery, 3);
    EXPECT_EQ(after.repeatForBars, 8);
    EXPECT_EQ(after.countoffLength, 2);
    EXPECT_EQ(after.metronomeTimerInSeconds, 5000) << "typed values have no range";
    EXPECT_EQ(after.tempoVariationBarsBetweenIncrements, 6);
    EXPECT_TRUE(after.randomAudibleBars);
    EXPECT_EQ(after.audibleBarsProbability, 30);
    EXPECT_EQ(after.totalAudibleBars(), 1) << "no audible count without silent bars";
    EXPECT_EQ(after.tempoVariationIncrement, -1.5f);

    // A typed silent-bar count is stored, and it also moves the playing position off silent bars,
    // just as the stepped removal did.
    manager->setOnInaudibleBars(true);
    handler(enter(UpDownValueType::changeInaudibleBars(3)));
    EXPECT_EQ(current().totalInaudibleBars(), 3);
    EXPECT_FALSE(manager->metronomeState().onInaudibleBars);
    // Once silent bars exist, a typed audible count of 4 is taken, where the same entry earlier
    // left 1.
    handler(enter(UpDownValueType::changeAudibleBars(4)));
    EXPECT_EQ(current().totalAudibleBars(), 4);
}

// ---- Time signature ----

class TimeSignatureTest : public MetronomeMiddlewareTest {
protected:
    // 4/4 with a quarter (one bar long), an eighth (one bar) and a sixteenth
    // (one beat) layer.
    void loadFourFour()
    {
        Metronome metronome;
        metronome.subdivisions = {layer("Q", 1, 1, 4), layer("E", 2, 1, 8), layer("S", 4, 1, 4)};
        load(metronome);
    }
    // Sequence lengths in stored order, for example {4, 8, 4} after loadFourFour.
    std::vector<std::int64_t> lengths() const
    {
        std::vector<std::int64_t> result;
        for (const Subdivision& subdivision : current().subdivisions)
            result.push_back(subdivision.sequenceLengthInSubdivisions);
        return result;
    }
};

TEST_F(TimeSignatureTest, StepStretchesSequencesThatSpannedExactlyOneBar)
{
    // In 4/4 → 5/4, Q and E spanned exactly one bar, so they grow to 5 and 10. S spanned one beat
    // and stays 4.
    loadFourFour();
    handler(press(ControlStep::timeSignature, 1));
    EXPECT_EQ(current().timeSignatureNumerators(), (std::vector<std::int64_t>{5}));
    EXPECT_EQ(current().timeSignatureDenominators(), (std::vector<std::int64_t>{4}));
    EXPECT_EQ(lengths(), (std::vector<std::int64_t>{5, 10, 4}));
}

TEST_F(TimeSignatureTest, StepStaysWithinOneToHundredNinetyNine)
{
    using Ints = std::vector<std::int64_t>;
    struct Case {
        Ints numerators;
        std::int64_t step;
        Ints expected;
    };
    // A compound bar holds no more beats than a simple one.
    const Case cases[] = {{{199}, 1, {199}},         {{1}, -1, {1}},
                          {{198}, 1, {199}},         {{4}, std::numeric_limits<std::int64_t>::max(), {4}},
                          {{150, 49}, 1, {150, 49}}, {{150, 49}, -1, {149, 49}}};
    // 199+1 and 1-1 are refused, while 198+1 is taken. For {150, 49}, +1 would total 200, so it is
    // refused, and -1 gives 149.
    for (const Case& c : cases) {
        Metronome metronome;
        metronome.setTimeSignatureNumerators(c.numerators);
        // Every segment gets a denominator of 4, matched to the numerator count.
        metronome.setTimeSignatureDenominators(Ints(c.numerators.size(), 4));
        load(metronome);
        handler(press(ControlStep::timeSignature, c.step));
        EXPECT_EQ(current().timeSignatureNumerators(), c.expected);
    }
}

TEST_F(TimeSignatureTest, StepOfACompoundSignatureChangesItsFirstSegment)
{
    Metronome metronome;
    metronome.setTimeSignatureNumerators({3, 2});
    metronome.setTimeSignatureDenominators({8, 8});
    load(metronome);
    // Only the first segment moves, from 3 to 4, and {4, 2}/8 resolves to 3.0.
    handler(press(ControlStep::timeSignature, 1));
    EXPECT_EQ(current().timeSignatureNumerators(), (std::vector<std::int64_t>{4, 2}));
    EXPECT_EQ(current().timeSignatureDenominators(), (std::vector<std::int64_t>{8, 8}));
    EXPECT_EQ(current().timeSignatureResolvedWithDenominators(), 3.0f);
}

TEST_F(TimeSignatureTest, EnteringAnEighthMeterFirstAddsAnEveryBeatClick)
{
    // With the setting on, entering 6/8 on a metronome that has no subdivisions first raises an
    // addSubdivision follow-up.
    setting("insertEveryBeatOnTimeSignatureChange", true);
    Metronome metronome;
    load(metronome);
    handler(enter(UpDownValueType::changeTimeSignature({6}, {8})));

    ASSERT_EQ(dispatched.size(), 1u);
    // rfind from position 0 returns 0 only when the description starts with "addSubdivision(".
    EXPECT_EQ(dispatched[0].rfind("addSubdivision(", 0), 0u) << dispatched[0];
    // The follow-up is passed on before the entered value, because dispatch re-enters the handler
    // while the entry is still being handled.
    EXPECT_EQ(passedOn, (std::vector<Kind>{Kind::addSubdivision, Kind::upDownValueEntered}));
    ASSERT_EQ(current().subdivisions.size(), 1u);
    const Subdivision added = current().subdivisions[0];
    EXPECT_TRUE(added.isEveryBeat);
    EXPECT_EQ(added.sampleName, (std::vector<std::string>{"Clave"}));
    // Four clicks of the old bar, then stretched to the new bar of three beats.
    EXPECT_EQ(added.sequenceLengthInSubdivisions, 3);
    EXPECT_EQ(current().timeSignatureResolvedWithDenominators(), 3.0f);
}

TEST_F(TimeSignatureTest, NoEveryBeatClickWhenTheMeterAlreadyHadOneOrTheSettingIsOff)
{
    struct Case {
        const char* name;
        bool setting;
        std::vector<std::int64_t> denominators;
        bool hasEveryBeat;
        std::vector<std::int64_t> entered;
    };
    // No click is added when the setting is off, when the old meter was already in eighths, when
    // an every-beat subdivision already exists, or when quarters are entered. In every case the 6
    // numerator is still applied.
    const Case cases[] = {
        {"setting off", false, {4}, false, {8}},
        {"eighths already", true, {8}, false, {8}},
        {"every beat exists", true, {4}, true, {8}},
        {"quarters entered", true, {4}, false, {4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared per case, because dispatched accumulates across the whole test.
        dispatched.clear();
        setting("insertEveryBeatOnTimeSignatureChange", c.setting);
        Metronome metronome;
        metronome.setTimeSignatureDenominators(c.denominators);
        if (c.hasEveryBeat)
            metronome.subdivisions.push_back(Subdivision::everyBeat());
        load(metronome);
        handler(enter(UpDownValueType::changeTimeSignature({6}, c.entered)));
        EXPECT_TRUE(dispatched.empty());
        EXPECT_EQ(current().timeSignatureNumerators(), (std::vector<std::int64_t>{6}));
    }
}

TEST_F(TimeSignatureTest, EnteredSignaturesOutsideOneToHundredNinetyNineAreRefused)
{
    // Refused entries are: numerators of 0, 200 or -3; denominators of 0 or 256; empty lists;
    // numerator and denominator lists of different lengths; {100, 100}, which totals 200; and 200
    // segments of one, which also total 200.
    const std::vector<std::pair<std::vector<std::int64_t>, std::vector<std::int64_t>>> refused = {
        {{0}, {4}},
        {{200}, {4}},
        {{4}, {0}},
        {{4}, {256}},
        {{-3}, {4}},
        {{}, {}},
        {{3, 2}, {8}},
        // More beats in all than the largest bar.
        {{100, 100}, {4, 4}},
        {std::vector<std::int64_t>(200, 1), std::vector<std::int64_t>(200, 4)},
    };
    for (const auto& [numerators, denominators] : refused) {
        // Reloaded before every entry, so each refusal is checked against a fresh 4/4 with lengths
        // {4, 8, 4}.
        loadFourFour();
        handler(enter(UpDownValueType::changeTimeSignature(numerators, denominators)));
        EXPECT_EQ(current().timeSignatureNumerators(), (std::vector<std::int64_t>{4}));
        EXPECT_EQ(current().timeSignatureDenominators(), (std::vector<std::int64_t>{4}));
        EXPECT_EQ(lengths(), (std::vector<std::int64_t>{4, 8, 4}));
    }
    // A matched {3, 2}/{8, 8} totalling 5 is taken, which shows the refusals above come from their
    // values and not from the compound form.
    handler(enter(UpDownValueType::changeTimeSignature({3, 2}, {8, 8})));
    EXPECT_EQ(current().timeSignatureNumerators(), (std::vector<std::int64_t>{3, 2}));
}

TEST_F(TimeSignatureTest, NumberKeysSetASimpleMeter)
{
    struct Case {
        std::vector<std::int64_t> numerators;
        std::vector<std::int64_t> denominators;
        std::string key;
        std::vector<std::int64_t> expected;
    };
    // Keys "1" to "9" set that many beats over the existing denominator. "0", "a", "10" and ""
    // change nothing, and a compound signature ignores the keys.
    const Case cases[] = {
        {{4}, {4}, "7", {7}}, {{4}, {4}, "1", {1}},  {{4}, {4}, "9", {9}}, {{4}, {4}, "0", {4}},
        {{4}, {4}, "a", {4}}, {{4}, {4}, "10", {4}}, {{4}, {4}, "", {4}},  {{3, 2}, {8, 8}, "3", {3, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("key '" + c.key + "'");
        Metronome metronome;
        metronome.setTimeSignatureNumerators(c.numerators);
        metronome.setTimeSignatureDenominators(c.denominators);
        load(metronome);
        handler(TactivoActions::keyCommandPressed(c.key));
        EXPECT_EQ(current().timeSignatureNumerators(), c.expected);
        EXPECT_EQ(current().timeSignatureDenominators(), c.denominators);
    }
}

// ---- Subdivision controls ----

TEST_F(MetronomeMiddlewareTest, VolumeAndMinimumPullEachOtherOnlyWithVariationOn)
{
    struct Case {
        const char* name;
        bool variation;
        float volume;
        float minimum;
        // A ControlType factory taking the subdivision ID, so one table can drive both the volume
        // and the minVolume sliders.
        ControlType (*control)(std::string);
        float value;
        float expectedVolume;
        float expectedMinimum;
    };
    // With variation on, a volume of 0.4 below the minimum of 0.6 pulls the minimum down to 0.4 ×
    // 0.8 = 0.32, and a minimum of 0.7 above the volume of 0.5 raises the volume to 0.7. With
    // variation off, or with no crossing, the other value is left alone.
    const Case cases[] = {
        {"volume below minimum", true, 0.5f, 0.6f, &ControlType::volume, 0.4f, 0.4f, 0.4f * 0.8f},
        {"volume without variation", false, 0.5f, 0.6f, &ControlType::volume, 0.4f, 0.4f, 0.6f},
        {"volume above minimum", true, 0.5f, 0.3f, &ControlType::volume, 0.4f, 0.4f, 0.3f},
        {"minimum above volume", true, 0.5f, 0.2f, &ControlType::minVolume, 0.7f, 0.7f, 0.7f},
        {"minimum without variation", false, 0.5f, 0.2f, &ControlType::minVolume, 0.7f, 0.5f, 0.7f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Subdivision a = layer("A", 1, 1);
        a.volumeVariation = c.variation;
        a.volumeLevel = c.volume;
        a.minVolumeLevel = c.minimum;
        loadLayer(a);
        handler(TactivoActions::sliderChanged(c.control("A"), c.value));
        EXPECT_EQ(subdivision("A").volumeLevel, c.expectedVolume);
        EXPECT_EQ(subdivision("A").minVolumeLevel, c.expectedMinimum);
    }
}

TEST_F(MetronomeMiddlewareTest, SwitchesSetTheirFlagsWithTheirSideRules)
{
    Subdivision a = layer("A", 1, 1);
    // Volume 0.3 sits under minimum 0.5, and probability starts at 0, to trigger the side rules of
    // the switches below.
    a.volumeLevel = 0.3f;
    a.minVolumeLevel = 0.5f;
    a.probability = 0;
    loadLayer(a);

    // Turning variation on while the minimum exceeds the volume resets the minimum to 0.1.
    handler(TactivoActions::switchChanged(ControlType::volumeVariation("A"), true));
    EXPECT_TRUE(subdivision("A").volumeVariation);
    EXPECT_EQ(subdivision("A").minVolumeLevel, 0.1f);
    // Turning the sequencer on with probability 0 sets it to 100. Turning it off later keeps the 0
    // set by the slider in between.
    handler(TactivoActions::switchChanged(ControlType::sequencer("A"), true));
    EXPECT_TRUE(subdivision("A").isSequenced);
    EXPECT_EQ(subdivision("A").probability, 100);
    handler(TactivoActions::sliderChanged(ControlType::probability("A"), 0.0f));
    handler(TactivoActions::switchChanged(ControlType::sequencer("A"), false));
    EXPECT_EQ(subdivision("A").probability, 0) << "turning it off leaves the probability";
    handler(TactivoActions::switchChanged(ControlType::muted("A"), true));
    handler(TactivoActions::switchChanged(ControlType::swings("A"), true));
    handler(TactivoActions::switchChanged(ControlType::midiVolumeToVelocity("A"), false));
    EXPECT_TRUE(subdivision("A").isMuted);
    EXPECT_TRUE(subdivision("A").swings);
    EXPECT_FALSE(subdivision("A").midiProperties.velocityControlledByVolume);
}

TEST_F(MetronomeMiddlewareTest, ProbabilityAndVariationChanceAreHundredfoldInSinglePrecision)
{
    struct Case {
        float value;
        std::int64_t expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The slider's value times 100 is truncated, so 0.999 gives 99, not 100. 0.07 gives 7 in
    // single precision. NaN, infinity and 1e30 leave the earlier 42.
    const Case cases[] = {{0.999f, 99},
                          {0.5f, 50},
                          {1.0f, 100},
                          {0.07f, 7},
                          {0.0f, 0},
                          {nan, 42},
                          {std::numeric_limits<float>::infinity(), 42},
                          {1e30f, 42}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Subdivision a = layer("A", 1, 1);
        a.probability = 42;
        a.volumeVariationChance = 42;
        loadLayer(a);
        handler(TactivoActions::sliderChanged(ControlType::probability("A"), c.value));
        handler(TactivoActions::sliderChanged(ControlType::volumeVariation("A"), c.value));
        EXPECT_EQ(subdivision("A").probability, c.expected);
        EXPECT_EQ(subdivision("A").volumeVariationChance, c.expected);
    }
}

TEST_F(MetronomeMiddlewareTest, SliderAndKnobSwapVolumeAndProbabilityWithTheSliderSetting)
{
    struct Case {
        // Each case first resets defaults and sets whether the settings suite is available.
        std::optional<bool> slidersDoVolume; // absent: no settings store
        ControlType (*control)(std::string);
        bool setsVolume;
    };
    // With slidersDoVolume true, the slider sets volume and the knob sets probability. When the
    // setting is false, or there is no settings store, the roles swap. The untouched value keeps
    // the layer's 1.0 volume or 100 probability, and 0.25 becomes probability 25.
    const Case cases[] = {
        {true, &ControlType::subdivisionSlider, true},          {false, &ControlType::subdivisionSlider, false},
        {std::nullopt, &ControlType::subdivisionSlider, false}, {true, &ControlType::subdivisionKnob, false},
        {false, &ControlType::subdivisionKnob, true},           {std::nullopt, &ControlType::subdivisionKnob, true},
    };
    for (const Case& c : cases) {
        platform::UserDefaults::resetForTesting();
        platform::UserDefaults::setSuiteAvailableForTesting(c.slidersDoVolume.has_value());
        if (c.slidersDoVolume)
            setting("slidersDoVolume", *c.slidersDoVolume);
        loadLayer(layer("A", 1, 1));
        handler(TactivoActions::sliderChanged(c.control("A"), 0.25f));
        EXPECT_EQ(subdivision("A").volumeLevel, c.setsVolume ? 0.25f : 1.0f);
        EXPECT_EQ(subdivision("A").probability, c.setsVolume ? 100 : 25);
    }
    platform::UserDefaults::setSuiteAvailableForTesting(true);
}

TEST_F(MetronomeMiddlewareTest, SwingMatchingCopiesTheSourcesAmountToItsRatioOrToAll)
{
    Metronome metronome;
    // A and B share the 2/1 ratio and C is 3/1. Only A has a swing amount set, and only C has
    // swing turned on.
    metronome.subdivisions = {layer("A", 2, 1), layer("B", 2, 1), layer("C", 3, 1)};
    metronome.subdivisions[0].swingPercentage = 0.7f;
    metronome.subdivisions[2].swings = true;
    load(metronome);
    // Matching copies the source's 0.7 and ignores the slider value of 0.1. Without "all", only B,
    // which shares A's ratio, takes it, and C keeps 0.5.
    handler(TactivoActions::sliderChanged(ControlType::matchSwing("A", false), 0.1f));
    EXPECT_EQ(subdivision("A").swingPercentage, 0.7f);
    EXPECT_EQ(subdivision("B").swingPercentage, 0.7f);
    EXPECT_EQ(subdivision("C").swingPercentage, 0.5f);
    // With "all", C also gets 0.7. C keeps its swing on and B's stays off, so matching copies only
    // the amount.
    handler(TactivoActions::sliderChanged(ControlType::matchSwing("A", true), 0.1f));
    EXPECT_EQ(subdivision("C").swingPercentage, 0.7f);
    EXPECT_TRUE(subdivision("C").swings);
    EXPECT_FALSE(subdivision("B").swings);
}

TEST_F(MetronomeMiddlewareTest, SegmentsSetRepeatTypeAndMIDIOutput)
{
    Subdivision a = layer("A", 1, 1);
    a.midiProperties.programNumber = 0;
    a.midiProperties.midiChannel = 3;
    loadLayer(a);
    struct Case {
        std::int64_t value;
        MetronomePresetType expected;
    };
    // Segments 0, 1 and 2 map to noRepeat, cutoff and loop. After noRepeat, both 5 and -1 give
    // loop, so any other index maps to loop.
    for (const Case& c : {Case{0, MetronomePresetType::noRepeat}, Case{1, MetronomePresetType::cutoff},
                          Case{2, MetronomePresetType::loop}, Case{0, MetronomePresetType::noRepeat},
                          Case{5, MetronomePresetType::loop}, Case{-1, MetronomePresetType::loop}}) {
        handler(TactivoActions::segmentedChanged(ControlType::sequenceRepeatType("A"), c.value));
        EXPECT_EQ(subdivision("A").sequenceRepeatType, c.expected) << c.value;
    }

    // Turning MIDI off requests no load, while turning it on requests a load with the current
    // program 0 and channel 3.
    handler(TactivoActions::segmentedChanged(ControlType::useMIDI("A"), 0));
    EXPECT_FALSE(subdivision("A").midiProperties.useMIDI);
    EXPECT_TRUE(midiLoads.empty()) << "nothing to send with MIDI off";
    handler(TactivoActions::segmentedChanged(ControlType::useMIDI("A"), 1));
    EXPECT_TRUE(subdivision("A").midiProperties.useMIDI);

    // An outside synthesizer gets no program change instead of program 0.
    handler(TactivoActions::segmentedChanged(ControlType::midiInternalSynth("A"), 1));
    EXPECT_FALSE(subdivision("A").midiProperties.useInternalSynth);
    EXPECT_EQ(subdivision("A").midiProperties.programNumber, -1);
    EXPECT_EQ(midiLoads, (std::vector<std::string>{"A program 0 channel 3", "A program -1 channel 3"}));
    EXPECT_TRUE(dispatched.empty()) << "the program shows no warning";

    Subdivision b = layer("A", 1, 1);
    b.midiProperties.programNumber = 12;
    loadLayer(b);
    // A program already set (12) is kept when switching to the outside synthesizer. Only program 0
    // becomes -1.
    handler(TactivoActions::segmentedChanged(ControlType::midiInternalSynth("A"), 1));
    EXPECT_EQ(subdivision("A").midiProperties.programNumber, 12);
}

TEST_F(MetronomeMiddlewareTest, ThePlugInWarnsThatItHasNoInternalSynthesizer)
{
    // Marks the manager as the plug-in instance, which makes choosing the internal synthesizer
    // raise an alert.
    manager->instanceType = SubdivisionManager::SubdivisionManagerInstanceType::audioUnitExtension;
    loadLayer(layer("A", 1, 1));
    // Segment 0 still sets the internal-synth flag, and a route action showing the warning is
    // dispatched.
    handler(TactivoActions::segmentedChanged(ControlType::midiInternalSynth("A"), 0));
    EXPECT_TRUE(subdivision("A").midiProperties.useInternalSynth);
    EXPECT_EQ(dispatched,
              (std::vector<std::string>{
                  TactivoActions::route(RouteTypes::showAlert("Warning",
                                                              "Internal MIDI synth does not work in AUV3 version.  "
                                                              "MIDI commands will be routed to the external synth."))
                      .description()}));
}

TEST_F(MetronomeMiddlewareTest, PickersTakeTheirChoicesOnlyWhenTheyHoldTheRightKind)
{
    using Values = std::vector<std::vector<PickerValue>>;
    loadLayer(layer("A", 1, 1));

    // Duration takes one index per column: {1, 1} picks 3 from the first column and 4 from the
    // second.
    handler(TactivoActions::radioChanged(ControlType::duration("A"),
                                         Values{{std::int64_t{2}, std::int64_t{3}}, {std::int64_t{1}, std::int64_t{4}}},
                                         {1, 1}));
    EXPECT_EQ(subdivision("A").numerator, 3);
    EXPECT_EQ(subdivision("A").denominator, 4);
    // Each of these three is refused: a string where an integer is expected, an index past its
    // column, and a missing second column. The numerator stays 3.
    handler(TactivoActions::radioChanged(ControlType::duration("A"), Values{{std::string("3")}, {std::int64_t{2}}},
                                         {0, 0}));
    handler(
        TactivoActions::radioChanged(ControlType::duration("A"), Values{{std::int64_t{5}}, {std::int64_t{2}}}, {0, 1}));
    handler(TactivoActions::radioChanged(ControlType::duration("A"), Values{{std::int64_t{5}}}, {0}));
    EXPECT_EQ(subdivision("A").numerator, 3) << "wrong kind, index outside the column, or a column missing";

    handler(TactivoActions::radioChanged(ControlType::offsetIncrement("A"), Values{{std::int64_t{2}}}, {0}));
    handler(TactivoActions::radioChanged(ControlType::offsetFraction("A"), Values{{std::int64_t{1}}, {std::int64_t{3}}},
                                         {0, 0}));
    handler(TactivoActions::radioChanged(ControlType::sequenceLength("A"), Values{{std::int64_t{6}}}, {0}));
    EXPECT_EQ(subdivision("A").offsetIncrement, 2);
    EXPECT_EQ(subdivision("A").offsetNumerator, 1);
    EXPECT_EQ(subdivision("A").offsetDenominator, 3);
    EXPECT_EQ(subdivision("A").sequenceLengthInSubdivisions, 6);

    // The sound picker uses its single index to pick a whole column and takes every string in it
    // as the sample list.
    handler(TactivoActions::radioChanged(
        ControlType::sound("A"), Values{{std::string("Clave")}, {std::string("Cowbell"), std::string("Clap")}}, {1}));
    EXPECT_EQ(subdivision("A").sampleName, (std::vector<std::string>{"Cowbell", "Clap"}));
    // A column holding an integer, or an index of 4 past the columns, leaves the samples as they
    // were.
    handler(
        TactivoActions::radioChanged(ControlType::sound("A"), Values{{std::string("Clave")}, {std::int64_t{1}}}, {0}));
    handler(TactivoActions::radioChanged(ControlType::sound("A"), Values{{std::string("Clave")}}, {4}));
    EXPECT_EQ(subdivision("A").sampleName, (std::vector<std::string>{"Cowbell", "Clap"}));
}

TEST_F(MetronomeMiddlewareTest, MIDIPickersDispatchTheirChangesWithoutLookingUpTheSubdivision)
{
    using Values = std::vector<std::vector<PickerValue>>;
    loadLayer(layer("A", 1, 1));
    // The channel and patch pickers dispatch changeMIDIChannel and changeMIDIPatch even for an
    // unknown ID. A string patch value dispatches nothing.
    handler(TactivoActions::radioChanged(ControlType::midiChannel("A"), Values{{std::int64_t{9}}}, {0}));
    handler(TactivoActions::radioChanged(ControlType::midiPatch("missing"), Values{{std::int64_t{40}}}, {0}));
    handler(TactivoActions::radioChanged(ControlType::midiPatch("A"), Values{{std::string("40")}}, {0}));
    EXPECT_EQ(dispatched, (std::vector<std::string>{TactivoActions::changeMIDIChannel("A", 9).description(),
                                                    TactivoActions::changeMIDIPatch("missing", 40).description()}));
    // The dispatched channel change re-enters the handler, so A ends up storing channel 9.
    EXPECT_EQ(subdivision("A").midiProperties.midiChannel, 9);
}

TEST_F(MetronomeMiddlewareTest, ReorderingInsertsInFrontOfTheTargetPosition)
{
    struct Case {
        const char* id;
        std::int64_t moveBy;
        std::vector<std::string> expected;
    };
    // The target is the index plus moveBy, and the subdivision is inserted in front of whatever
    // sits there in the original order; a target equal to the count means the end. X (index 0) by
    // 2 goes in front of Z, and Z (index 2) by -2 goes to the front. Targets below 0 or beyond the
    // count (X by -1, Y by 4, the int64 maximum) change nothing, as does an unknown ID.
    const Case cases[] = {
        {"X", 1, {"X", "Y", "Z"}},  {"X", 2, {"Y", "X", "Z"}},
        {"X", 3, {"Y", "Z", "X"}},  {"Z", -1, {"X", "Z", "Y"}},
        {"Z", 1, {"X", "Y", "Z"}},  {"X", -1, {"X", "Y", "Z"}},
        {"Z", -2, {"Z", "X", "Y"}}, {"Y", 4, {"X", "Y", "Z"}},
        {"W", 1, {"X", "Y", "Z"}},  {"X", std::numeric_limits<std::int64_t>::max(), {"X", "Y", "Z"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " by " + std::to_string(c.moveBy));
        Metronome metronome;
        metronome.subdivisions = {layer("X", 1, 1), layer("Y", 2, 1), layer("Z", 3, 1)};
        load(metronome);
        handler(TactivoActions::buttonPressed(ControlType::reorderSubdivision(c.id, c.moveBy)));
        EXPECT_EQ(order(current()), c.expected);
    }
}

TEST_F(MetronomeMiddlewareTest, ColourAndRemovalButtons)
{
    Metronome metronome;
    // Two subdivisions share the ID "X", so the removal below takes out both.
    metronome.subdivisions = {layer("X", 1, 1), layer("Y", 2, 1), layer("X", 3, 1)};
    load(metronome);
    // A colour button sets the value given, and a button with no colour clears it.
    handler(TactivoActions::buttonPressed(ControlType::subdivisionColor("Y", 0x1A4998)));
    EXPECT_EQ(subdivision("Y").color, 0x1A4998);
    handler(TactivoActions::buttonPressed(ControlType::subdivisionColor("Y", std::nullopt)));
    EXPECT_FALSE(subdivision("Y").color.has_value());
    handler(TactivoActions::buttonPressed(ControlType::removeButton("X")));
    EXPECT_EQ(order(current()), (std::vector<std::string>{"Y"}));
}

// ---- Step and MIDI step data ----

TEST_F(MetronomeMiddlewareTest, ShiftingStepsWrapsRoundTheSequenceLength)
{
    struct Case {
        std::int64_t length;
        std::map<std::int64_t, bool> steps;
        std::int64_t shiftBy;
        std::map<std::int64_t, bool> expected;
    };
    // Positions move by shiftBy and wrap modulo the length: with length 4, 3+1 gives 0, and 3+3
    // gives 2, while a position of 5 shifted by 0 becomes 1. For length 3, the int64 maximum is 1
    // modulo 3, and adding 1 gives 2 without overflowing.
    const Case cases[] = {
        {4, {{0, true}, {3, true}}, 1, {{1, true}, {0, true}}},
        {4, {{0, true}, {3, true}}, 3, {{3, true}, {2, true}}},
        {4, {{5, true}}, 0, {{1, true}}},
        {4, {{1, false}, {2, true}}, 2, {{3, false}, {0, true}}},
        // The remainder takes the dividend's sign.
        {4, {{0, true}}, -1, {{-1, true}}},
        // No length, no remainder: the steps stay.
        {0, {{0, true}, {2, false}}, 1, {{0, true}, {2, false}}},
        {3, {{std::numeric_limits<std::int64_t>::max(), true}}, 1, {{2, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("length " + std::to_string(c.length) + " by " + std::to_string(c.shiftBy));
        Subdivision a = layer("A", 1, 1, c.length);
        a.sequencerData = c.steps;
        // Note 60 marks an on step and note 61 an off step, so after the shift each note's number
        // shows which step it travelled with.
        for (const auto& [position, on] : c.steps)
            a.midiProperties.midiNotes[position] = {MIDINote(on ? 60 : 61, 0, 100, 1)};
        loadLayer(a);
        // The step shift and the MIDI shift are separate actions, and both are applied with the
        // same amount.
        handler(TactivoActions::shiftSequencerData("A", c.shiftBy));
        handler(TactivoActions::shiftMIDIData("A", c.shiftBy));
        EXPECT_EQ(subdivision("A").sequencerData, c.expected);
        std::map<std::int64_t, bool> notesMoved;
        for (const auto& [position, notes] : subdivision("A").midiProperties.midiNotes)
            notesMoved[position] = notes.at(0).noteNumber() == 60;
        EXPECT_EQ(notesMoved, c.expected) << "MIDI notes move with their steps";
    }
}

TEST_F(MetronomeMiddlewareTest, StepAndNoteEditsAddOrReplaceOnePosition)
{
    loadLayer(layer("A", 1, 1, 4));
    platform::ConsoleCapture console;
    // Position 9, beyond the length of 4, is still stored, and the second edit at position 2
    // replaces the first.
    handler(TactivoActions::changeSequencerData("A", 2, true));
    handler(TactivoActions::changeSequencerData("A", 9, false));
    handler(TactivoActions::changeSequencerData("A", 2, false));
    EXPECT_EQ(subdivision("A").sequencerData, (std::map<std::int64_t, bool>{{2, false}, {9, false}}));

    const std::vector<MIDINote> chord{MIDINote(60, 1, 100, 1), MIDINote(64, 1, 90, 2)};
    // An empty note list is stored as an empty entry at position 3 rather than removing the
    // position.
    handler(TactivoActions::changeMIDIData("A", 1, chord));
    handler(TactivoActions::changeMIDIData("A", 3, {}));
    const auto notes = subdivision("A").midiProperties.midiNotes;
    EXPECT_EQ(notes.at(1), chord);
    ASSERT_TRUE(notes.contains(3));
    EXPECT_TRUE(notes.at(3).empty());
    // ConsoleCapture collects what is printed during its lifetime; the first line logs the chord
    // written at position 1.
    EXPECT_EQ(console.lines().at(0), "Updated subdivision midi properties at position to: " + describe(chord));
}

TEST_F(MetronomeMiddlewareTest, MIDIChannelAndProgramOutsideTheirRangesKeepTheOldValue)
{
    Subdivision a = layer("A", 1, 1);
    a.midiProperties.midiChannel = 2;
    a.midiProperties.programNumber = 5;
    loadLayer(a);
    // Channels of -1, 256 and 1000 and programs of -2 and 256 are refused, and none of them
    // triggers a MIDI load.
    for (std::int64_t channel : {-1, 256, 1000})
        handler(TactivoActions::changeMIDIChannel("A", channel));
    for (std::int64_t patch : {-2, 256})
        handler(TactivoActions::changeMIDIPatch("A", patch));
    EXPECT_EQ(subdivision("A").midiProperties.midiChannel, 2);
    EXPECT_EQ(subdivision("A").midiProperties.programNumber, 5);
    EXPECT_TRUE(midiLoads.empty());

    // Channel 255 and programs -1 and 255 are accepted, and each accepted change requests its own
    // load.
    handler(TactivoActions::changeMIDIChannel("A", 255));
    handler(TactivoActions::changeMIDIPatch("A", -1));
    handler(TactivoActions::changeMIDIPatch("A", 255));
    EXPECT_EQ(midiLoads, (std::vector<std::string>{"A program 5 channel 255", "A program -1 channel 255",
                                                   "A program 255 channel 255"}));
}

TEST_F(MetronomeMiddlewareTest, WithoutAMIDIBridgeAChannelChangeIsOnlyStored)
{
    // Built without a load callback, so changes are stored with nothing recording loads.
    auto plain = std::make_shared<MetronomeMiddleware>(manager);
    // Its dispatch and next both drop their actions; only the stored edit is checked.
    DispatchFunction plainHandler =
        plain->middleware([](const TactivoActions&) {}, [this] { return state; })([](const TactivoActions&) {});
    loadLayer(layer("A", 1, 1));
    plainHandler(TactivoActions::changeMIDIChannel("A", 7));
    plainHandler(TactivoActions::segmentedChanged(ControlType::useMIDI("A"), 1));
    EXPECT_EQ(subdivision("A").midiProperties.midiChannel, 7);
    EXPECT_TRUE(subdivision("A").midiProperties.useMIDI);
}

// ---- Whole metronome and the flow of an action ----

TEST_F(MetronomeMiddlewareTest, SetMetronomeMakesItCurrentWithLegacySequencesConverted)
{
    // A default metronome with its name and tempo changed is taken whole.
    Metronome metronome = Metronome::defaultMetronome();
    metronome.metronomeName = "Groove";
    metronome.setTempo(133.0f);
    handler(TactivoActions::setMetronome(metronome));
    EXPECT_EQ(current().metronomeName, "Groove");
    EXPECT_EQ(current().bpm(), 133.0f);
    EXPECT_EQ(current().subdivisions.size(), metronome.subdivisions.size());

    Metronome legacy;
    // A cutoff sequence of length 3 on a 2/1 layer is stored as loop once it is set.
    Subdivision cut = layer("A", 2, 1, 3);
    cut.sequenceRepeatType = MetronomePresetType::cutoff;
    legacy.subdivisions = {cut};
    handler(TactivoActions::setMetronome(legacy));
    EXPECT_EQ(subdivision("A").sequenceRepeatType, MetronomePresetType::loop);
}

TEST_F(MetronomeMiddlewareTest, SetMetronomeRefusesNumbersTheKeyedFormCannotHold)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    // Each copy carries one non-finite number: a NaN or infinite tempo, a NaN ramp increment, a
    // -infinity volume, or a NaN swing amount.
    std::vector<Metronome> refused(5, Metronome::defaultMetronome());
    refused[0].setTempo(nan);
    refused[1].setTempo(infinity);
    refused[2].tempoVariationIncrement = nan;
    refused[3].subdivisions.at(0).volumeLevel = -infinity;
    refused[4].subdivisions.at(0).swingPercentage = nan;
    loadLayer(layer("A", 1, 1));
    const Metronome before = current();
    for (const Metronome& metronome : refused) {
        handler(TactivoActions::setMetronome(metronome));
        EXPECT_EQ(current(), before);
    }
    // Each refused metronome is still passed on, once per action.
    EXPECT_EQ(passedOn.size(), refused.size());
}

TEST_F(MetronomeMiddlewareTest, AddedSubdivisionGetsItsLengthFromTheMeterWhenItHasNone)
{
    Metronome metronome;
    // The meter has three beats, so a 2/1 layer with no length gets 3 × 2 = 6 steps. K's own 5 is
    // kept, and the downbeat layer gets 1.
    metronome.setTimeSignatureNumerators({3});
    load(metronome);
    Subdivision downbeat = layer("D", 1, 1);
    downbeat.isDownbeat = true;
    handler(TactivoActions::addSubdivision(layer("E", 2, 1)));
    handler(TactivoActions::addSubdivision(layer("K", 2, 1, 5)));
    handler(TactivoActions::addSubdivision(downbeat));
    EXPECT_EQ(order(current()), (std::vector<std::string>{"E", "K", "D"}));
    EXPECT_EQ(subdivision("E").sequenceLengthInSubdivisions, 6);
    EXPECT_EQ(subdivision("K").sequenceLengthInSubdivisions, 5);
    EXPECT_EQ(subdivision("D").sequenceLengthInSubdivisions, 1);
}

TEST_F(MetronomeMiddlewareTest, EveryHandledActionStoresTheEditedMetronomeBeforePassingOn)
{
    loadLayer(layer("A", 1, 1, 4));
    std::vector<std::optional<Metronome>> storedWhenPassed;
    // A second handler on the same middleware, whose next reads back what has been stored as the
    // current metronome at the moment each action is passed on.
    DispatchFunction checking =
        middleware->middleware([](const TactivoActions&) {}, [this] { return state; })([&](const TactivoActions&) {
            storedWhenPassed.push_back(MetronomeUserDefaultsInterface::loadCurrentMetronome());
        });

    // From the default 80, a +5 step gives the 85 seen when the next action is passed on.
    checking(press(ControlStep::tempo, 5));
    checking(TactivoActions::changeSequencerData("A", 1, true));
    // A slider for an unknown subdivision still stores the metronome, unchanged.
    checking(TactivoActions::sliderChanged(ControlType::volume("missing"), 0.1f));
    ASSERT_EQ(storedWhenPassed.size(), 3u);
    ASSERT_TRUE(storedWhenPassed[1].has_value());
    EXPECT_EQ(storedWhenPassed[1]->bpm(), 85.0f);
    EXPECT_EQ(storedWhenPassed[1]->subdivisions.at(0).sequencerData, (std::map<std::int64_t, bool>{{1, true}}));
    EXPECT_EQ(*storedWhenPassed[2], current()) << "an unknown subdivision changes nothing but is still stored";
}

TEST_F(MetronomeMiddlewareTest, WhatIsStoredAndWhatPassesUntouched)
{
    struct Case {
        TactivoActions action;
        bool stored;
    };
    // storeMetronomeItem and key commands store the metronome. Up/down actions aimed at controls
    // other than the up/down control, routes, start commands and timer ticks do not. Every action
    // is passed on once, under its own kind.
    const Case cases[] = {
        {TactivoActions::storeMetronomeItem(
             FileSystemItem(FileSystemItemType::file(), std::nullopt, std::nullopt, false, std::nullopt)),
         true},
        {TactivoActions::keyCommandPressed("x"), true},
        {TactivoActions::upDownPressed(ControlType::timeSignatureButton(), UpDownControlTypes::tempo, 5), false},
        {TactivoActions::upDownValueEntered(ControlType::inaudibleBarsButton(), UpDownValueType::changeTempo(90.0f)),
         false},
        {TactivoActions::route(RouteTypes::dismiss()), false},
        {TactivoActions::sendMetronomeStartCommand(MetronomeInputType::none), false},
        {TactivoActions::timerIncremented(3), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action.description());
        // Removed before each case, so a stored value can only come from that case's action.
        sharedDefaults()->removeObject("current_metronome");
        passedOn.clear();
        handler(c.action);
        EXPECT_EQ(MetronomeUserDefaultsInterface::loadCurrentMetronome().has_value(), c.stored);
        EXPECT_EQ(passedOn, std::vector<Kind>{c.action.kind()});
    }
    // The tempo step sent to the time-signature control left the default 80 in place.
    EXPECT_EQ(current().bpm(), 80.0f) << "other controls' steps are not tempo steps";
}

TEST_F(MetronomeMiddlewareTest, ThePlugInAndAGoneStoreNeverStoreTheCurrentMetronome)
{
    // With the state marking the plug-in instance, the edit is applied but not stored.
    state->appInstanceTypeState.instanceType = SubdivisionManager::SubdivisionManagerInstanceType::audioUnitExtension;
    handler(press(ControlStep::tempo, 1));
    EXPECT_FALSE(MetronomeUserDefaultsInterface::loadCurrentMetronome().has_value());
    // With getState returning null, nothing is stored either, yet both steps apply: 80 + 1 + 1 =
    // 82.
    state = nullptr;
    handler(press(ControlStep::tempo, 1));
    EXPECT_FALSE(MetronomeUserDefaultsInterface::loadCurrentMetronome().has_value());
    EXPECT_EQ(current().bpm(), 82.0f);
}

TEST_F(MetronomeMiddlewareTest, InTheStoreTheFollowUpIsReducedFirstAndTheStateHoldsTheEdit)
{
    setting("insertEveryBeatOnTimeSignatureChange", true);
    auto reducers = std::make_shared<MainReducers>(manager);
    std::vector<std::string> reduced;
    // The reducer wrapper records each action's name before reducing it, and the middleware is the
    // store's only middleware.
    auto store = TactivoStore::make(
        [reducers, &reduced](const TactivoActions& action, const AppState* previous) {
            reduced.push_back(std::string(TactivoActions::name(action.kind())));
            return reducers->reduceAppState(action, previous);
        },
        {[this](DispatchFunction dispatch, GetState getState) { return middleware->middleware(dispatch, getState); }});
    // Cleared after the store is made, so only names from the dispatch below are compared.
    reduced.clear();
    store->dispatch(enter(UpDownValueType::changeTimeSignature({6}, {8})));
    // The addSubdivision follow-up reaches the reducer before the entered value that raised it.
    EXPECT_EQ(reduced, (std::vector<std::string>{"addSubdivision", "upDownValueEntered"}));
    // After the dispatch, the store's state, the manager and the stored current metronome all hold
    // the same edited metronome.
    EXPECT_EQ(store->state()->appMetronomeState.metronome, current());
    EXPECT_EQ(MetronomeUserDefaultsInterface::loadCurrentMetronome(), current());
}

} // namespace
} // namespace tactivo
