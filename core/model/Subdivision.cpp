/*
 * Holds one click layer's behaviour and its keyed file form. Each default layer gets a random
 * identifier; `decode` starts from such a layer and passes every dictionary entry to
 * `applySubdivisionKey`, which checks types and ranges and keeps defaults for out-of-range
 * numbers. After that loop, `decode` applies the old-preset length and repeat style, which need
 * the ratio already read. `encode` writes the same keys back, with the header's `CodingKeys` tying
 * both sides to the file format. Equality compares every field, while hashing uses only the
 * identifier.
 */
#include "core/model/Subdivision.h"

#include <cmath>
#include <limits>
#include <string_view>

#include "core/model/RandomUUID.h"
#include "core/model/StoredNumber.h"

namespace tactivo {

// Each default layer draws a new identifier, so two default-constructed layers differ in
// `subdivisionID` and do not compare equal.
Subdivision::Subdivision() : subdivisionID(makeRandomUUIDString())
{ }

// A copy keeps `subdivisionID`, so it hashes like its source and compares equal until any field
// changes.
Subdivision::Subdivision(const Subdivision&) = default;
Subdivision::Subdivision(Subdivision&&) noexcept = default;
Subdivision& Subdivision::operator=(const Subdivision&) = default;
Subdivision& Subdivision::operator=(Subdivision&&) noexcept = default;
Subdivision::~Subdivision() = default;

Subdivision Subdivision::everyBeat()
{
    // Starts from a default layer, so each call yields a new identifier; only the sound and the
    // every-beat flag differ from the defaults.
    Subdivision subdivision;
    subdivision.sampleName = {"Clave"};
    subdivision.isEveryBeat = true;
    return subdivision;
}

std::int64_t Subdivision::sequenceLengthForBeats(float lengthInBeats) const
{
    // A downbeat layer has one click per bar whatever its ratio.
    if (isDownbeat)
        return 1;
    // The reader never stores 0 here; this guard keeps the division below defined.
    if (denominator == 0)
        return 1;
    // Clicks of this layer in the span: beats × numerator / denominator. Worked
    // out in double from the exact inputs rather than as beats / (d / n) in
    // float, whose rounded note length drops a whole click for ratios such as
    // 7/1 in 4/4 (27.999998 instead of 28). The small nudge absorbs rounding
    // in a bar length summed from odd denominators.
    double clicks =
        static_cast<double>(lengthInBeats) * static_cast<double>(numerator) / static_cast<double>(denominator);
    // Infinite or NaN beats, or a product too large for a double, end here with 1.
    if (!std::isfinite(clicks))
        return 1;
    // Example: 7/1 in a bar whose float sum came out just under 4 gives 27.9999…; adding 1e-6 × 28
    // lifts it past 28 before flooring, while 3/2 in 4 beats gives exactly 6. The nudge scales
    // with the count, so large counts get the same relative tolerance.
    double whole = std::floor(clicks + 1e-6 * std::fmax(1.0, std::fabs(clicks)));
    // Converting a double outside the int64 range is undefined behaviour, so counts beyond a bound
    // just under 2^63 give 1.
    if (!(whole > -9.2e18 && whole < 9.2e18))
        return 1;
    std::int64_t length = static_cast<std::int64_t>(whole);
    // Example: a 1/8 layer in 4 beats gives 0.5, floored to 0, so 1 is returned to keep at least
    // one step.
    return length == 0 ? 1 : length;
}

void Subdivision::setSubdivisionSequenceLengthsBasedOnMeter(float resolvedTimeSignature)
{
    // Overwrites any length read from a file or set by hand.
    sequenceLengthInSubdivisions = sequenceLengthForBeats(resolvedTimeSignature);
}

double Subdivision::offset() const
{
    // With a zero numerator the increment counts as whole beats; the reader only stores numerators
    // from 1 up.
    if (offsetNumerator == 0)
        return static_cast<double>(offsetIncrement);
    // Example: increment 3, numerator 4, denominator 1 gives 1/4 × 3 = 0.75 beats.
    return static_cast<double>(offsetDenominator) / static_cast<double>(offsetNumerator) *
           static_cast<double>(offsetIncrement);
}

std::string Subdivision::name() const
{
    // Which field is read depends on `isFromPreset` at call time, so flipping the flag after
    // `setName` shows the other field.
    return isFromPreset ? presetName : subdivisionID;
}

void Subdivision::setName(const std::string& name)
{
    // Renaming a non-preset layer changes its identifier and so its `hashValue`; a layer renamed
    // while held in a hashed container is no longer found under its old hash.
    if (isFromPreset)
        presetName = name;
    else
        subdivisionID = name;
}

std::size_t Subdivision::hashValue() const
{
    // Matches `operator==`, which also requires equal identifiers, so equal layers always hash
    // alike.
    return std::hash<std::string>{}(subdivisionID);
}

bool operator==(const Subdivision& lhs, const Subdivision& rhs)
{
    // Also compares `isDownbeat` and `calculatedVolume`, which are never written: a layer whose
    // `calculatedVolume` is not 0 does not compare equal to its own encode-decode round trip.
    // Floats are compared exactly.
    return lhs.subdivisionID == rhs.subdivisionID && lhs.sampleName == rhs.sampleName &&
           lhs.isDownbeat == rhs.isDownbeat && lhs.isEveryBeat == rhs.isEveryBeat &&
           lhs.volumeLevel == rhs.volumeLevel && lhs.minVolumeLevel == rhs.minVolumeLevel &&
           lhs.volumeVariationChance == rhs.volumeVariationChance && lhs.volumeVariation == rhs.volumeVariation &&
           lhs.isMuted == rhs.isMuted && lhs.calculatedVolume == rhs.calculatedVolume &&
           lhs.swingPercentage == rhs.swingPercentage && lhs.swings == rhs.swings &&
           lhs.probability == rhs.probability && lhs.numerator == rhs.numerator && lhs.denominator == rhs.denominator &&
           lhs.isSequenced == rhs.isSequenced && lhs.sequencerData == rhs.sequencerData &&
           lhs.sequenceLengthInSubdivisions == rhs.sequenceLengthInSubdivisions &&
           lhs.sequenceRepeatType == rhs.sequenceRepeatType && lhs.isFromPreset == rhs.isFromPreset &&
           lhs.presetName == rhs.presetName && lhs.presetImage == rhs.presetImage &&
           lhs.offsetIncrement == rhs.offsetIncrement && lhs.offsetNumerator == rhs.offsetNumerator &&
           lhs.offsetDenominator == rhs.offsetDenominator && lhs.midiProperties == rhs.midiProperties &&
           lhs.color == rhs.color;
}

} // namespace tactivo

// Keyed form.

namespace tactivo {

using platform::PropertyList;
using platform::PropertyListError;

namespace {

// Narrows like a plain float conversion (to the nearest float), without undefined
// behaviour for finite values beyond the float range: only from the midpoint between
// the largest float and the next power of two on does a value become infinite.
float narrow(double value)
{
    constexpr double midpoint = 0x1.ffffffp+127;
    if (value >= midpoint)
        return std::numeric_limits<float>::infinity();
    if (value <= -midpoint)
        return -std::numeric_limits<float>::infinity();
    constexpr float largest = std::numeric_limits<float>::max();
    // Between the largest float and the midpoint, round-to-nearest goes down, so the largest float
    // is returned without casting an out-of-range double.
    if (std::fabs(value) > static_cast<double>(largest))
        return value > 0 ? largest : -largest;
    // NaN fails every comparison above and converts to NaN, which the range check in
    // `readFraction` rejects.
    return static_cast<float>(value);
}

// Volumes and swing run from 0 to 1 in the editors; anything else keeps the field's default.
void readFraction(float& field, const PropertyList& value)
{
    // A non-number still throws from `decode`; infinity or NaN fails the 0–1 check and the default
    // stays.
    const float number = narrow(value.decode<double>());
    if (isStoredNumberInRange(number, 0.0f, 1.0f))
        field = number;
}

std::vector<std::string> decodeStrings(const PropertyList& value)
{
    std::vector<std::string> strings;
    // Any element that is not a string throws from `decode`, so the caller loses the whole list
    // rather than part of it.
    const PropertyList::Array& array = value.decode<PropertyList::Array>();
    strings.reserve(array.size());
    for (const PropertyList& element : array)
        strings.push_back(element.decode<std::string>());
    return strings;
}

MetronomePresetType decodePresetType(const PropertyList& value)
{
    auto raw = value.decode<std::int64_t>();
    auto type = metronomePresetTypeFromRawValue(raw);
    // Unlike the old-preset repeat style in `decode`, an unknown raw value here is an error
    // carrying the number, not ignored.
    if (!type)
        throw PropertyListError::dataCorrupted("Cannot initialize MetronomePresetType from invalid Int value " +
                                               std::to_string(raw));
    return *type;
}

// Applies one present subdivision key; false for a key that is not one.
bool applySubdivisionKey(Subdivision& s, const std::string& key, const PropertyList& value)
{
    using Keys = Subdivision::CodingKeys;
    std::string_view k = key;
    // Integers and 0–1 fractions outside their ranges keep the default; `isMuted` and `color` fall
    // back on a wrong type, and every other wrong type throws for `decode` to tag with the key.
    // Denominators and offset parts start at 1, so no zero divisor comes from a file. Numeric
    // swing is on only for 1.
    if (k == Keys::subdivisionID)
        s.subdivisionID = value.decode<std::string>();
    else if (k == Keys::presetName)
        s.presetName = value.decode<std::string>();
    else if (k == Keys::presetImage)
        s.presetImage = value.decode<std::string>();
    else if (k == Keys::numerator) {
        // A value of the wrong type throws from `decode`; a negative or too large one leaves the
        // field alone.
        readStoredInteger(s.numerator, value, 0, Subdivision::largestRatioPart);
        // Only ever sets `isDownbeat`, never clears it; a numerator rejected by the range check
        // keeps the default 1 and no downbeat.
        if (s.numerator == 0)
            s.isDownbeat = true;
    } else if (k == Keys::denominator)
        readStoredInteger(s.denominator, value, 1, Subdivision::largestRatioPart);
    else if (k == Keys::volumeVariationChance)
        readStoredInteger(s.volumeVariationChance, value, 0, 100);
    else if (k == Keys::probability)
        readStoredInteger(s.probability, value, 0, 100);
    else if (k == Keys::sequenceLengthInSubdivisions)
        readStoredInteger(s.sequenceLengthInSubdivisions, value, 0, Subdivision::largestSequenceLength);
    else if (k == Keys::offsetIncrement)
        readStoredInteger(s.offsetIncrement, value, 0, Subdivision::largestRatioPart);
    else if (k == Keys::offsetNumerator)
        readStoredInteger(s.offsetNumerator, value, 1, Subdivision::largestRatioPart);
    else if (k == Keys::offsetDenominator)
        readStoredInteger(s.offsetDenominator, value, 1, Subdivision::largestRatioPart);
    else if (k == Keys::volumeLevel)
        readFraction(s.volumeLevel, value);
    else if (k == Keys::minVolumeLevel)
        readFraction(s.minVolumeLevel, value);
    else if (k == Keys::swingPercentage)
        readFraction(s.swingPercentage, value);
    else if (k == Keys::volumeVariation)
        s.volumeVariation = value.decode<bool>();
    else if (k == Keys::isSequenced)
        s.isSequenced = value.decode<bool>();
    else if (k == Keys::isFromPreset)
        s.isFromPreset = value.decode<bool>();
    else if (k == Keys::isEveryBeat)
        s.isEveryBeat = value.decode<bool>();
    else if (k == Keys::isMuted)
        s.isMuted = value.tryDecode<bool>().value_or(false);
    else if (k == Keys::swings) {
        // Older files stored swing as a number: only 1 means on.
        if (auto number = value.tryDecode<std::int64_t>())
            s.swings = *number == 1;
        else
            s.swings = value.decode<bool>();
    } else if (k == Keys::sequencerData)
        s.sequencerData = value.decode<PropertyList::Dictionary>().decodeIntegerKeyed<bool>();
    else if (k == Keys::sequenceRepeatType)
        s.sequenceRepeatType = decodePresetType(value);
    else if (k == Keys::sampleName) {
        // One name in older files, a list now; anything else keeps the default.
        if (auto single = value.tryDecode<std::string>())
            s.sampleName = {*single};
        // A single name is taken first; the list read then replaces it, and if that read throws
        // PropertyListError the earlier value, single name or default, stays.
        try {
            s.sampleName = decodeStrings(value);
        } catch (const PropertyListError&) {
        }
    } else if (k == Keys::midiProperties)
        s.midiProperties = Subdivision::MIDIProperties::decode(value);
    else if (k == Keys::color)
        s.color = value.tryDecode<std::int64_t>();
    else
        return false;
    // `decode` ignores the result, so unknown keys, including the two old-preset keys handled
    // after its loop, are skipped.
    return true;
}

} // namespace

PropertyList Subdivision::MIDIProperties::encode() const
{
    PropertyList::Dictionary dictionary;
    // All six keys are always written, as the matching `decode` requires each one.
    dictionary.set("useMIDI", PropertyList(useMIDI));
    dictionary.set("useInternalSynth", PropertyList(useInternalSynth));
    dictionary.set("programNumber", PropertyList(programNumber));
    dictionary.set("midiChannel", PropertyList(midiChannel));
    // Step indices become integer keys; each step's notes become an array of encoded notes.
    dictionary.set("midiNotes", PropertyList(PropertyList::Dictionary::fromIntegerKeyed(
                                    midiNotes, [](const std::vector<MIDINote>& notes) {
                                        PropertyList::Array array;
                                        for (const MIDINote& note : notes)
                                            array.push_back(note.encode());
                                        return array;
                                    })));
    dictionary.set("velocityControlledByVolume", PropertyList(velocityControlledByVolume));
    return PropertyList(std::move(dictionary));
}

Subdivision::MIDIProperties Subdivision::MIDIProperties::decode(const PropertyList& value)
{
    const PropertyList::Dictionary& container = value.asDictionary();
    MIDIProperties properties;
    // Each `decode` call throws on a missing key or wrong type, so a partial MIDI dictionary fails
    // the whole layer.
    properties.useMIDI = container.decode<bool>("useMIDI");
    properties.useInternalSynth = container.decode<bool>("useInternalSynth");
    properties.programNumber = container.decode<std::int64_t>("programNumber");
    properties.midiChannel = container.decode<std::uint8_t>("midiChannel");
    properties.midiNotes = container.decode<PropertyList::Dictionary>("midiNotes")
                               .decodeIntegerKeyed<std::vector<MIDINote>>([](const PropertyList& notes) {
                                   std::vector<MIDINote> decoded;
                                   std::size_t index = 0;
                                   for (const PropertyList& note : notes.decode<PropertyList::Array>()) {
                                       try {
                                           decoded.push_back(MIDINote::decode(note));
                                       } catch (const PropertyListError& error) {
                                           // Adds the note's position to the error path before the
                                           // error leaves this step's array.
                                           throw error.atKey("Index " + std::to_string(index));
                                       }
                                       // Counted only after a successful decode, which is every
                                       // note before a failure, so the index matches the array
                                       // position.
                                       ++index;
                                   }
                                   return decoded;
                               });
    properties.velocityControlledByVolume = container.decode<bool>("velocityControlledByVolume");
    return properties;
}

PropertyList Subdivision::encode() const
{
    using Keys = CodingKeys;
    PropertyList::Dictionary d;
    // `isDownbeat` is not written; the reader restores it from a numerator of 0.
    d.set(Keys::subdivisionID, PropertyList(subdivisionID));
    d.set(Keys::numerator, PropertyList(numerator));
    d.set(Keys::denominator, PropertyList(denominator));
    d.set(Keys::volumeLevel, PropertyList(volumeLevel));
    d.set(Keys::minVolumeLevel, PropertyList(minVolumeLevel));
    d.set(Keys::volumeVariation, PropertyList(volumeVariation));
    d.set(Keys::volumeVariationChance, PropertyList(volumeVariationChance));
    d.set(Keys::isMuted, PropertyList(isMuted));
    d.set(Keys::swings, PropertyList(swings));
    d.set(Keys::swingPercentage, PropertyList(swingPercentage));
    d.set(Keys::probability, PropertyList(probability));
    d.set(Keys::sequencerData,
          PropertyList(PropertyList::Dictionary::fromIntegerKeyed(sequencerData, [](bool on) { return on; })));
    d.set(Keys::isSequenced, PropertyList(isSequenced));
    d.set(Keys::sequenceLengthInSubdivisions, PropertyList(sequenceLengthInSubdivisions));
    // Stored as the raw integer, the form `decodePresetType` reads back.
    d.set(Keys::sequenceRepeatType, PropertyList(rawValue(sequenceRepeatType)));
    d.set(Keys::isFromPreset, PropertyList(isFromPreset));
    // Absent options are left out rather than written empty; the reader then keeps its default
    // `nullopt`.
    if (presetImage)
        d.set(Keys::presetImage, PropertyList(*presetImage));
    d.set(Keys::offsetIncrement, PropertyList(offsetIncrement));
    d.set(Keys::offsetNumerator, PropertyList(offsetNumerator));
    d.set(Keys::offsetDenominator, PropertyList(offsetDenominator));
    d.set(Keys::presetName, PropertyList(presetName));
    // Always a list, even for one name; the single-string form is only read.
    PropertyList::Array names;
    for (const std::string& name : sampleName)
        names.emplace_back(name);
    d.set(Keys::sampleName, PropertyList(std::move(names)));
    d.set(Keys::isEveryBeat, PropertyList(isEveryBeat));
    d.set(Keys::midiProperties, midiProperties.encode());
    if (color)
        d.set(Keys::color, PropertyList(*color));
    return PropertyList(std::move(d));
}

Subdivision Subdivision::decode(const PropertyList& value)
{
    const PropertyList::Dictionary& container = value.asDictionary();
    Subdivision subdivision;
    for (const auto& entry : container) {
        try {
            applySubdivisionKey(subdivision, entry.key, entry.value);
        } catch (const PropertyListError& error) {
            // The entry's key is added to the error path, so the caller sees which field failed.
            throw error.atKey(entry.key);
        }
    }

    // Old presets kept their length in beats and their repeat style apart.
    if (auto presetLength = container.tryDecode<std::int64_t>(CodingKeys::presetLength);
        presetLength && *presetLength != 0) {
        // Runs after the loop so the file's numerator, denominator and downbeat flag are in place.
        // Example: preset_length 4 with a 3/1 layer gives 12 clicks, replacing any stored
        // `sequenceLengthInSubdivisions`.
        const std::int64_t length = subdivision.sequenceLengthForBeats(static_cast<float>(*presetLength));
        // A length outside what the editors can make leaves whatever the loop read.
        if (isStoredIntegerInRange(length, 1, largestSequenceLength))
            subdivision.sequenceLengthInSubdivisions = length;
    }
    if (auto style = container.tryDecode<std::int64_t>(CodingKeys::presetRepeatStyle)) {
        // An unknown raw value is ignored here, whereas the `sequenceRepeatType` key throws on
        // one; when both keys exist, this one wins.
        if (auto type = metronomePresetTypeFromRawValue(*style))
            subdivision.sequenceRepeatType = *type;
    }
    return subdivision;
}

} // namespace tactivo
