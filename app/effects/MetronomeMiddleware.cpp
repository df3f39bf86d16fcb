/*
 * Applies the app's editing actions to the metronome that the subdivision manager holds, then
 * stores it and passes each action on. middleware() wraps the next dispatch; apply() picks a
 * handler by action kind and reports whether the action counts as a metronome edit, which is what
 * makes save() run before next sees the action. Most handlers follow one path: findSubdivision
 * copies a subdivision out of the current metronome, the copy is edited, and replaceSubdivision
 * hands it back; whole-metronome edits go through currentMetronome.modify. Numbers from controls
 * go through overflow-checked helpers, and a step that fails a rule is dropped, not clamped,
 * except for the timer. tapRun_ and tapRunTempo_ carry the tap-tempo run from one call to the
 * next.
 */
#include "app/effects/MetronomeMiddleware.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "app/store/SettingsKey.h"
#include "app/store/SettingsProvider.h"
#include "app/store/SharedDefaults.h"
#include "app/store/ValueDescription.h"
#include "core/engine/SubdivisionManager.h"
#include "core/model/MetronomeSoundTypes.h"
#include "core/model/SequenceRepeatConversion.h"
#include "core/storage/MetronomeUserDefaultsInterface.h"
#include "platform/foundation/Console.h"

namespace tactivo {

namespace {

using Kind = TactivoActions::Kind;
using Control = ControlType::Kind;

// The highest tempo that a step or a tap may set; results above it are dropped. The entered tempo
// in upDownValueEntered is checked only for being finite and above zero.
constexpr float maximumTempo = 500.0f;
// One hour. A timer step that would pass it is ignored, so 3590 + 20 leaves the timer at 3590.
constexpr std::int64_t maximumTimerSeconds = 3600;

// Counts as false without the app-group settings store.
bool boolSetting(SettingsKey key)
{
    auto defaults = sharedDefaults();
    return defaults && defaults->boolForKey(key.rawValue());
}

// a + b, absent when it does not fit: a step from outside (the watch sends any
// integer) must not wrap round into range.
std::optional<std::int64_t> checkedSum(std::int64_t a, std::int64_t b)
{
    // checkedSum(INT64_MAX, 1) gives nullopt, so a +1 step on a field already at the maximum
    // leaves the field as it is.
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return std::nullopt;
    return sum;
}

std::optional<std::int64_t> checkedProduct(std::int64_t a, std::int64_t b)
{
    // Used only to turn a probability step into fives; a value above INT64_MAX / 5 gives nullopt
    // and the step is dropped.
    std::int64_t product = 0;
    if (__builtin_mul_overflow(a, b, &product))
        return std::nullopt;
    return product;
}

// value × 100 cut toward zero, in single precision as the controls send it;
// absent when the product is no finite number that fits.
std::optional<std::int64_t> hundredfold(float value)
{
    // The cast cuts toward zero: 0.257f gives about 25.7 and so 25.
    const float product = value * 100.0f;
    // 2^63 is exact as a float; anything at or beyond it does not fit.
    constexpr float limit = 9223372036854775808.0f;
    // NaN and both infinities fail isfinite; -2^63 itself fits in int64, which is why the lower
    // test is strict.
    if (!std::isfinite(product) || product >= limit || product < -limit)
        return std::nullopt;
    return static_cast<std::int64_t>(product);
}

bool isWhole(float value)
{
    // NaN never equals itself, so it never counts as whole; an infinity does, since round leaves
    // it unchanged.
    return value == std::round(value);
}

// The entry at p moves to (p + shiftBy) rem length, the remainder taking the
// dividend's sign. A length of 0 has no remainder: the data stay as they are.
template <typename Value>
std::map<std::int64_t, Value> shifted(const std::map<std::int64_t, Value>& data, std::int64_t shiftBy,
                                      std::int64_t length)
{
    // With no length there is no place to wrap to, so the step data are returned untouched.
    if (length == 0)
        return data;
    std::map<std::int64_t, Value> result;
    for (const auto& [position, value] : data) {
        // Wide enough that neither the sum nor the remainder can overflow.
        __extension__ using Wide = __int128;
        // Position 5, shiftBy 2, length 6 gives 7 % 6 = 1. Position 0, shiftBy -1, length 4 gives
        // -1, not 3, because the remainder keeps the dividend's sign.
        const auto moved = static_cast<std::int64_t>((static_cast<Wide>(position) + shiftBy) % length);
        // Two positions can land on one key (1 and 5 with length 4 and shiftBy 0 both give 1); the
        // map is walked in key order, so the larger source position overwrites.
        result.insert_or_assign(moved, value);
    }
    return result;
}

// The keyed form the platform's coder writes has no room for a number that is
// not finite: such a metronome cannot make the round trip and is refused.
bool encodesAsFiniteNumbers(const Metronome& metronome)
{
    // These are the only floating fields checked; a metronome with no subdivisions passes the
    // layer test, since all_of is true on an empty range.
    if (!std::isfinite(metronome.bpm()) || !std::isfinite(metronome.tempoVariationIncrement))
        return false;
    return std::all_of(metronome.subdivisions.begin(), metronome.subdivisions.end(), [](const Subdivision& layer) {
        return std::isfinite(layer.volumeLevel) && std::isfinite(layer.minVolumeLevel) &&
               std::isfinite(layer.swingPercentage);
    });
}

// The choice of one picker column, when the action holds it.
const PickerValue* choice(const TactivoActions::RadioChanged& change, std::size_t column)
{
    // A column beyond either list, values or selected indexes, has no choice.
    if (column >= change.values.size() || column >= change.selectedIndexes.size())
        return nullptr;
    const std::int64_t index = change.selectedIndexes[column];
    const std::vector<PickerValue>& choices = change.values[column];
    // The index is compared as unsigned only after the sign test, so -1 is refused instead of
    // wrapping to a huge size.
    if (index < 0 || static_cast<std::uint64_t>(index) >= choices.size())
        return nullptr;
    return &choices[static_cast<std::size_t>(index)];
}

std::optional<std::int64_t> integerChoice(const TactivoActions::RadioChanged& change, std::size_t column)
{
    const PickerValue* value = choice(change, column);
    // A column whose chosen entry is a string or any other alternative gives no integer, and the
    // caller drops the change.
    if (value == nullptr || !std::holds_alternative<std::int64_t>(*value))
        return std::nullopt;
    return std::get<std::int64_t>(*value);
}

const std::string& subdivisionOf(const ControlType& control)
{
    // The function returns a reference, so its fallback must outlive the call; controls of any
    // other kind yield it, and findSubdivision then searches for that ID.
    static const std::string none;
    if (const auto* subdivision = control.as<ControlType::SubdivisionControl>())
        return subdivision->subdivisionID;
    if (const auto* swing = control.as<ControlType::MatchSwing>())
        return swing->subdivisionID;
    if (const auto* reorder = control.as<ControlType::ReorderSubdivision>())
        return reorder->subdivisionID;
    if (const auto* color = control.as<ControlType::SubdivisionColor>())
        return color->subdivisionID;
    return none;
}

} // namespace

// loadMIDISubdivision may be empty; loadMIDI checks it before each call.
MetronomeMiddleware::MetronomeMiddleware(std::shared_ptr<SubdivisionManager> subdivisionManager,
                                         LoadMIDISubdivision loadMIDISubdivision)
    : subdivisionManager(std::move(subdivisionManager)), loadMIDISubdivision_(std::move(loadMIDISubdivision))
{ }

std::function<DispatchFunction(DispatchFunction next)> MetronomeMiddleware::middleware(DispatchFunction dispatch,
                                                                                       GetState getState)
{
    // shared_from_this needs the object to be owned by a shared_ptr already, otherwise it throws
    // bad_weak_ptr; the closures then keep the middleware alive for as long as the chain holds
    // them.
    return [self = shared_from_this(), dispatch = std::move(dispatch),
            getState = std::move(getState)](DispatchFunction next) -> DispatchFunction {
        return [self, dispatch, getState, next = std::move(next)](const TactivoActions& action) {
            // Edit first, save only when apply reports an edit, then pass on: later middleware and
            // reducers meet the action with the metronome already changed. getState is read before
            // this action reaches the reducer.
            if (self->apply(action, dispatch))
                self->save(getState);
            next(action);
        };
    };
}

void MetronomeMiddleware::save(const GetState& getState) const
{
    // Without a getState, or when it yields no state, nothing is saved.
    std::shared_ptr<const AppState> state = getState ? getState() : nullptr;
    // The audio-unit extension never writes its metronome as the current one.
    if (!state || state->appInstanceTypeState.instanceType ==
                      SubdivisionManager::SubdivisionManagerInstanceType::audioUnitExtension)
        return;
    // What is saved is the manager's current metronome after the edit, not anything from the
    // action.
    MetronomeUserDefaultsInterface::saveMetronomeAsCurrent(subdivisionManager->currentMetronome.get());
}

bool MetronomeMiddleware::apply(const TactivoActions& action, const DispatchFunction& dispatch)
{
    // true means "a metronome edit": it causes a save even when the edit was refused, for instance
    // for an unknown subdivision ID; false skips the save and only passes the action on.
    switch (action.kind()) {
    case Kind::setMetronome:
        setMetronome(action.as<TactivoActions::SetMetronome>()->metronome);
        return true;
    case Kind::addSubdivision:
        addSubdivision(action.as<TactivoActions::AddSubdivision>()->subdivision);
        return true;
    case Kind::changeSequencerData: {
        const auto* change = action.as<TactivoActions::ChangeSequencerData>();
        // An unknown ID changes nothing, yet the case still returns true and so still saves.
        if (auto subdivision = findSubdivision(change->subdivisionID)) {
            subdivision->sequencerData.insert_or_assign(change->position, change->value);
            subdivisionManager->replaceSubdivision(*subdivision);
        }
        return true;
    }
    case Kind::shiftSequencerData: {
        const auto* shift = action.as<TactivoActions::ShiftSequencerData>();
        shiftSequencerData(shift->subdivisionID, shift->shiftBy);
        return true;
    }
    case Kind::changeMIDIData: {
        const auto* change = action.as<TactivoActions::ChangeMIDIData>();
        if (auto subdivision = findSubdivision(change->subdivisionID)) {
            subdivision->midiProperties.midiNotes.insert_or_assign(change->position, change->value);
            // Logs the new value through describe before the subdivision is handed back.
            platform::Console::printLine("Updated subdivision midi properties at position to: " +
                                         describe(change->value));
            subdivisionManager->replaceSubdivision(*subdivision);
        }
        return true;
    }
    case Kind::changeMIDIChannel: {
        const auto* change = action.as<TactivoActions::ChangeMIDIChannel>();
        changeMIDIChannel(change->subdivisionID, change->channel);
        return true;
    }
    case Kind::changeMIDIPatch: {
        const auto* change = action.as<TactivoActions::ChangeMIDIPatch>();
        changeMIDIPatch(change->subdivisionID, change->patch);
        return true;
    }
    case Kind::shiftMIDIData: {
        const auto* shift = action.as<TactivoActions::ShiftMIDIData>();
        shiftMIDIData(shift->subdivisionID, shift->shiftBy);
        return true;
    }
    case Kind::switchChanged:
        switchChanged(*action.as<TactivoActions::SwitchChanged>());
        return true;
    case Kind::sliderChanged:
        sliderChanged(*action.as<TactivoActions::SliderChanged>());
        return true;
    case Kind::buttonPressed:
        buttonPressed(*action.as<TactivoActions::ButtonPressed>());
        return true;
    case Kind::segmentedChanged:
        segmentedChanged(*action.as<TactivoActions::SegmentedChanged>(), dispatch);
        return true;
    case Kind::radioChanged:
        radioChanged(*action.as<TactivoActions::RadioChanged>(), dispatch);
        return true;
    case Kind::upDownPressed: {
        const auto* pressed = action.as<TactivoActions::UpDownPressed>();
        // Actions from other control kinds are not handled here: false means no save, and the
        // action only moves on.
        if (pressed->type.kind() != Control::upDown)
            return false;
        upDownPressed(*pressed);
        return true;
    }
    case Kind::upDownValueEntered: {
        const auto* entered = action.as<TactivoActions::UpDownValueEntered>();
        if (entered->type.kind() != Control::upDown)
            return false;
        upDownValueEntered(*entered, dispatch);
        return true;
    }
    case Kind::keyCommandPressed:
        keyCommandPressed(action.as<TactivoActions::KeyCommandPressed>()->key);
        return true;
    // Makes no edit; returning true only triggers the save of the current metronome.
    case Kind::storeMetronomeItem:
        return true;
    default:
        return false;
    }
}

std::optional<Subdivision> MetronomeMiddleware::findSubdivision(const std::string& subdivisionID) const
{
    // A copy of the metronome, so the subdivision returned is a copy too; edits to it reach the
    // engine only through replaceSubdivision.
    const Metronome metronome = subdivisionManager->currentMetronome.get();
    for (const Subdivision& subdivision : metronome.subdivisions) {
        if (subdivision.subdivisionID == subdivisionID)
            return subdivision;
    }
    return std::nullopt;
}

void MetronomeMiddleware::loadMIDI(const Subdivision& subdivision) const
{
    // Without a callback the MIDI load is skipped without a word.
    if (loadMIDISubdivision_)
        loadMIDISubdivision_(subdivision);
}

// ---- Whole metronome ----

void MetronomeMiddleware::setMetronome(const Metronome& metronome)
{
    // Through the keyed form, so the engine gets exactly what a file would give.
    if (!encodesAsFiniteNumbers(metronome))
        return;
    Metronome decoded;
    try {
        // An exception from encoding or decoding leaves the current metronome as it was.
        decoded = Metronome::decode(metronome.encode());
    } catch (const std::exception&) {
        return;
    }
    // Rewritten by convertSequenceRepeatTypes on the decoded copy, before the manager sees it.
    convertSequenceRepeatTypes(decoded);
    // Joined to a session with peers, at the session's tempo: a load moves nobody.
    subdivisionManager->loadMetronome(std::move(decoded));
    // The cloud setting is read once and used for every sound load of this metronome.
    const bool inCloud = SettingsProvider::useCloud();
    // Sounds are loaded from the manager's metronome after the load, since decoded has been moved
    // from.
    for (const Subdivision& subdivision : subdivisionManager->currentMetronome.get().subdivisions)
        subdivisionManager->loadSound(subdivision, subdivision.sampleName, inCloud);
}

void MetronomeMiddleware::addSubdivision(Subdivision subdivision)
{
    // A length of 0 is replaced by one fitted to the current bar through
    // setSubdivisionSequenceLengthsBasedOnMeter.
    if (subdivision.sequenceLengthInSubdivisions == 0) {
        subdivision.setSubdivisionSequenceLengthsBasedOnMeter(
            subdivisionManager->currentMetronome.get().timeSignatureResolvedWithDenominators());
    }
    // The new subdivision goes last; its sound is loaded from the local copy, which matches what
    // was appended.
    subdivisionManager->currentMetronome.modify(
        [&](Metronome& metronome) { metronome.subdivisions.push_back(subdivision); });
    subdivisionManager->loadSound(subdivision, subdivision.sampleName, SettingsProvider::useCloud());
}

// ---- Tempo, bar and count rules ----

void MetronomeMiddleware::upDownPressed(const TactivoActions::UpDownPressed& pressed)
{
    const std::int64_t value = pressed.value;
    // A snapshot taken before any edit: every rule below reads these values, and write changes the
    // live metronome.
    const Metronome metronome = subdivisionManager->currentMetronome.get();
    auto write = [this](auto&& edit) { subdivisionManager->currentMetronome.modify(edit); };

    switch (pressed.upDownType) {
    case UpDownControlTypes::tempo:
        stepTempo(value);
        break;
    case UpDownControlTypes::timeSignature:
        stepTimeSignature(value);
        break;
    case UpDownControlTypes::downbeatEvery:
        // A result below 0 or an overflow drops the step: 0 with a step of -1 stays 0.
        if (auto n = checkedSum(metronome.downbeatEvery, value); n && *n >= 0)
            write([&](Metronome& m) { m.downbeatEvery = *n; });
        break;
    case UpDownControlTypes::repeatBar:
        if (auto n = checkedSum(metronome.repeatForBars, value); n && *n >= 0)
            write([&](Metronome& m) { m.repeatForBars = *n; });
        break;
    case UpDownControlTypes::audibleBars:
        // With random audible bars, both steppers move the chance in fives: 95 plus one step gives
        // 100; 100 plus one step would give 105 and is dropped, so 100 stays.
        if (metronome.randomAudibleBars) {
            auto step = checkedProduct(5, value);
            auto p = step ? checkedSum(metronome.audibleBarsProbability, *step) : std::nullopt;
            if (p && *p >= 0 && *p <= 100)
                write([&](Metronome& m) { m.audibleBarsProbability = *p; });
        } else if (auto n = checkedSum(metronome.totalAudibleBars(), value);
                   n && *n >= 1 && metronome.totalInaudibleBars() != 0) {
            write([&](Metronome& m) { m.setTotalAudibleBars(*n); });
        }
        break;
    case UpDownControlTypes::inaudibleBars:
        if (metronome.randomAudibleBars) {
            auto step = checkedProduct(5, value);
            // A step up on inaudible bars lowers the audible chance by five; negating INT64_MIN
            // would overflow, hence the guard before the subtraction.
            auto p = step && *step != std::numeric_limits<std::int64_t>::min()
                         ? checkedSum(metronome.audibleBarsProbability, -*step)
                         : std::nullopt;
            if (p && *p >= 0 && *p <= 100)
                write([&](Metronome& m) { m.audibleBarsProbability = *p; });
        } else if (auto n = checkedSum(metronome.totalInaudibleBars(), value); n && *n >= 0) {
            // Fewer silent bars: returnToAudibleBars runs before the new count is written.
            if (value < 0)
                returnToAudibleBars();
            write([&](Metronome& m) { m.setTotalInaudibleBars(*n); });
        }
        break;
    case UpDownControlTypes::tempoAlteration: {
        // The sum is rounded in the step's direction: 2.5 plus 1 gives floor(3.5) = 3, 2.5 minus 1
        // gives ceil(1.5) = 2; a step of 0 rounds up.
        const float x = metronome.tempoVariationIncrement + static_cast<float>(value);
        write([&](Metronome& m) {
            m.tempoVariationIncrement = value > 0 ? std::floor(x) : std::ceil(x);
            // An increment needs at least one bar between increments, so 0 or less becomes 1.
            if (m.tempoVariationBarsBetweenIncrements < 1)
                m.tempoVariationBarsBetweenIncrements = 1;
        });
        break;
    }
    case UpDownControlTypes::tempoAlterationBars:
        // Bars between increments stay at 1 or more; a step that would leave fewer is dropped.
        if (auto n = checkedSum(metronome.tempoVariationBarsBetweenIncrements, value); n && *n >= 1)
            write([&](Metronome& m) { m.tempoVariationBarsBetweenIncrements = *n; });
        break;
    case UpDownControlTypes::countoff:
        if (auto n = checkedSum(metronome.countoffLength, value); n && *n >= 0)
            write([&](Metronome& m) { m.countoffLength = *n; });
        break;
    case UpDownControlTypes::metronomeTimer: {
        // The one value that clamps: below 0 it stops at 0.
        std::optional<std::int64_t> n = checkedSum(metronome.metronomeTimerInSeconds, value);
        // A negative step that overflows counts as any other result below zero, so it also clamps
        // to 0: 30 minus 60 gives -30 and the timer becomes 0.
        if (!n && value < 0)
            n = -1;
        if (n && *n < 0)
            write([](Metronome& m) { m.metronomeTimerInSeconds = 0; });
        else if (n && *n <= maximumTimerSeconds)
            write([&](Metronome& m) { m.metronomeTimerInSeconds = *n; });
        break;
    }
    case UpDownControlTypes::tapTempo:
        // tapRun_ keeps state across calls.
        tapTempo(value);
        break;
    }
}

void MetronomeMiddleware::stepTempo(std::int64_t step)
{
    // From 120.4: a step of 1 floors to 120 and gives 121; a step of -1 ceils to 121 and gives
    // 120.
    float t = subdivisionManager->currentMetronome.get().bpm();
    // A step from a fractional tempo lands on the whole number in its direction.
    if (!isWhole(t))
        t = step >= 1 ? std::floor(t) : std::ceil(t);
    const bool roundToTens = boolSetting(SettingsKey::tempoHoldRoundToTens);
    // With tempoHoldRoundToTens on, 123 steps by +10 to 130 and by -10 to 120; with it off, to 133
    // and 113. A tempo of 120 gives 130 or 110 either way.
    const float r = std::fmod(t, 10.0f);
    float tempo = 0.0f;
    if (step == 10)
        tempo = roundToTens && r != 0.0f ? t + 10.0f - r : t + 10.0f;
    else if (step == -10)
        tempo = roundToTens && r != 0.0f ? t - r : t - 10.0f;
    else
        tempo = t + static_cast<float>(step);
    // Results at or below 0, or above maximumTempo, are dropped, not clamped.
    if (tempo > 0.0f && tempo <= maximumTempo)
        subdivisionManager->setTempo(tempo);
}

void MetronomeMiddleware::tapTempo(std::int64_t tapped)
{
    const float bpm = subdivisionManager->currentMetronome.get().bpm();
    // Any tempo change since the last tap, from anywhere else, starts a new run.
    if (tapRunTempo_ != bpm)
        tapRun_.clear();
    tapRun_.push_back(tapped);
    // Only the last three taps count.
    if (tapRun_.size() > 3)
        tapRun_.erase(tapRun_.begin());
    const auto [lowest, highest] = std::minmax_element(tapRun_.begin(), tapRun_.end());
    float t = static_cast<float>(tapped);
    // The spread is taken in double, so that subtracting two extreme int64 taps cannot overflow.
    // Taps of 100, 101 and 100 average 100.33, which rounds to 100.
    if (tapRun_.size() == 3 && static_cast<double>(*highest) - static_cast<double>(*lowest) <= 1.0) {
        // Three taps in a row at one tempo (one beat per minute of jitter):
        // the tempo is theirs. Halving the way there never arrives, and the
        // one-beat rule below would hold it one short.
        t = static_cast<float>(std::round(
            (static_cast<double>(tapRun_[0]) + static_cast<double>(tapRun_[1]) + static_cast<double>(tapRun_[2])) /
            3.0));
    } else {
        // Near the current tempo the tap is averaged with it: at 120, a tap of 130 gives 125, a
        // tap of 122 gives 121, which the next rule pulls back to 120; a tap of 160 is taken as it
        // is.
        if (std::fabs(t - bpm) < 30.0f)
            t = (t + bpm) * 0.5f;
        // One beat per minute off is tapping jitter, not a new tempo.
        if (std::fabs(t - bpm) == 1.0f)
            t = bpm;
    }
    // Rounded to a whole tempo: at 120, a tap of 121 gives 120.5, which rounds to 121.
    if (t > 0.0f && t <= maximumTempo)
        subdivisionManager->setTempo(std::round(t));
    // The tempo after this tap, set or not, so the next tap continues the run.
    tapRunTempo_ = subdivisionManager->currentMetronome.get().bpm();
}

void MetronomeMiddleware::upDownValueEntered(const TactivoActions::UpDownValueEntered& entered,
                                             const DispatchFunction& dispatch)
{
    using Value = UpDownValueType;
    auto write = [this](auto&& edit) { subdivisionManager->currentMetronome.modify(edit); };
    const UpDownValueType& value = entered.upDownType;
    switch (value.kind()) {
    case Value::Kind::changeTempo: {
        const float tempo = value.as<Value::ChangeTempo>()->tempo;
        // NaN, infinities, zero and negatives are dropped; there is no upper bound here.
        if (std::isfinite(tempo) && tempo > 0.0f)
            subdivisionManager->setTempo(tempo);
        break;
    }
    case Value::Kind::changeTimeSignature: {
        const auto* signature = value.as<Value::ChangeTimeSignature>();
        enterTimeSignature(signature->ts, signature->denominators, dispatch);
        break;
    }
    // Entered counts are written as they come; the step rules above do not apply to them.
    case Value::Kind::changeDownbeatEvery:
        write([&](Metronome& m) { m.downbeatEvery = value.as<Value::ChangeDownbeatEvery>()->value; });
        break;
    case Value::Kind::changeRepeatForBars:
        write([&](Metronome& m) { m.repeatForBars = value.as<Value::ChangeRepeatForBars>()->value; });
        break;
    case Value::Kind::changeAudibleBars:
        // As with the step, audible bars change only while inaudible bars exist.
        if (subdivisionManager->currentMetronome.get().totalInaudibleBars() != 0)
            write([&](Metronome& m) { m.setTotalAudibleBars(value.as<Value::ChangeAudibleBars>()->value); });
        break;
    case Value::Kind::changeInaudibleBars:
        // Any entered inaudible count, larger or smaller, sends the player back to the audible
        // bars first.
        returnToAudibleBars();
        write([&](Metronome& m) { m.setTotalInaudibleBars(value.as<Value::ChangeInaudibleBars>()->value); });
        break;
    case Value::Kind::changeTempoAlteration: {
        const float increment = value.as<Value::ChangeTempoAlteration>()->value;
        // Only finite increments are kept, so setMetronome's finite check holds for what is
        // stored.
        if (std::isfinite(increment))
            write([&](Metronome& m) { m.tempoVariationIncrement = increment; });
        break;
    }
    case Value::Kind::changeTempoAlterationBars:
        write([&](Metronome& m) {
            m.tempoVariationBarsBetweenIncrements = value.as<Value::ChangeTempoAlterationBars>()->value;
        });
        break;
    case Value::Kind::changeCountoff:
        write([&](Metronome& m) { m.countoffLength = value.as<Value::ChangeCountoff>()->value; });
        break;
    case Value::Kind::changeMetronomeTimer:
        write([&](Metronome& m) { m.metronomeTimerInSeconds = value.as<Value::ChangeMetronomeTimer>()->value; });
        break;
    case Value::Kind::changeRandomAudibleBarsEnabled:
        write([&](Metronome& m) { m.randomAudibleBars = value.as<Value::ChangeRandomAudibleBarsEnabled>()->value; });
        break;
    case Value::Kind::changeRandomAudibleBarsChance:
        write(
            [&](Metronome& m) { m.audibleBarsProbability = value.as<Value::ChangeRandomAudibleBarsChance>()->value; });
        break;
    }
}

// Fewer silent bars: a player sitting in a silent stretch that no longer
// exists must come back to the audible bars.
void MetronomeMiddleware::returnToAudibleBars()
{
    // Both flags are set, so the player is left on the audible bars and off the silent ones.
    subdivisionManager->setOnAudibleBars(true);
    subdivisionManager->setOnInaudibleBars(false);
}

// ---- Time signature ----

void MetronomeMiddleware::applyTimeSignature(std::vector<std::int64_t> numerators,
                                             std::vector<std::int64_t> denominators)
{
    // Read before setTimeSignature replaces it; it tells which subdivisions spanned exactly one
    // old bar.
    const float oldBarLength = subdivisionManager->currentMetronome.get().timeSignatureResolvedWithDenominators();
    subdivisionManager->setTimeSignature(std::move(numerators), std::move(denominators));
    const Metronome metronome = subdivisionManager->currentMetronome.get();
    const float newBarLength = metronome.timeSignatureResolvedWithDenominators();

    std::vector<Subdivision> stretched;
    for (const Subdivision& subdivision : metronome.subdivisions) {
        const float clickLength =
            static_cast<float>(subdivision.denominator) / static_cast<float>(subdivision.numerator);
        // Only sequences exactly one old bar long are stretched, by exact float equality.
        // Numerator 4, denominator 1 gives a click length of 0.25; with 16 steps the span is 4,
        // and if the old bar resolves to 4 and the new to 3, the length becomes 12.
        if (clickLength * static_cast<float>(subdivision.sequenceLengthInSubdivisions) != oldBarLength)
            continue;
        const float clicks = std::round(newBarLength / clickLength);
        // Checked before the cast, since converting a non-finite float or one beyond int64 has no
        // defined result.
        if (!std::isfinite(clicks) || std::fabs(clicks) >= 9.2e18f)
            continue;
        Subdivision copy = subdivision;
        copy.sequenceLengthInSubdivisions = static_cast<std::int64_t>(clicks);
        stretched.push_back(std::move(copy));
    }
    // Replacements come after the scan, so the loop reads one consistent copy of the subdivisions.
    for (const Subdivision& subdivision : stretched)
        subdivisionManager->replaceSubdivision(subdivision);
}

void MetronomeMiddleware::stepTimeSignature(std::int64_t step)
{
    const Metronome metronome = subdivisionManager->currentMetronome.get();
    std::vector<std::int64_t> numerators = metronome.timeSignatureNumerators();
    // A metronome with no numerators has nothing to step.
    if (numerators.empty())
        return;
    const std::optional<std::int64_t> n = checkedSum(numerators.front(), step);
    if (!n)
        return;
    // A compound signature steps its first segment and keeps the others, so
    // the lists stay the same length; the bar as a whole stays one the editors
    // make.
    numerators.front() = *n;
    // A signature that isValidTimeSignature rejects drops the step and leaves everything as it
    // was.
    if (!Metronome::isValidTimeSignature(numerators, metronome.timeSignatureDenominators()))
        return;
    applyTimeSignature(std::move(numerators), metronome.timeSignatureDenominators());
}

void MetronomeMiddleware::enterTimeSignature(const std::vector<std::int64_t>& numerators,
                                             const std::vector<std::int64_t>& denominators,
                                             const DispatchFunction& dispatch)
{
    if (!Metronome::isValidTimeSignature(numerators, denominators))
        return;
    const Metronome metronome = subdivisionManager->currentMetronome.get();
    auto notQuarter = [](std::int64_t denominator) { return denominator != 4; };
    // An every-beat subdivision is added only when the setting is on, the new signature has a
    // denominator other than 4, the old one has only 4s, and no every-beat subdivision exists yet:
    // 4/4 to 6/8, say.
    const bool insert = boolSetting(SettingsKey::insertEveryBeatOnTimeSignatureChange) &&
                        std::any_of(denominators.begin(), denominators.end(), notQuarter) &&
                        std::none_of(metronome.timeSignatureDenominators().begin(),
                                     metronome.timeSignatureDenominators().end(), notQuarter) &&
                        std::none_of(metronome.subdivisions.begin(), metronome.subdivisions.end(),
                                     [](const Subdivision& subdivision) { return subdivision.isEveryBeat; });
    if (insert) {
        Subdivision everyBeat = Subdivision::everyBeat();
        everyBeat.sampleName = {std::string(MetronomeSoundTypes(MetronomeSoundTypes::clave).rawValue())};
        // Dispatched as an addSubdivision action, not added directly, before the time signature is
        // applied.
        dispatch(TactivoActions::addSubdivision(std::move(everyBeat)));
    }
    applyTimeSignature(numerators, denominators);
}

void MetronomeMiddleware::keyCommandPressed(const std::string& key)
{
    // Only a single digit from 1 to 9.
    if (key.size() != 1 || key[0] < '1' || key[0] > '9')
        return;
    const Metronome metronome = subdivisionManager->currentMetronome.get();
    // Only simple signatures take key commands; a compound one ignores them.
    if (metronome.timeSignatureNumerators().size() != 1 || metronome.timeSignatureDenominators().size() != 1)
        return;
    // The digit becomes the numerator and the denominator is kept: '7' in 4/4 gives 7/4.
    applyTimeSignature({key[0] - '0'}, metronome.timeSignatureDenominators());
}

// ---- One subdivision through a generic control ----

void MetronomeMiddleware::setSubdivisionProbability(const std::string& subdivisionID, float value)
{
    auto subdivision = findSubdivision(subdivisionID);
    // The slider's fraction becomes a percentage: 0.5 gives 50.
    const std::optional<std::int64_t> probability = hundredfold(value);
    if (!subdivision || !probability)
        return;
    subdivision->probability = *probability;
    subdivisionManager->replaceSubdivision(*subdivision);
}

void MetronomeMiddleware::setSubdivisionVolume(const std::string& subdivisionID, float value)
{
    auto subdivision = findSubdivision(subdivisionID);
    if (!subdivision)
        return;
    subdivision->volumeLevel = value;
    // With variation on, a volume that drops below the floor pulls the floor to 80 % of it: 0.5
    // gives a floor of 0.4.
    if (subdivision->volumeVariation && value < subdivision->minVolumeLevel)
        subdivision->minVolumeLevel = value * 0.8f;
    subdivisionManager->replaceSubdivision(*subdivision);
}

void MetronomeMiddleware::switchChanged(const TactivoActions::SwitchChanged& change)
{
    const Control control = change.type.kind();
    // Every other switch control is left alone.
    if (control != Control::volumeVariation && control != Control::muted && control != Control::swings &&
        control != Control::sequencer && control != Control::midiVolumeToVelocity)
        return;
    auto subdivision = findSubdivision(subdivisionOf(change.type));
    if (!subdivision)
        return;
    const bool value = change.value;
    switch (control) {
    case Control::volumeVariation:
        subdivision->volumeVariation = value;
        // Turning variation on while the volume sits below the floor resets the floor to 0.1.
        if (value && subdivision->volumeLevel < subdivision->minVolumeLevel)
            subdivision->minVolumeLevel = 0.1f;
        break;
    case Control::muted:
        subdivision->isMuted = value;
        break;
    case Control::swings:
        subdivision->swings = value;
        break;
    case Control::sequencer:
        subdivision->isSequenced = value;
        // A sequence of steps that never sound would look broken.
        if (value && subdivision->probability == 0)
            subdivision->probability = 100;
        break;
    default:
        // Reached only for midiVolumeToVelocity, the one control left after the filter above.
        subdivision->midiProperties.velocityControlledByVolume = value;
        break;
    }
    subdivisionManager->replaceSubdivision(*subdivision);
}

void MetronomeMiddleware::sliderChanged(const TactivoActions::SliderChanged& change)
{
    const std::string& subdivisionID = subdivisionOf(change.type);
    const float value = change.value;
    switch (change.type.kind()) {
    case Control::probability:
        setSubdivisionProbability(subdivisionID, value);
        return;
    case Control::volume:
        setSubdivisionVolume(subdivisionID, value);
        return;
    case Control::subdivisionSlider:
        // The setting swaps the roles: off, the slider sets probability and the knob volume; on,
        // the other way round.
        if (boolSetting(SettingsKey::slidersDoVolume))
            setSubdivisionVolume(subdivisionID, value);
        else
            setSubdivisionProbability(subdivisionID, value);
        return;
    case Control::subdivisionKnob:
        if (boolSetting(SettingsKey::slidersDoVolume))
            setSubdivisionProbability(subdivisionID, value);
        else
            setSubdivisionVolume(subdivisionID, value);
        return;
    case Control::matchSwing:
        matchSwing(subdivisionID, change.type.as<ControlType::MatchSwing>()->applyToAll);
        return;
    case Control::volumeVariation: {
        auto subdivision = findSubdivision(subdivisionID);
        const std::optional<std::int64_t> chance = hundredfold(value);
        if (!subdivision || !chance)
            return;
        subdivision->volumeVariationChance = *chance;
        subdivisionManager->replaceSubdivision(*subdivision);
        return;
    }
    case Control::minVolume: {
        auto subdivision = findSubdivision(subdivisionID);
        if (!subdivision)
            return;
        subdivision->minVolumeLevel = value;
        // With variation on, a floor raised above the volume drags the volume up to it.
        if (subdivision->volumeVariation && value > subdivision->volumeLevel)
            subdivision->volumeLevel = value;
        subdivisionManager->replaceSubdivision(*subdivision);
        return;
    }
    case Control::swingAmount: {
        auto subdivision = findSubdivision(subdivisionID);
        if (!subdivision)
            return;
        subdivision->swingPercentage = value;
        subdivisionManager->replaceSubdivision(*subdivision);
        return;
    }
    default:
        return;
    }
}

void MetronomeMiddleware::matchSwing(const std::string& subdivisionID, bool applyToAll)
{
    const std::optional<Subdivision> source = findSubdivision(subdivisionID);
    if (!source)
        return;
    // With applyToAll false, only subdivisions with the source's numerator and denominator change;
    // the source itself is among them and keeps its value.
    for (const Subdivision& subdivision : subdivisionManager->currentMetronome.get().subdivisions) {
        if (!applyToAll &&
            (subdivision.numerator != source->numerator || subdivision.denominator != source->denominator))
            continue;
        Subdivision copy = subdivision;
        copy.swingPercentage = source->swingPercentage;
        subdivisionManager->replaceSubdivision(copy);
    }
}

void MetronomeMiddleware::segmentedChanged(const TactivoActions::SegmentedChanged& change,
                                           const DispatchFunction& dispatch)
{
    const Control control = change.type.kind();
    // Any other segmented control leaves the metronome as it was.
    if (control != Control::sequenceRepeatType && control != Control::useMIDI && control != Control::midiInternalSynth)
        return;
    auto subdivision = findSubdivision(subdivisionOf(change.type));
    if (!subdivision)
        return;
    const std::int64_t value = change.value;
    switch (control) {
    case Control::sequenceRepeatType:
        // A raw value with no preset type falls back to loop.
        subdivision->sequenceRepeatType = metronomePresetTypeFromRawValue(value).value_or(MetronomePresetType::loop);
        subdivisionManager->replaceSubdivision(*subdivision);
        break;
    case Control::useMIDI:
        // Only 1 turns MIDI on, and only then is MIDI loaded.
        subdivision->midiProperties.useMIDI = value == 1;
        subdivisionManager->replaceSubdivision(*subdivision);
        if (subdivision->midiProperties.useMIDI)
            loadMIDI(*subdivision);
        break;
    default:
        // Segment 0 selects the internal synth; any other selects the outside one.
        subdivision->midiProperties.useInternalSynth = value == 0;
        // Program 0 on an outside synthesizer would override its own sound.
        if (value != 0 && subdivision->midiProperties.programNumber == 0)
            subdivision->midiProperties.programNumber = -1;
        subdivisionManager->replaceSubdivision(*subdivision);
        loadMIDI(*subdivision);
        // In the extension, the choice is stored all the same; the alert is only dispatched as a
        // route.
        if (value == 0 && subdivisionManager->isExtension()) {
            dispatch(TactivoActions::route(RouteTypes::showAlert(
                "Warning",
                "Internal MIDI synth does not work in AUV3 version.  MIDI commands will be routed to the external "
                "synth.")));
        }
        break;
    }
}

void MetronomeMiddleware::radioChanged(const TactivoActions::RadioChanged& change, const DispatchFunction& dispatch)
{
    const Control control = change.type.kind();
    const std::string& subdivisionID = subdivisionOf(change.type);
    switch (control) {
    case Control::midiChannel:
        // Channel and patch go out as their own actions, so the range checks in changeMIDIChannel
        // and changeMIDIPatch apply to them.
        if (auto channel = integerChoice(change, 0))
            dispatch(TactivoActions::changeMIDIChannel(subdivisionID, *channel));
        return;
    case Control::midiPatch:
        if (auto patch = integerChoice(change, 0))
            dispatch(TactivoActions::changeMIDIPatch(subdivisionID, *patch));
        return;
    case Control::sound:
    case Control::duration:
    case Control::offsetIncrement:
    case Control::offsetFraction:
    case Control::sequenceLength:
        break;
    default:
        return;
    }
    auto subdivision = findSubdivision(subdivisionID);
    if (!subdivision)
        return;
    switch (control) {
    case Control::sound: {
        std::vector<std::string> sounds;
        for (const std::vector<PickerValue>& entry : change.values) {
            for (const PickerValue& name : entry) {
                // A single entry that is not a string, in any column, drops the whole change.
                if (!std::holds_alternative<std::string>(name))
                    return;
            }
        }
        // The first selected index picks a whole column of values, and every name in that column
        // becomes the sample list.
        if (change.selectedIndexes.empty() || change.selectedIndexes[0] < 0 ||
            static_cast<std::uint64_t>(change.selectedIndexes[0]) >= change.values.size())
            return;
        for (const PickerValue& name : change.values[static_cast<std::size_t>(change.selectedIndexes[0])])
            sounds.push_back(std::get<std::string>(name));
        subdivision->sampleName = sounds;
        subdivisionManager->replaceSubdivision(*subdivision);
        // The sound is loaded with the new names right after the subdivision is handed back.
        subdivisionManager->loadSound(*subdivision, sounds, SettingsProvider::useCloud());
        return;
    }
    case Control::duration: {
        auto numerator = integerChoice(change, 0);
        auto denominator = integerChoice(change, 1);
        // Both columns must hold integers; otherwise neither field changes.
        if (!numerator || !denominator)
            return;
        subdivision->numerator = *numerator;
        subdivision->denominator = *denominator;
        break;
    }
    case Control::offsetIncrement: {
        auto increment = integerChoice(change, 0);
        if (!increment)
            return;
        subdivision->offsetIncrement = *increment;
        break;
    }
    case Control::offsetFraction: {
        auto numerator = integerChoice(change, 0);
        auto denominator = integerChoice(change, 1);
        if (!numerator || !denominator)
            return;
        subdivision->offsetNumerator = *numerator;
        subdivision->offsetDenominator = *denominator;
        break;
    }
    default: {
        auto length = integerChoice(change, 0);
        if (!length)
            return;
        subdivision->sequenceLengthInSubdivisions = *length;
        break;
    }
    }
    // Duration, offsets and sequence length share this one hand-back; the cases that return early
    // change nothing.
    subdivisionManager->replaceSubdivision(*subdivision);
}

void MetronomeMiddleware::buttonPressed(const TactivoActions::ButtonPressed& press)
{
    switch (press.type.kind()) {
    case Control::subdivisionColor: {
        const auto* color = press.type.as<ControlType::SubdivisionColor>();
        if (auto subdivision = findSubdivision(color->subdivisionID)) {
            subdivision->color = color->color;
            subdivisionManager->replaceSubdivision(*subdivision);
        }
        return;
    }
    case Control::reorderSubdivision: {
        const auto* reorder = press.type.as<ControlType::ReorderSubdivision>();
        reorderSubdivision(reorder->subdivisionID, reorder->moveBy);
        return;
    }
    case Control::removeButton: {
        const std::string& subdivisionID = subdivisionOf(press.type);
        subdivisionManager->currentMetronome.modify([&](Metronome& metronome) {
            // Every subdivision with this ID is removed, not only the first.
            std::erase_if(metronome.subdivisions,
                          [&](const Subdivision& subdivision) { return subdivision.subdivisionID == subdivisionID; });
        });
        return;
    }
    default:
        return;
    }
}

void MetronomeMiddleware::reorderSubdivision(const std::string& subdivisionID, std::int64_t moveBy)
{
    std::vector<Subdivision> subdivisions = subdivisionManager->currentMetronome.get().subdivisions;
    auto found = std::find_if(subdivisions.begin(), subdivisions.end(), [&](const Subdivision& subdivision) {
        return subdivision.subdivisionID == subdivisionID;
    });
    if (found == subdivisions.end())
        return;
    const auto i = static_cast<std::int64_t>(found - subdivisions.begin());
    const std::optional<std::int64_t> d = checkedSum(i, moveBy);
    // d may equal the size, which means the end. With A, B, C: A by 2 gives target 1 and B, A, C;
    // A by 3 gives B, C, A; C by -1 gives A, C, B.
    if (!d || *d < 0 || *d > static_cast<std::int64_t>(subdivisions.size()))
        return;
    // In front of what stood at d before the move: one place less when that
    // lies behind the taken-out entry.
    Subdivision moving = std::move(*found);
    subdivisions.erase(found);
    const std::int64_t target = *d > i ? *d - 1 : *d;
    subdivisions.insert(subdivisions.begin() + target, std::move(moving));
    subdivisionManager->currentMetronome.modify(
        [&](Metronome& metronome) { metronome.subdivisions = std::move(subdivisions); });
}

// ---- Step and MIDI step data ----

void MetronomeMiddleware::shiftSequencerData(const std::string& subdivisionID, std::int64_t shiftBy)
{
    auto subdivision = findSubdivision(subdivisionID);
    if (!subdivision)
        return;
    // Wrapped by the subdivision's own sequence length; a length of 0 leaves the steps in place.
    subdivision->sequencerData =
        shifted(subdivision->sequencerData, shiftBy, subdivision->sequenceLengthInSubdivisions);
    subdivisionManager->replaceSubdivision(*subdivision);
}

void MetronomeMiddleware::shiftMIDIData(const std::string& subdivisionID, std::int64_t shiftBy)
{
    auto subdivision = findSubdivision(subdivisionID);
    if (!subdivision)
        return;
    // The MIDI notes follow the same sequence length, so steps and notes shifted by equal amounts
    // stay aligned.
    subdivision->midiProperties.midiNotes =
        shifted(subdivision->midiProperties.midiNotes, shiftBy, subdivision->sequenceLengthInSubdivisions);
    subdivisionManager->replaceSubdivision(*subdivision);
}

void MetronomeMiddleware::changeMIDIChannel(const std::string& subdivisionID, std::int64_t channel)
{
    // A channel that does not fit the 8-bit field would land on another one.
    if (channel < 0 || channel > 255)
        return;
    auto subdivision = findSubdivision(subdivisionID);
    if (!subdivision)
        return;
    // The cast keeps the value unchanged after the range check above; MIDI is reloaded once the
    // subdivision is handed back.
    subdivision->midiProperties.midiChannel = static_cast<std::uint8_t>(channel);
    subdivisionManager->replaceSubdivision(*subdivision);
    loadMIDI(*subdivision);
}

void MetronomeMiddleware::changeMIDIPatch(const std::string& subdivisionID, std::int64_t patch)
{
    // -1 sends no program change; the MIDI bridge takes programs 0-255 only.
    if (patch < -1 || patch > 255)
        return;
    auto subdivision = findSubdivision(subdivisionID);
    if (!subdivision)
        return;
    subdivision->midiProperties.programNumber = patch;
    subdivisionManager->replaceSubdivision(*subdivision);
    // Reloaded after the hand-back, so the MIDI load sees the new program.
    loadMIDI(*subdivision);
}

} // namespace tactivo
