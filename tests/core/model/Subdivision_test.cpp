/*
 * Tests the Subdivision layer model: its defaults, its random identifier, naming that switches on
 * isFromPreset, swing and offset arithmetic, the sequence length derived from a bar length,
 * equality and hashing, the repeat-type raw values, and its keyed dictionary form. Equality
 * compares every stored field, while the hash depends only on the identifier. Encoding writes a
 * fixed key order and leaves out unset optional fields. Decoding falls back to defaults on some
 * keys but throws on a wrong type in others, derives isDownbeat from a numerator of 0, and can
 * derive the sequence length from preset_length.
 */
#include "core/model/Subdivision.h"

#include <functional>
#include <limits>
#include <regex>
#include <set>

#include <gtest/gtest.h>

#include "platform/foundation/PropertyListError.h"
#include "platform/foundation/PropertyListReader.h"
#include "platform/foundation/PropertyListWriter.h"

namespace tactivo {
namespace {

TEST(Subdivision, Defaults)
{
    Subdivision subdivision;
    // The identifier is an upper-case random UUID: the third group starts with 4 and the fourth
    // with 8, 9, A or B.
    EXPECT_TRUE(std::regex_match(subdivision.subdivisionID,
                                 std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
        << subdivision.subdivisionID;
    // The sample list holds one empty name by default, not zero names.
    EXPECT_EQ(subdivision.sampleName, std::vector<std::string>{""});
    EXPECT_FALSE(subdivision.isDownbeat);
    EXPECT_FALSE(subdivision.isEveryBeat);
    EXPECT_EQ(subdivision.volumeLevel, 1.0f);
    EXPECT_EQ(subdivision.minVolumeLevel, 0.0f);
    // volumeVariationChance and probability are whole percentages (50 and 100), while the volumes
    // and swing are fractions.
    EXPECT_EQ(subdivision.volumeVariationChance, 50);
    EXPECT_FALSE(subdivision.volumeVariation);
    EXPECT_FALSE(subdivision.isMuted);
    // calculatedVolume starts at 0, and the keyed-form tests below show it is never written.
    EXPECT_EQ(subdivision.calculatedVolume, 0.0f);
    EXPECT_EQ(subdivision.swingPercentage, 0.5f);
    EXPECT_FALSE(subdivision.swings);
    EXPECT_EQ(subdivision.probability, 100);
    EXPECT_EQ(subdivision.numerator, 1);
    EXPECT_EQ(subdivision.denominator, 1);
    EXPECT_FALSE(subdivision.isSequenced);
    EXPECT_TRUE(subdivision.sequencerData.empty());
    EXPECT_EQ(subdivision.sequenceLengthInSubdivisions, 0);
    EXPECT_EQ(subdivision.sequenceRepeatType, MetronomePresetType::loop);
    EXPECT_FALSE(subdivision.isFromPreset);
    EXPECT_EQ(subdivision.presetName, "");
    EXPECT_FALSE(subdivision.presetImage.has_value());
    EXPECT_EQ(subdivision.offsetIncrement, 0);
    EXPECT_EQ(subdivision.offsetNumerator, 1);
    EXPECT_EQ(subdivision.offsetDenominator, 1);
    // By default MIDI output is off, the internal synth is on, and velocity follows volume.
    EXPECT_FALSE(subdivision.midiProperties.useMIDI);
    EXPECT_TRUE(subdivision.midiProperties.useInternalSynth);
    EXPECT_EQ(subdivision.midiProperties.programNumber, 0);
    EXPECT_EQ(subdivision.midiProperties.midiChannel, 0);
    EXPECT_TRUE(subdivision.midiProperties.midiNotes.empty());
    EXPECT_TRUE(subdivision.midiProperties.velocityControlledByVolume);
    EXPECT_FALSE(subdivision.color.has_value());
    EXPECT_EQ(subdivision.itemType(), MetronomeItemType::subdivision);
}

TEST(Subdivision, FreshIdentifiersDiffer)
{
    std::set<std::string> identifiers;
    // Each default-constructed layer draws a new identifier, and 200 in a row must all differ.
    for (int i = 0; i < 200; ++i)
        identifiers.insert(Subdivision().subdivisionID);
    EXPECT_EQ(identifiers.size(), 200u);

    Subdivision a;
    Subdivision b;
    // Two defaults differ only by identifier, so copying the identifier across makes them equal.
    EXPECT_FALSE(a == b);
    Subdivision copy = a;
    EXPECT_EQ(copy, a);
    b.subdivisionID = a.subdivisionID;
    EXPECT_EQ(a, b);
}

TEST(Subdivision, EveryBeat)
{
    Subdivision everyBeat = Subdivision::everyBeat();
    EXPECT_EQ(everyBeat.sampleName, std::vector<std::string>{"Clave"});
    EXPECT_TRUE(everyBeat.isEveryBeat);
    EXPECT_EQ(everyBeat.numerator, 1);
    EXPECT_EQ(everyBeat.denominator, 1);
    // everyBeat() also draws a fresh identifier, so two calls never compare equal.
    EXPECT_FALSE(everyBeat == Subdivision::everyBeat());
}

TEST(Subdivision, NameFollowsThePresetFlag)
{
    Subdivision subdivision;
    subdivision.subdivisionID = "layer";
    subdivision.presetName = "Shuffle";
    // Without isFromPreset, the name is the identifier and setName renames the identifier, leaving
    // presetName alone. filename appends .preset to whichever text is the name.
    EXPECT_EQ(subdivision.name(), "layer");
    EXPECT_EQ(subdivision.filename(), "layer.preset");
    subdivision.setName("renamed");
    EXPECT_EQ(subdivision.subdivisionID, "renamed");
    EXPECT_EQ(subdivision.presetName, "Shuffle");

    subdivision.isFromPreset = true;
    // With isFromPreset set, both name() and setName switch to presetName, and the identifier is
    // untouched.
    EXPECT_EQ(subdivision.name(), "Shuffle");
    EXPECT_EQ(subdivision.filename(), "Shuffle.preset");
    subdivision.setName("Clave groove");
    EXPECT_EQ(subdivision.presetName, "Clave groove");
    EXPECT_EQ(subdivision.subdivisionID, "renamed");
}

TEST(Subdivision, CanSwingOnEvenNumerators)
{
    // canSwing holds exactly for even numerators, including 0 and negative ones.
    for (auto [numerator, expected] : std::vector<std::pair<std::int64_t, bool>>{
             {0, true}, {1, false}, {2, true}, {3, false}, {4, true}, {6, true}, {-2, true}, {-3, false}}) {
        Subdivision subdivision;
        subdivision.numerator = numerator;
        EXPECT_EQ(subdivision.canSwing(), expected) << numerator;
    }
}

TEST(Subdivision, Offset)
{
    Subdivision subdivision;
    subdivision.offsetIncrement = 3;
    subdivision.offsetNumerator = 0;
    // The offset is the increment divided by offsetNumerator/offsetDenominator: 3 ÷ 2/1 gives 1.5
    // and 1 ÷ 3/2 gives 2/3. A numerator of 0 returns the increment, 3, unchanged.
    EXPECT_EQ(subdivision.offset(), 3.0);
    subdivision.offsetNumerator = 2;
    subdivision.offsetDenominator = 1;
    EXPECT_EQ(subdivision.offset(), 1.5);
    subdivision.offsetNumerator = 3;
    subdivision.offsetDenominator = 2;
    subdivision.offsetIncrement = 1;
    EXPECT_EQ(subdivision.offset(), 2.0 / 3.0);
}

TEST(Subdivision, SequenceLengthFromTheMeter)
{
    struct Case {
        std::int64_t numerator, denominator;
        float bar;
        std::int64_t expected;
    };
    // The length is bar × numerator ÷ denominator with the fraction dropped, so 3/2 in 3 beats
    // gives 4.5 and becomes 4. A result under one click, such as 1/4 in 3 beats (0.75) or an empty
    // bar, becomes 1, yet a negative bar gives a negative length.
    const std::vector<Case> cases = {
        {3, 2, 4.0f, 6},
        {3, 1, 4.0f, 12},
        {2, 3, 3.0f, 2},
        {1, 2, 3.0f, 1},
        {4, 1, 3.5f, 14},
        {4, 1, 5.0f, 20},
        {2, 1, 3.0f, 6},
        {3, 2, 3.0f, 4},
        {1, 4, 3.0f, 1},
        {1, 1, 0.0f, 1},
        {7, 3, 0.0f, 1},
        // Ratios whose note length is not exact in binary still count every
        // click of the bar.
        {7, 1, 4.0f, 28},
        {7, 4, 4.0f, 7},
        {5, 3, 9.0f, 15},
        {7, 3, 3.0f, 7},
        {5, 1, 4.0f, 20},
        {9, 5, 10.0f, 18},
        // Odd denominators in the meter: 4/3 (1.3333334f) beats hold 4 triplets.
        {3, 1, 4.0f / 3.0f, 4},
        // A negative bar gives a negative length.
        {1, 1, -2.0f, -2},
    };
    for (const Case& c : cases) {
        Subdivision subdivision;
        subdivision.numerator = c.numerator;
        subdivision.denominator = c.denominator;
        subdivision.setSubdivisionSequenceLengthsBasedOnMeter(c.bar);
        EXPECT_EQ(subdivision.sequenceLengthInSubdivisions, c.expected)
            << c.numerator << "/" << c.denominator << " in " << c.bar;
    }
}

TEST(Subdivision, SequenceLengthOfDownbeatsAndUndefinedLayersIsOne)
{
    Subdivision downbeat;
    downbeat.isDownbeat = true;
    downbeat.numerator = 0;
    // A downbeat always gets length 1, whatever the bar, a negative one included.
    for (float bar : {0.0f, 3.5f, 400.0f, -1.0f}) {
        downbeat.setSubdivisionSequenceLengthsBasedOnMeter(bar);
        EXPECT_EQ(downbeat.sequenceLengthInSubdivisions, 1);
    }

    Subdivision zeroDenominator;
    zeroDenominator.denominator = 0;
    zeroDenominator.setSubdivisionSequenceLengthsBasedOnMeter(4.0f);
    EXPECT_EQ(zeroDenominator.sequenceLengthInSubdivisions, 1);

    // int64 max clicks per beat times a bar of 1e30, or of infinity, exceeds the 64-bit range, and
    // the length falls back to 1.
    Subdivision huge;
    huge.numerator = std::numeric_limits<std::int64_t>::max();
    huge.setSubdivisionSequenceLengthsBasedOnMeter(1e30f);
    EXPECT_EQ(huge.sequenceLengthInSubdivisions, 1);
    huge.setSubdivisionSequenceLengthsBasedOnMeter(std::numeric_limits<float>::infinity());
    EXPECT_EQ(huge.sequenceLengthInSubdivisions, 1);
}

TEST(Subdivision, EqualityCoversEveryStoredFieldAndHashingOnlyTheIdentifier)
{
    const Subdivision base;
    // Each lambda changes one stored field. Every change must break equality, and every change
    // that keeps the identifier must keep the hash.
    std::vector<std::function<void(Subdivision&)>> changes = {
        [](Subdivision& s) { s.subdivisionID = "x"; },
        [](Subdivision& s) { s.sampleName = {"Clave"}; },
        [](Subdivision& s) { s.isDownbeat = true; },
        [](Subdivision& s) { s.isEveryBeat = true; },
        [](Subdivision& s) { s.volumeLevel = 0.5f; },
        [](Subdivision& s) { s.minVolumeLevel = 0.5f; },
        [](Subdivision& s) { s.volumeVariationChance = 10; },
        [](Subdivision& s) { s.volumeVariation = true; },
        [](Subdivision& s) { s.isMuted = true; },
        [](Subdivision& s) { s.calculatedVolume = 0.5f; },
        [](Subdivision& s) { s.swingPercentage = 0.6f; },
        [](Subdivision& s) { s.swings = true; },
        [](Subdivision& s) { s.probability = 50; },
        [](Subdivision& s) { s.numerator = 2; },
        [](Subdivision& s) { s.denominator = 2; },
        [](Subdivision& s) { s.isSequenced = true; },
        [](Subdivision& s) { s.sequencerData[0] = true; },
        [](Subdivision& s) { s.sequenceLengthInSubdivisions = 4; },
        [](Subdivision& s) { s.sequenceRepeatType = MetronomePresetType::cutoff; },
        [](Subdivision& s) { s.isFromPreset = true; },
        [](Subdivision& s) { s.presetName = "p"; },
        [](Subdivision& s) { s.presetImage = ""; },
        [](Subdivision& s) { s.offsetIncrement = 1; },
        [](Subdivision& s) { s.offsetNumerator = 2; },
        [](Subdivision& s) { s.offsetDenominator = 2; },
        [](Subdivision& s) { s.midiProperties.useMIDI = true; },
        [](Subdivision& s) { s.midiProperties.useInternalSynth = false; },
        [](Subdivision& s) { s.midiProperties.programNumber = -1; },
        [](Subdivision& s) { s.midiProperties.midiChannel = 9; },
        [](Subdivision& s) { s.midiProperties.midiNotes[0] = {MIDINote(60, 0, 100, 1)}; },
        [](Subdivision& s) { s.midiProperties.velocityControlledByVolume = false; },
        [](Subdivision& s) { s.color = 0; },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        Subdivision changed = base;
        changes[i](changed);
        EXPECT_FALSE(changed == base) << "change " << i;
        // Only the first change touches the identifier, so it alone is exempt from the hash check.
        if (changed.subdivisionID == base.subdivisionID) {
            EXPECT_EQ(std::hash<Subdivision>{}(changed), std::hash<Subdivision>{}(base)) << "change " << i;
        }
    }

    Subdivision notes = base;
    notes.midiProperties.midiNotes[0] = {MIDINote(60, 0, 100, 1)};
    Subdivision otherNote = notes;
    otherNote.midiProperties.midiNotes[0] = {MIDINote(60, 0, 100, 2)};
    // Notes are compared by value, down to the last MIDINote constructor argument.
    EXPECT_FALSE(notes == otherNote);

    Subdivision notANumber = base;
    notANumber.volumeLevel = std::numeric_limits<float>::quiet_NaN();
    // A NaN volume makes a layer unequal even to itself, as in plain float comparison.
    EXPECT_FALSE(notANumber == notANumber);
}

TEST(MetronomePresetType, RawValues)
{
    // Raw values 0, 1 and 2 map to noRepeat, cutoff and loop. Any other value gives no result
    // rather than a default.
    EXPECT_EQ(metronomePresetTypeFromRawValue(0), MetronomePresetType::noRepeat);
    EXPECT_EQ(metronomePresetTypeFromRawValue(1), MetronomePresetType::cutoff);
    EXPECT_EQ(metronomePresetTypeFromRawValue(2), MetronomePresetType::loop);
    EXPECT_FALSE(metronomePresetTypeFromRawValue(3).has_value());
    EXPECT_FALSE(metronomePresetTypeFromRawValue(-1).has_value());
    EXPECT_EQ(rawValue(MetronomePresetType::loop), 2);
}

} // namespace
} // namespace tactivo

// Keyed form.

namespace tactivo {
namespace {

using platform::PropertyList;
using platform::PropertyListError;
using Dictionary = PropertyList::Dictionary;
using Names = std::vector<std::string>;

// Wraps a dictionary in a property list and decodes it as a Subdivision.
Subdivision read(Dictionary dictionary)
{
    return Subdivision::decode(PropertyList(std::move(dictionary)));
}

// A midiProperties dictionary with all six keys and in-range values. The strict cases below copy
// it and break one entry each.
Dictionary validMIDI()
{
    return Dictionary{{"useMIDI", true},  {"useInternalSynth", false}, {"programNumber", 5},
                      {"midiChannel", 9}, {"midiNotes", Dictionary{}}, {"velocityControlledByVolume", false}};
}

// Moves nearly every field away from its default, so a round trip exercises each key. It uses a
// negative step and step 0, channel 255, a negative colour, and a step mapped to an empty note
// list. isDownbeat and calculatedVolume stay at their defaults because neither is written.
Subdivision fullySet()
{
    Subdivision s;
    s.subdivisionID = "layer";
    s.sampleName = {"Clap", "Snare"};
    s.isEveryBeat = true;
    s.volumeLevel = 0.3f;
    s.minVolumeLevel = 0.1f;
    s.volumeVariationChance = 70;
    s.volumeVariation = true;
    s.isMuted = true;
    s.swingPercentage = 0.66f;
    s.swings = true;
    s.probability = 12;
    s.numerator = 5;
    s.denominator = 3;
    s.isSequenced = true;
    s.sequencerData = {{-1, true}, {0, false}, {10, true}};
    s.sequenceLengthInSubdivisions = 11;
    s.sequenceRepeatType = MetronomePresetType::noRepeat;
    s.isFromPreset = true;
    s.presetName = "Quintuplets";
    s.presetImage = "fives";
    s.offsetIncrement = 2;
    s.offsetNumerator = 3;
    s.offsetDenominator = 2;
    s.midiProperties.useMIDI = true;
    s.midiProperties.programNumber = 127;
    s.midiProperties.midiChannel = 255;
    s.midiProperties.midiNotes = {{0, {MIDINote(0, 255, 1, -3)}}, {4, {}}};
    s.color = -7;
    return s;
}

TEST(SubdivisionKeyedForm, WritesEveryKeyInFileOrder)
{
    // The exact key order encode must produce. isDownbeat and calculatedVolume have no key.
    const std::vector<std::string> all = {"name",
                                          "numerator",
                                          "denominator",
                                          "volume",
                                          "min_volume",
                                          "volume_variation",
                                          "volume_variation_chance",
                                          "is_muted",
                                          "swings",
                                          "swings_amount",
                                          "probability",
                                          "sequencer_data",
                                          "is_sequenced",
                                          "sequenceLengthInSubdivisions",
                                          "sequenceRepeatType",
                                          "is_from_preset",
                                          "preset_image_name",
                                          "beat_offset",
                                          "beat_offset_numerator",
                                          "beat_offset_denominator",
                                          "preset_name",
                                          "sound_type",
                                          "isEveryBeat",
                                          "midiProperties",
                                          "color"};
    PropertyList encoded = fullySet().encode();
    EXPECT_EQ(encoded.asDictionary().keys(), all);
    EXPECT_EQ(encoded.find("midiProperties")->asDictionary().keys(),
              (Names{"useMIDI", "useInternalSynth", "programNumber", "midiChannel", "midiNotes",
                     "velocityControlledByVolume"}));
    // Sequencer steps become a dictionary keyed by the step number as text, in the order of the
    // step map.
    EXPECT_EQ(encoded.find("sequencer_data")->asDictionary().keys(), (Names{"-1", "0", "10"}));
    // The repeat type is written as its raw number, and noRepeat is 0.
    EXPECT_EQ(*encoded.find("sequenceRepeatType"), PropertyList(0));

    std::vector<std::string> withoutOptionals = all;
    std::erase(withoutOptionals, "preset_image_name");
    std::erase(withoutOptionals, "color");
    // A default layer has no preset image and no colour, so those two keys are left out, while the
    // other keys are still written.
    EXPECT_EQ(Subdivision().encode().asDictionary().keys(), withoutOptionals);
}

TEST(SubdivisionKeyedForm, RoundTripsThroughXML)
{
    Subdivision downbeat;
    downbeat.numerator = 0;
    downbeat.isDownbeat = true;
    Subdivision emptySounds;
    emptySounds.sampleName = {};
    // The downbeat must come back flagged from its numerator of 0, and an empty sample list must
    // stay empty rather than turn into one empty name.
    for (const Subdivision& s : {Subdivision(), fullySet(), downbeat, emptySounds, Subdivision::everyBeat()}) {
        std::string xml = platform::PropertyListWriter::xmlData(s.encode());
        // The XML text is printed when a case fails.
        EXPECT_EQ(Subdivision::decode(platform::PropertyListReader::read(xml)), s) << xml;
    }
}

TEST(SubdivisionKeyedForm, DownbeatAndCalculatedVolumeAreNotWritten)
{
    Subdivision downbeat;
    downbeat.numerator = 0;
    downbeat.isDownbeat = true;
    downbeat.calculatedVolume = 0.7f;
    PropertyList encoded = downbeat.encode();
    EXPECT_EQ(*encoded.find("numerator"), PropertyList(0));
    // Decoding the property list directly, without XML, must give the same result for these keys.
    Subdivision back = Subdivision::decode(encoded);
    EXPECT_TRUE(back.isDownbeat);
    // calculatedVolume is not written, so it reads back as 0 and must be restored before
    // comparing.
    EXPECT_EQ(back.calculatedVolume, 0.0f);
    back.calculatedVolume = 0.7f;
    EXPECT_EQ(back, downbeat);

    // Only a numerator of 0 marks the downbeat; the flag alone is lost.
    Subdivision flagged;
    flagged.isDownbeat = true;
    EXPECT_FALSE(Subdivision::decode(flagged.encode()).isDownbeat);
}

TEST(SubdivisionKeyedForm, EmptyDictionaryReadsAsAFreshDefault)
{
    // Missing and unknown keys, including the wrongly cased Name, are ignored and every field
    // takes its default. The identifier is the exception: it is drawn fresh on each read.
    Subdivision a = read({});
    Subdivision b = read({{"unknown", "x"}, {"Name", 5}});
    EXPECT_NE(a.subdivisionID, b.subdivisionID);
    b.subdivisionID = a.subdivisionID;
    EXPECT_EQ(a, b);
    Subdivision fresh;
    fresh.subdivisionID = a.subdivisionID;
    EXPECT_EQ(a, fresh);
}

TEST(SubdivisionKeyedForm, TolerantKeys)
{
    struct Case {
        const char* label;
        Dictionary data;
        std::function<void(const Subdivision&)> check;
    };
    // On these keys a value of the wrong type or out of range is replaced by the default instead
    // of throwing. sound_type takes one string or a list of strings, and anything else gives one
    // empty name. swings accepts true or a number equal to 1, while is_muted accepts only a
    // boolean. A volume that is not finite or does not fit a float stays 1, and a swing of minus
    // infinity stays 0.5.
    const std::vector<Case> cases = {
        {"one sound name",
         {{"sound_type", "Cowbell"}},
         [](const Subdivision& s) { EXPECT_EQ(s.sampleName, Names{"Cowbell"}); }},
        {"list of names",
         {{"sound_type", PropertyList::Array{"1", "2"}}},
         [](const Subdivision& s) {
             EXPECT_EQ(s.sampleName, (Names{"1", "2"}));
         }},
        {"sound as number", {{"sound_type", 4}}, [](const Subdivision& s) { EXPECT_EQ(s.sampleName, Names{""}); }},
        {"mixed list",
         {{"sound_type", PropertyList::Array{"1", 2}}},
         [](const Subdivision& s) { EXPECT_EQ(s.sampleName, Names{""}); }},
        {"swings 1", {{"swings", 1}}, [](const Subdivision& s) { EXPECT_TRUE(s.swings); }},
        {"swings 1.0", {{"swings", 1.0}}, [](const Subdivision& s) { EXPECT_TRUE(s.swings); }},
        {"swings 0", {{"swings", 0}}, [](const Subdivision& s) { EXPECT_FALSE(s.swings); }},
        {"swings 2", {{"swings", 2}}, [](const Subdivision& s) { EXPECT_FALSE(s.swings); }},
        {"swings true", {{"swings", true}}, [](const Subdivision& s) { EXPECT_TRUE(s.swings); }},
        {"muted as text", {{"is_muted", "1"}}, [](const Subdivision& s) { EXPECT_FALSE(s.isMuted); }},
        {"muted as number", {{"is_muted", 1}}, [](const Subdivision& s) { EXPECT_FALSE(s.isMuted); }},
        {"muted", {{"is_muted", true}}, [](const Subdivision& s) { EXPECT_TRUE(s.isMuted); }},
        {"colour as text", {{"color", "red"}}, [](const Subdivision& s) { EXPECT_FALSE(s.color.has_value()); }},
        {"colour", {{"color", 3}}, [](const Subdivision& s) { EXPECT_EQ(s.color, 3); }},
        {"volume as integer", {{"volume", 1}}, [](const Subdivision& s) { EXPECT_EQ(s.volumeLevel, 1.0f); }},
        {"volume beyond float", {{"volume", 1e300}}, [](const Subdivision& s) { EXPECT_EQ(s.volumeLevel, 1.0f); }},
        {"volume just above the largest float",
         {{"volume", 3.4028235e38}},
         [](const Subdivision& s) { EXPECT_EQ(s.volumeLevel, 1.0f); }},
        {"volume not a number",
         {{"volume", std::numeric_limits<double>::quiet_NaN()}},
         [](const Subdivision& s) { EXPECT_EQ(s.volumeLevel, 1.0f); }},
        {"swing below none",
         {{"swings_amount", -std::numeric_limits<double>::infinity()}},
         [](const Subdivision& s) { EXPECT_EQ(s.swingPercentage, 0.5f); }},
        {"numerator 0", {{"numerator", 0}}, [](const Subdivision& s) { EXPECT_TRUE(s.isDownbeat); }},
        {"preset length in beats",
         {{"numerator", 2}, {"denominator", 1}, {"sequenceLengthInSubdivisions", 99}, {"preset_length", 4}},
         [](const Subdivision& s) { EXPECT_EQ(s.sequenceLengthInSubdivisions, 8); }},
        {"preset length beyond the editors' longest sequence",
         {{"numerator", 2}, {"denominator", 1}, {"sequenceLengthInSubdivisions", 99}, {"preset_length", 40'000}},
         [](const Subdivision& s) { EXPECT_EQ(s.sequenceLengthInSubdivisions, 99); }},
        {"preset length before the ratio",
         {{"preset_length", 4}, {"numerator", 3}, {"denominator", 2}},
         [](const Subdivision& s) { EXPECT_EQ(s.sequenceLengthInSubdivisions, 6); }},
        {"preset length 0",
         {{"sequenceLengthInSubdivisions", 99}, {"preset_length", 0}},
         [](const Subdivision& s) { EXPECT_EQ(s.sequenceLengthInSubdivisions, 99); }},
        {"preset length as text",
         {{"sequenceLengthInSubdivisions", 99}, {"preset_length", "4"}},
         [](const Subdivision& s) { EXPECT_EQ(s.sequenceLengthInSubdivisions, 99); }},
        {"preset length of a downbeat",
         {{"numerator", 0}, {"preset_length", 4}},
         [](const Subdivision& s) { EXPECT_EQ(s.sequenceLengthInSubdivisions, 1); }},
        {"preset length, ratio 7/1",
         {{"numerator", 7}, {"preset_length", 4}},
         [](const Subdivision& s) { EXPECT_EQ(s.sequenceLengthInSubdivisions, 28); }},
        {"repeat style",
         {{"sequenceRepeatType", 2}, {"preset_repeat_style", 0}},
         [](const Subdivision& s) { EXPECT_EQ(s.sequenceRepeatType, MetronomePresetType::noRepeat); }},
        {"repeat style out of range",
         {{"sequenceRepeatType", 1}, {"preset_repeat_style", 3}},
         [](const Subdivision& s) { EXPECT_EQ(s.sequenceRepeatType, MetronomePresetType::cutoff); }},
        {"repeat style as text",
         {{"preset_repeat_style", "1"}},
         [](const Subdivision& s) { EXPECT_EQ(s.sequenceRepeatType, MetronomePresetType::loop); }},
    };
    // preset_length, when a positive number within the limit, replaces
    // sequenceLengthInSubdivisions with beats × ratio whatever the key order (4 beats at 3/2 gives
    // 6), and a downbeat still gets 1. Otherwise the stored length stays. An in-range
    // preset_repeat_style replaces sequenceRepeatType, otherwise the stored type stays, and text
    // is ignored.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        c.check(read(c.data));
    }
}

TEST(SubdivisionKeyedForm, StrictKeysFailTheWholeRead)
{
    // Each MIDI variant breaks one rule: a missing flag, a channel outside 0 to 255, a note
    // dictionary holding only noteNumber, or a step key that is not a number.
    Dictionary noVelocityFlag = validMIDI();
    noVelocityFlag.erase("velocityControlledByVolume");
    Dictionary channel300 = validMIDI();
    channel300.set("midiChannel", 300);
    Dictionary channelNegative = validMIDI();
    channelNegative.set("midiChannel", -1);
    Dictionary badNotes = validMIDI();
    badNotes.set("midiNotes", Dictionary{{"0", PropertyList::Array{Dictionary{{"noteNumber", 60}}}}});
    Dictionary textStep = validMIDI();
    textStep.set("midiNotes", Dictionary{{"first", PropertyList::Array{}}});

    // A wrong type on any of these keys throws and aborts the whole read. Integer keys reject
    // text, fractions and booleans, and boolean keys reject numbers and text. sequencer_data must
    // map numeric keys to booleans, and sequenceRepeatType must be 0, 1 or 2. An empty
    // midiProperties throws too.
    const std::vector<std::pair<const char*, PropertyList>> cases = {
        {"name", 5},
        {"preset_name", false},
        {"preset_image_name", 3},
        {"numerator", "2"},
        {"numerator", 2.5},
        {"denominator", true},
        {"volume_variation_chance", "50"},
        {"probability", 1.5},
        {"sequenceLengthInSubdivisions", "4"},
        {"beat_offset", false},
        {"beat_offset_numerator", "1"},
        {"beat_offset_denominator", PropertyList::Array{}},
        {"volume", "loud"},
        {"min_volume", true},
        {"swings_amount", "0.5"},
        {"volume_variation", 1},
        {"is_sequenced", "true"},
        {"is_from_preset", 0},
        {"isEveryBeat", "no"},
        {"swings", "yes"},
        {"sequencer_data", PropertyList::Array{true}},
        {"sequencer_data", Dictionary{{"a", true}}},
        {"sequencer_data", Dictionary{{"0", 1}}},
        {"sequenceRepeatType", 3},
        {"sequenceRepeatType", -1},
        {"sequenceRepeatType", "2"},
        {"midiProperties", "none"},
        {"midiProperties", Dictionary{}},
        {"midiProperties", noVelocityFlag},
        {"midiProperties", channel300},
        {"midiProperties", channelNegative},
        {"midiProperties", badNotes},
        {"midiProperties", textStep},
    };
    for (const auto& [key, value] : cases) {
        // A valid name is included, so each failure can only come from the key under test.
        EXPECT_THROW(read(Dictionary{{"name", "ok"}, {key, value}}), PropertyListError)
            << key << " = " << value.description();
    }
    // A top level that is not a dictionary also throws.
    EXPECT_THROW(Subdivision::decode(PropertyList("layer")), PropertyListError);
}

TEST(SubdivisionKeyedForm, MIDIPropertiesReadBack)
{
    Dictionary midi = validMIDI();
    // midiNotes keys are step numbers as text, read back as integers, and each holds an array of
    // encoded notes.
    midi.set("midiNotes", Dictionary{{"2", PropertyList::Array{MIDINote(60, 1, 2, 3).encode()}}});
    Subdivision s = read(Dictionary{{"midiProperties", midi}});
    EXPECT_TRUE(s.midiProperties.useMIDI);
    EXPECT_FALSE(s.midiProperties.useInternalSynth);
    EXPECT_EQ(s.midiProperties.programNumber, 5);
    EXPECT_EQ(s.midiProperties.midiChannel, 9);
    EXPECT_FALSE(s.midiProperties.velocityControlledByVolume);
    EXPECT_EQ(s.midiProperties.midiNotes,
              (std::map<std::int64_t, std::vector<MIDINote>>{{2, {MIDINote(60, 1, 2, 3)}}}));
}

} // namespace
} // namespace tactivo
