/*
 * Builds the built-in metronomes, keeps the time signature's derived values in step with its two
 * arrays, checks time signatures, and converts a metronome to and from its keyed property-list
 * form. The setters and modify helpers end in numeratorsChanged or updateResolvedTimeSignature:
 * the first recomputes the beat total and then the resolved bar length, the second recomputes only
 * the bar length, and only when both arrays have the same length. Decoding parses "app_version"
 * with versionNumber and picks the current-layout reader or one of the legacy readers. The current
 * reader ends by swapping an invalid time signature for 4/4.
 */
#include "core/model/Metronome.h"

#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <string_view>

#include "core/model/LegacyMetronomeReader.h"
#include "core/model/StoredNumber.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace tactivo {

Metronome::Metronome() = default;
Metronome::Metronome(const Metronome&) = default;
Metronome::Metronome(Metronome&&) noexcept = default;
Metronome& Metronome::operator=(const Metronome&) = default;
Metronome& Metronome::operator=(Metronome&&) noexcept = default;
Metronome::~Metronome() = default;

// Two layers: a downbeat layer with sequence length 1 and a quarter layer with probability 100 and
// sequence length 4. Numerators are set before denominators; both arrays stay at length 1, so
// after each setter the resolved bar length is 4 / (4 × 0.25) = 4 quarter notes.
Metronome Metronome::defaultMetronome()
{
    Metronome metronome;
    metronome.metronomeName = "Default Metronome";
    metronome.setTempo(120.0f);
    metronome.setTimeSignatureNumerators({4});
    metronome.setTimeSignatureDenominators({4});

    Subdivision downbeat;
    downbeat.subdivisionID = "downbeat";
    downbeat.sampleName = {"Cowbell"};
    downbeat.isDownbeat = true;
    downbeat.numerator = 0;
    downbeat.denominator = 1;
    downbeat.sequenceLengthInSubdivisions = 1;

    Subdivision quarter;
    quarter.subdivisionID = "quarter";
    quarter.sampleName = {"Woodblock (Medium)"};
    quarter.probability = 100;
    quarter.sequenceLengthInSubdivisions = 4;

    metronome.subdivisions = {downbeat, quarter};
    return metronome;
}

// Tempo 110 in 4/4 with six layers: a downbeat at volume 0.3, a MIDI downbeat with note 48, and
// four MIDI woodblock layers with probability 0.
Metronome Metronome::MIDIdefaultMetronome()
{
    Metronome metronome;
    metronome.metronomeName = "Default Metronome";
    metronome.setTempo(110.0f);
    metronome.setTimeSignatureNumerators({4});
    metronome.setTimeSignatureDenominators({4});

    // Every note built here is on channel 0 at velocity 127 and lasts one step of its layer.
    auto note = [](std::uint8_t number) { return MIDINote(number, 0, 127, 1); };

    Subdivision downbeat;
    downbeat.subdivisionID = "downbeat";
    downbeat.sampleName = {"Cowbell"};
    downbeat.isDownbeat = true;
    downbeat.volumeLevel = 0.3f;
    downbeat.numerator = 0;
    downbeat.denominator = 1;
    downbeat.sequenceLengthInSubdivisions = 1;

    Subdivision downbeat2;
    downbeat2.subdivisionID = "downbeat2";
    downbeat2.sampleName = {"Cowbell"};
    downbeat2.isDownbeat = true;
    downbeat2.numerator = 0;
    downbeat2.denominator = 1;
    downbeat2.sequenceLengthInSubdivisions = 1;
    downbeat2.midiProperties.useMIDI = true;
    // Note 48 is stored under index 0 of the layer's MIDI notes.
    downbeat2.midiProperties.midiNotes[0] = {note(48)};

    // The woodblock layers differ only in numerator, denominator and notes; all use MIDI with
    // probability 0 and sequence length 1, their notes under index 0.
    auto woodblock = [&](std::int64_t numerator, std::int64_t denominator, std::vector<MIDINote> notes) {
        Subdivision layer;
        layer.sampleName = {"Woodblock (Medium)"};
        layer.probability = 0;
        layer.numerator = numerator;
        layer.denominator = denominator;
        layer.sequenceLengthInSubdivisions = 1;
        layer.midiProperties.useMIDI = true;
        layer.midiProperties.midiNotes[0] = std::move(notes);
        return layer;
    };

    // The last woodblock (4 over 1) holds two notes, 72 and 77, under the same index.
    metronome.subdivisions = {
        downbeat,
        downbeat2,
        woodblock(2, 1, {note(65)}),
        woodblock(2, 1, {note(67)}),
        woodblock(3, 2, {note(70)}),
        woodblock(4, 1, {note(72), note(77)}),
    };
    return metronome;
}

// Storing first matters: numeratorsChanged reads the new array to rebuild the beat total and the
// resolved length.
void Metronome::setTimeSignatureNumerators(std::vector<std::int64_t> numerators)
{
    timeSignatureNumerators_ = std::move(numerators);
    numeratorsChanged();
}

// Only the resolved length depends on the denominators; the beat total is left as it is.
void Metronome::setTimeSignatureDenominators(std::vector<std::int64_t> denominators)
{
    timeSignatureDenominators_ = std::move(denominators);
    updateResolvedTimeSignature();
}

// Example: numerators {3, 2} give a total of 5. The sum starts at 0, so an empty array gives 0.
void Metronome::numeratorsChanged()
{
    std::int64_t total = 0;
    for (std::int64_t numerator : timeSignatureNumerators_) {
        // Saturate rather than overflow on absurd stored values.
        if (__builtin_add_overflow(total, numerator, &total))
            total = numerator > 0 ? INT64_MAX : INT64_MIN;
    }
    timeSignatureNumeratorsTotal_ = total;
    updateResolvedTimeSignature();
}

// Each segment adds numerator / (denominator / 4) quarter notes: 3/8 + 2/8 gives 3 / 2 + 2 / 2 =
// 2.5. Two empty arrays give 0.
void Metronome::updateResolvedTimeSignature()
{
    // Mid-edit the arrays may briefly differ in length; keep the last
    // consistent value until they match again.
    if (timeSignatureNumerators_.size() != timeSignatureDenominators_.size())
        return;
    float resolved = 0.0f;
    for (std::size_t i = 0; i < timeSignatureNumerators_.size(); ++i)
        resolved += static_cast<float>(timeSignatureNumerators_[i]) /
                    (static_cast<float>(timeSignatureDenominators_[i]) * 0.25f);
    timeSignatureResolvedWithDenominators_ = resolved;
}

// independenceModeOn is taken from the inaudible count, not from the new total: with 0 inaudible
// bars, setting 3 audible bars turns the mode off.
void Metronome::setTotalAudibleBars(std::int64_t total)
{
    independenceModeOn = totalInaudibleBars_ != 0;
    totalAudibleBars_ = total;
}

// Example: setting 2 turns independence mode on and setting 0 turns it off, whatever the audible
// total.
void Metronome::setTotalInaudibleBars(std::int64_t total)
{
    totalInaudibleBars_ = total;
    independenceModeOn = total != 0;
}

std::string Metronome::timeSignatureString() const
{
    std::string text;
    std::size_t count = std::min(timeSignatureNumerators_.size(), timeSignatureDenominators_.size());
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0)
            text += " + ";
        text += std::to_string(timeSignatureNumerators_[i]);
        text += '/';
        text += std::to_string(timeSignatureDenominators_[i]);
    }
    return text;
}

// Floats are compared with ==, so a metronome holding a NaN tempo or increment is not equal even
// to a copy of itself. The two derived time-signature fields are compared as well.
bool operator==(const Metronome& lhs, const Metronome& rhs)
{
    return lhs.subdivisions == rhs.subdivisions && lhs.metronomeName == rhs.metronomeName && lhs.bpm_ == rhs.bpm_ &&
           lhs.timeSignatureNumerators_ == rhs.timeSignatureNumerators_ &&
           lhs.timeSignatureDenominators_ == rhs.timeSignatureDenominators_ &&
           lhs.timeSignatureNumeratorsTotal_ == rhs.timeSignatureNumeratorsTotal_ &&
           lhs.timeSignatureResolvedWithDenominators_ == rhs.timeSignatureResolvedWithDenominators_ &&
           lhs.downbeatEvery == rhs.downbeatEvery && lhs.repeatForBars == rhs.repeatForBars &&
           lhs.independenceModeOn == rhs.independenceModeOn && lhs.totalInaudibleBars_ == rhs.totalInaudibleBars_ &&
           lhs.totalAudibleBars_ == rhs.totalAudibleBars_ && lhs.randomAudibleBars == rhs.randomAudibleBars &&
           lhs.audibleBarsProbability == rhs.audibleBarsProbability &&
           lhs.downbeatAudibleDuringInaudibleBars == rhs.downbeatAudibleDuringInaudibleBars &&
           lhs.tempoVariationIncrement == rhs.tempoVariationIncrement &&
           lhs.tempoVariationBarsBetweenIncrements == rhs.tempoVariationBarsBetweenIncrements &&
           lhs.tempoVariationEndTempo == rhs.tempoVariationEndTempo && lhs.countoffLength == rhs.countoffLength &&
           lhs.metronomeTimerInSeconds == rhs.metronomeTimerInSeconds && lhs.appVersion == rhs.appVersion;
}

// Walks beats in order and stops before beat index `position`. With {3, 2} over {8, 8} each beat
// adds 1 / (8 × 0.25) = 0.5: position 4 gives 2.0, position 0 gives 0, and any position past the 5
// beats gives the full 2.5.
float calculatedResolvedTimeSignature(const std::vector<std::int64_t>& numerators,
                                      const std::vector<std::int64_t>& denominators, std::int64_t position)
{
    if (numerators.size() != denominators.size())
        return -1.0f;
    float sum = 0.0f;
    std::int64_t beat = 0;
    for (std::size_t segment = 0; segment < numerators.size(); ++segment) {
        for (std::int64_t i = 0; i < numerators[segment]; ++i, ++beat) {
            if (beat >= position)
                return sum;
            sum += 1.0f / (static_cast<float>(denominators[segment]) * 0.25f);
        }
    }
    return sum;
}

// Example: {100, 100} over {4, 4} passes the size and part checks but sums to 200 beats, above
// 199, so it fails; {3, 2} over {8, 8} passes.
bool Metronome::isValidTimeSignature(const std::vector<std::int64_t>& numerators,
                                     const std::vector<std::int64_t>& denominators)
{
    // Every segment has a beat at least: more segments than a bar has beats
    // fail before any is looked at.
    if (numerators.empty() || numerators.size() != denominators.size() ||
        numerators.size() > static_cast<std::size_t>(largestBeatsInBar))
        return false;
    auto inRange = [](std::int64_t part) { return isStoredIntegerInRange(part, 1, largestTimeSignaturePart); };
    if (!std::all_of(numerators.begin(), numerators.end(), inRange) ||
        !std::all_of(denominators.begin(), denominators.end(), inRange))
        return false;
    // Parts of 1-199 in at most 199 segments: the sum cannot overflow.
    std::int64_t beats = 0;
    for (std::int64_t numerator : numerators)
        beats += numerator;
    return beats <= largestBeatsInBar;
}

// Numerators go first: between the two calls the arrays may differ in length, so the resolved
// length only updates once the denominators are set too, ending at 4.
void Metronome::keepOnlyAValidTimeSignature()
{
    if (isValidTimeSignature(timeSignatureNumerators_, timeSignatureDenominators_))
        return;
    setTimeSignatureNumerators({4});
    setTimeSignatureDenominators({4});
}

// Reads the resolved bar length, so it must run after the time signature is final; a layer that
// already has a nonzero length keeps it.
void Metronome::fillMissingSequenceLengths()
{
    for (Subdivision& layer : subdivisions) {
        if (layer.sequenceLengthInSubdivisions == 0)
            layer.setSubdivisionSequenceLengthsBasedOnMeter(timeSignatureResolvedWithDenominators_);
    }
}

// Keyed form.

using platform::PropertyList;
using platform::PropertyListError;

namespace {

PropertyList encodeIntegers(const std::vector<std::int64_t>& integers)
{
    PropertyList::Array array;
    array.reserve(integers.size());
    for (std::int64_t integer : integers)
        array.emplace_back(integer);
    return PropertyList(std::move(array));
}

// Reads an array of integers; a bad element is rethrown through atKey with its position, "Index 2"
// for the third.
std::vector<std::int64_t> decodeIntegers(const PropertyList& value)
{
    std::vector<std::int64_t> integers;
    std::size_t index = 0;
    for (const PropertyList& element : value.decode<PropertyList::Array>()) {
        try {
            integers.push_back(element.decode<std::int64_t>());
        } catch (const PropertyListError& error) {
            throw error.atKey("Index " + std::to_string(index));
        }
        ++index;
    }
    return integers;
}

// Same pattern for layers: Subdivision::decode reads each element, and a failure is tagged with
// the element's index.
std::vector<Subdivision> decodeSubdivisions(const PropertyList& value)
{
    std::vector<Subdivision> layers;
    std::size_t index = 0;
    for (const PropertyList& element : value.decode<PropertyList::Array>()) {
        try {
            layers.push_back(Subdivision::decode(element));
        } catch (const PropertyListError& error) {
            throw error.atKey("Index " + std::to_string(index));
        }
        ++index;
    }
    return layers;
}

// Made once on first call and kept for the rest of the process, so strtod_l reads '.' as the
// decimal point whatever locale the process has set.
locale_t cLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

} // namespace

// Rejects up front what strtod_l would otherwise skip or accept: leading whitespace, a '+' sign,
// and hex after an optional '-'. Examples: "3.5" gives 3.5 and "1e1" gives 10, while " 3.5", "+8"
// and "-0x8" give none. The empty check comes first so front() always has a character.
std::optional<double> Metronome::versionNumber(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    switch (text.front()) {
    case ' ':
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case '\0':
    case '+':
        return std::nullopt;
    default:
        break;
    }
    std::string_view digits = text;
    if (digits.front() == '-')
        digits.remove_prefix(1);
    if (digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        return std::nullopt;
    // An embedded NUL would end the conversion early; the length check below
    // then rejects the text.
    char* end = nullptr;
    double number = strtod_l(text.c_str(), &end, cLocale());
    // The whole text must be used: "8.0a" stops at 'a' and "-" converts nothing, so both give
    // none.
    if (end != text.c_str() + text.size())
        return std::nullopt;
    return number;
}

// Each layer is encoded first; the dictionary then gets every key, appVersion as stored. With the
// default "2021.0", decode reads the result back through the current layout, since 2021 ≥ 8.
PropertyList Metronome::encode() const
{
    PropertyList::Array layers;
    layers.reserve(subdivisions.size());
    for (const Subdivision& layer : subdivisions)
        layers.push_back(layer.encode());

    PropertyList::Dictionary d;
    d.set(CodingKeys::appVersion, PropertyList(appVersion));
    d.set(CodingKeys::bpm, PropertyList(bpm_));
    d.set(CodingKeys::downbeatEvery, PropertyList(downbeatEvery));
    d.set(CodingKeys::metronomeName, PropertyList(metronomeName));
    d.set(CodingKeys::timeSignatureNumerators, encodeIntegers(timeSignatureNumerators_));
    d.set(CodingKeys::timeSignatureDenominators, encodeIntegers(timeSignatureDenominators_));
    d.set(CodingKeys::totalInaudibleBars, PropertyList(totalInaudibleBars_));
    d.set(CodingKeys::totalAudibleBars, PropertyList(totalAudibleBars_));
    d.set(CodingKeys::repeatForBars, PropertyList(repeatForBars));
    d.set(CodingKeys::independenceModeOn, PropertyList(independenceModeOn));
    d.set(CodingKeys::randomAudibleBars, PropertyList(randomAudibleBars));
    d.set(CodingKeys::audibleBarsProbability, PropertyList(audibleBarsProbability));
    d.set(CodingKeys::downbeatAudibleDuringInaudibleBars, PropertyList(downbeatAudibleDuringInaudibleBars));
    d.set(CodingKeys::tempoVariationIncrement, PropertyList(tempoVariationIncrement));
    d.set(CodingKeys::tempoVariationBarsBetweenIncrements, PropertyList(tempoVariationBarsBetweenIncrements));
    d.set(CodingKeys::tempoVariationEndTempo, PropertyList(tempoVariationEndTempo));
    d.set(CodingKeys::countoffLength, PropertyList(countoffLength));
    d.set(CodingKeys::metronomeTimerInSeconds, PropertyList(metronomeTimerInSeconds));
    d.set(CodingKeys::subdivisions, PropertyList(std::move(layers)));
    return PropertyList(std::move(d));
}

// The lower bound is the smallest positive float, so 0 and negative tempos are refused: a stored 0
// or 600 leaves the default 80, while 120 is kept.
void Metronome::readTempo(const PropertyList& value)
{
    const float tempo = value.decode<float>();
    if (isStoredNumberInRange(tempo, std::numeric_limits<float>::denorm_min(), maximumTempo))
        bpm_ = tempo;
}

// Keys that match none of the current-layout names are ignored.
void Metronome::readCurrentLayout(const PropertyList::Dictionary& container)
{
    for (const auto& entry : container) {
        std::string_view key = entry.key;
        const PropertyList& value = entry.value;
        try {
            // The two bar totals are written straight to their fields, not through the setters, so
            // independenceModeOn comes only from its own key. The time-signature arrays do go
            // through the setters; whichever key comes first, the resolved length settles once
            // both arrays have the same length.
            if (key == CodingKeys::bpm)
                readTempo(value);
            else if (key == CodingKeys::downbeatEvery)
                readStoredInteger(downbeatEvery, value, 0);
            else if (key == CodingKeys::metronomeName)
                metronomeName = value.decode<std::string>();
            else if (key == CodingKeys::timeSignatureNumerators)
                setTimeSignatureNumerators(decodeIntegers(value));
            else if (key == CodingKeys::timeSignatureDenominators)
                setTimeSignatureDenominators(decodeIntegers(value));
            else if (key == CodingKeys::totalInaudibleBars)
                readStoredInteger(totalInaudibleBars_, value, 0);
            else if (key == CodingKeys::totalAudibleBars)
                readStoredInteger(totalAudibleBars_, value, 0);
            else if (key == CodingKeys::repeatForBars)
                readStoredInteger(repeatForBars, value, 0);
            else if (key == CodingKeys::independenceModeOn)
                independenceModeOn = value.decode<bool>();
            else if (key == CodingKeys::randomAudibleBars)
                randomAudibleBars = value.decode<bool>();
            else if (key == CodingKeys::audibleBarsProbability)
                readStoredInteger(audibleBarsProbability, value, 0, 100);
            else if (key == CodingKeys::downbeatAudibleDuringInaudibleBars)
                downbeatAudibleDuringInaudibleBars = value.decode<bool>();
            else if (key == CodingKeys::tempoVariationIncrement) {
                // The scheduler bounds the tempo it steps to; only a number that is not one is refused.
                const float increment = value.decode<float>();
                // An infinite or NaN increment leaves the default 0; any finite value, negative
                // included, is stored.
                if (std::isfinite(increment))
                    tempoVariationIncrement = increment;
            } else if (key == CodingKeys::tempoVariationBarsBetweenIncrements)
                readStoredInteger(tempoVariationBarsBetweenIncrements, value, 1);
            else if (key == CodingKeys::tempoVariationEndTempo)
                tempoVariationEndTempo = value.decode<std::int64_t>();
            else if (key == CodingKeys::countoffLength)
                readStoredInteger(countoffLength, value, 0);
            else if (key == CodingKeys::metronomeTimerInSeconds)
                readStoredInteger(metronomeTimerInSeconds, value, 0, largestTimerInSeconds);
            else if (key == CodingKeys::subdivisions)
                subdivisions = decodeSubdivisions(value);
        } catch (const PropertyListError& error) {
            // The key is added to the error, so a bad third layer is reported under "Index 2" and
            // then under "subdivisions".
            throw error.atKey(key);
        }
    }
    // Runs after every key so it judges the final pair: numerators {3, 2} with no denominator key
    // leave denominators at {4}, the lengths differ, and the metronome reads as 4/4.
    keepOnlyAValidTimeSignature();
}

// Layout by version: 8 or above is current, 3.5 up to below 8 is last-version, and anything else
// is old, including an absent or unreadable "app_version" and NaN, which fails both comparisons.
// Example: "7.9" picks the last-version reader.
Metronome Metronome::decode(const PropertyList& value)
{
    const PropertyList::Dictionary& container = value.asDictionary();
    Metronome metronome;

    std::optional<double> version;
    if (auto text = container.decodeIfPresent<std::string>(CodingKeys::appVersion))
        version = versionNumber(*text);

    if (version && *version >= 8.0)
        metronome.readCurrentLayout(container);
    else if (version && *version >= 3.5)
        LegacyMetronomeReader::readLastVersionLayout(metronome, container);
    else
        LegacyMetronomeReader::readOldLayout(metronome, container);
    return metronome;
}

} // namespace tactivo
