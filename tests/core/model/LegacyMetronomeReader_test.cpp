/*
 * Reads metronome documents in the old and last-version layouts through Metronome::decode and
 * checks each derived field. Fixture files cover whole documents. oldDocument builds the smallest
 * old-layout dictionary, and the other tests extend it one key at a time. The tests pin how layer
 * ratios fall back to layer names and how step counts follow the beats of the bar. They also pin
 * which keys must come as a group, which wrong types are ignored and which fail the read, and how
 * old sequencer keys map to step indices.
 */
#include "core/model/LegacyMetronomeReader.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/foundation/PropertyListError.h"
#include "platform/foundation/PropertyListReader.h"

namespace tactivo {
namespace {

using platform::PropertyList;
using platform::PropertyListError;
using platform::PropertyListReader;
using Ints = std::vector<std::int64_t>;
using Names = std::vector<std::string>;
using Dictionary = PropertyList::Dictionary;

// Fixtures live in the records directory under the path given by the TACTIVO_FIXTURES_DIR macro.
std::filesystem::path fixture(const char* name)
{
    return std::filesystem::path(TACTIVO_FIXTURES_DIR) / "records" / name;
}

// Throws a runtime_error naming the missing layer, so gtest reports a failed test with that name.
const Subdivision& layerNamed(const Metronome& metronome, const std::string& name)
{
    for (const Subdivision& layer : metronome.subdivisions) {
        if (layer.subdivisionID == name)
            return layer;
    }
    throw std::runtime_error("no layer " + name);
}

// The document has no app_version, so decode picks the old reader. It carries the three per-layer
// dictionaries that reader requires, which MalformedOldDocumentsFail removes one at a time.
Dictionary oldDocument(Names names)
{
    PropertyList::Array array;
    for (const std::string& name : names)
        array.emplace_back(name);
    return Dictionary{{"subdivision_names", PropertyList(array)},
                      {"soundTypes", Dictionary{}},
                      {"subdivisionNumerators", Dictionary{}},
                      {"subdivisionDenominators", Dictionary{}}};
}

TEST(LegacyMetronomeReader, OldLayoutFixture)
{
    // The fixture's bar is 3/4, so the resolved length is 3 / (4 × 0.25) = 3 quarter beats, and
    // the layer step counts below come from those 3 beats.
    Metronome read = Metronome::decode(PropertyListReader::readFile(fixture("old.metronome")));
    EXPECT_EQ(read.metronomeName, "Old Groove");
    EXPECT_EQ(read.bpm(), 96.0f);
    EXPECT_EQ(read.downbeatEvery, 2);
    EXPECT_EQ(read.repeatForBars, 3);
    EXPECT_TRUE(read.independenceModeOn);
    EXPECT_EQ(read.totalAudibleBars(), 4);
    EXPECT_EQ(read.totalInaudibleBars(), 2);
    EXPECT_EQ(read.timeSignatureNumerators(), Ints{3});
    EXPECT_EQ(read.timeSignatureDenominators(), Ints{4});
    EXPECT_EQ(read.timeSignatureResolvedWithDenominators(), 3.0f);
    EXPECT_EQ(read.appVersion, "2021.0");

    struct Expected {
        std::string name;
        std::string sound;
        std::int64_t numerator, denominator;
        bool isDownbeat, isSequenced, volumeVariation, swings;
        std::int64_t probability, chance;
        float volume, minimum, swing;
        std::int64_t length;
        std::map<std::int64_t, bool> steps;
    };
    // Lengths follow beats × numerator / denominator, cut down to a whole step. For example, 8th
    // is 3 × 2 / 1 = 6, 4thTrip is 3 × 3 / 2 = 4.5 → 4, 16th is 3 × 4 = 12 and fives is 3 × 5 / 4
    // = 3.75 → 3. The downbeat layer has 1.
    const std::vector<Expected> expected = {
        {"8th",
         "Snare",
         2,
         1,
         false,
         true,
         true,
         true,
         100,
         20,
         0.5f,
         0.125f,
         0.75f,
         6,
         {{0, true}, {1, false}, {2, true}}},
        {"4thTrip", "Pop", 3, 2, false, false, false, false, 40, 50, 1.0f, 0.0f, 0.5f, 4, {}},
        // A numerator without a denominator falls back to the name.
        {"16th", "Pop", 4, 1, false, false, false, false, 100, 50, 0.25f, 0.0f, 0.5f, 12, {}},
        {"fives", "Pop", 5, 4, false, false, false, false, 100, 50, 1.0f, 0.0f, 0.5f, 3, {}},
        {"downbeat", "Cowbell", 0, 1, true, false, false, false, 100, 50, 0.75f, 0.0f, 0.5f, 1, {}},
    };
    // The expected entries are in the order the reader returns layers, so a change in that order
    // fails here.
    ASSERT_EQ(read.subdivisions.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Subdivision& layer = read.subdivisions[i];
        const Expected& e = expected[i];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(layer.subdivisionID, e.name);
        // sampleName is a list, and each layer of this fixture reads with a single sound.
        EXPECT_EQ(layer.sampleName, Names{e.sound});
        EXPECT_EQ(layer.numerator, e.numerator);
        EXPECT_EQ(layer.denominator, e.denominator);
        EXPECT_EQ(layer.isDownbeat, e.isDownbeat);
        EXPECT_EQ(layer.isSequenced, e.isSequenced);
        EXPECT_EQ(layer.volumeVariation, e.volumeVariation);
        EXPECT_EQ(layer.swings, e.swings);
        EXPECT_EQ(layer.probability, e.probability);
        EXPECT_EQ(layer.volumeVariationChance, e.chance);
        EXPECT_EQ(layer.volumeLevel, e.volume);
        EXPECT_EQ(layer.minVolumeLevel, e.minimum);
        EXPECT_EQ(layer.swingPercentage, e.swing);
        EXPECT_EQ(layer.sequenceLengthInSubdivisions, e.length);
        EXPECT_EQ(layer.sequencerData, e.steps);
    }
}

TEST(LegacyMetronomeReader, LastVersionFixture)
{
    // The compound bar of 3 + 2 + 2 over quarter notes totals 7 beats and resolves to 7 quarter
    // beats.
    Metronome read = Metronome::decode(PropertyListReader::readFile(fixture("last-version.metronome")));
    EXPECT_EQ(read.metronomeName, "Seven Eight");
    EXPECT_EQ(read.bpm(), 132.0f);
    // The compound segments win over the current arrays and "timesignature".
    EXPECT_EQ(read.timeSignatureNumerators(), (Ints{3, 2, 2}));
    EXPECT_EQ(read.timeSignatureDenominators(), (Ints{4, 4, 4}));
    EXPECT_EQ(read.timeSignatureNumeratorsTotal(), 7);
    EXPECT_EQ(read.timeSignatureResolvedWithDenominators(), 7.0f);
    ASSERT_EQ(read.subdivisions.size(), 3u);

    const Subdivision& downbeat = read.subdivisions[0];
    EXPECT_TRUE(downbeat.isDownbeat);
    EXPECT_EQ(downbeat.sampleName, Names{"Cowbell"});
    EXPECT_EQ(downbeat.sequenceLengthInSubdivisions, 1);

    const Subdivision& eighths = read.subdivisions[1];
    EXPECT_EQ(eighths.sampleName, Names{"Woodblock (High)"});
    EXPECT_TRUE(eighths.swings);
    // From "preset_length" 2 beats; the meter does not touch a set length.
    EXPECT_EQ(eighths.sequenceLengthInSubdivisions, 4);
    EXPECT_EQ(eighths.sequenceRepeatType, MetronomePresetType::cutoff);

    const Subdivision& triplets = read.subdivisions[2];
    // 21 equals the 7 beats of the bar times 3 steps per beat.
    EXPECT_EQ(triplets.sequenceLengthInSubdivisions, 21);
}

TEST(LegacyMetronomeReader, OldLayoutWorkedExamples)
{
    // Without a time signature the bar of 0 beats is no bar: 4/4, and lengths from it.
    Metronome plain = Metronome::decode(PropertyList(oldDocument({"8th", "4thTrip"})));
    // The two named layers come first, in list order. A downbeat layer is appended as the third,
    // and all three get the default Pop sound.
    ASSERT_EQ(plain.subdivisions.size(), 3u);
    // Four beats give these lengths: 8th 4 × 2 / 1 = 8 steps, 4thTrip 4 × 3 / 2 = 6 steps, and
    // downbeat 1.
    const std::vector<std::tuple<std::string, std::int64_t, std::int64_t, bool, std::int64_t>> layers = {
        {"8th", 2, 1, false, 8}, {"4thTrip", 3, 2, false, 6}, {"downbeat", 0, 1, true, 1}};
    for (std::size_t i = 0; i < layers.size(); ++i) {
        const auto& [name, numerator, denominator, isDownbeat, length] = layers[i];
        EXPECT_EQ(plain.subdivisions[i].subdivisionID, name);
        EXPECT_EQ(plain.subdivisions[i].numerator, numerator);
        EXPECT_EQ(plain.subdivisions[i].denominator, denominator);
        EXPECT_EQ(plain.subdivisions[i].isDownbeat, isDownbeat);
        EXPECT_EQ(plain.subdivisions[i].sampleName, Names{"Pop"});
        EXPECT_EQ(plain.subdivisions[i].sequenceLengthInSubdivisions, length);
    }
    EXPECT_EQ(plain.timeSignatureNumerators(), Ints{4});
    EXPECT_EQ(plain.timeSignatureDenominators(), Ints{4});

    Dictionary inThree = oldDocument({"8th", "4thTrip"});
    // Setting only timesignature gives 3 beats over a quarter note: 3/4, resolved to 3.
    inThree.set("timesignature", 3);
    Metronome three = Metronome::decode(PropertyList(inThree));
    EXPECT_EQ(three.timeSignatureNumerators(), Ints{3});
    EXPECT_EQ(three.timeSignatureResolvedWithDenominators(), 3.0f);
    EXPECT_EQ(layerNamed(three, "8th").sequenceLengthInSubdivisions, 6);
    // 4thTrip gets 3 × 3 / 2 = 4.5 steps, cut down to 4, while 8th gets 3 × 2 = 6.
    EXPECT_EQ(layerNamed(three, "4thTrip").sequenceLengthInSubdivisions, 4);
    EXPECT_EQ(layerNamed(three, "downbeat").sequenceLengthInSubdivisions, 1);
}

TEST(LegacyMetronomeReader, NamedLayersFollowLayersOfTheCurrentKey)
{
    // A layer already in the current-layout subdivisions key is read as it stands, keeping its set
    // length of 2. The named layers are added after it.
    Subdivision existing;
    existing.subdivisionID = "kept";
    existing.sequenceLengthInSubdivisions = 2;
    Dictionary document = oldDocument({"downbeat", "8thTrip", "custom"});
    document.set("subdivisions", PropertyList::Array{existing.encode()});
    document.set("timesignature", 4);
    Metronome read = Metronome::decode(PropertyList(document));
    ASSERT_EQ(read.subdivisions.size(), 4u);
    EXPECT_EQ(read.subdivisions[0].subdivisionID, "kept");
    EXPECT_EQ(read.subdivisions[0].sequenceLengthInSubdivisions, 2);
    // "downbeat" listed first stays first and is not added again.
    EXPECT_EQ(read.subdivisions[1].subdivisionID, "downbeat");
    // The 3/1 ratio of 8thTrip comes from its name, since the numerator and denominator
    // dictionaries have no entry for it.
    EXPECT_EQ(read.subdivisions[2].numerator, 3);
    EXPECT_EQ(read.subdivisions[2].denominator, 1);
    EXPECT_EQ(read.subdivisions[3].subdivisionID, "custom");
    // A name without a ratio gets 1/1, so in 4 beats the custom layer has 4 × 1 / 1 = 4 steps.
    EXPECT_EQ(read.subdivisions[3].numerator, 1);
    EXPECT_EQ(read.subdivisions[3].sequenceLengthInSubdivisions, 4);
}

TEST(LegacyMetronomeReader, LastVersionTimeSignature)
{
    struct Case {
        Dictionary document;
        Ints numerators, denominators;
        float resolved;
    };
    // Versions 3.6 and 5 both pick the last-version reader. With isCompoundMeter on, the segments
    // give the numerators, each over 4, so {3, 2} resolves to 3 + 2 = 5 and the array {7} is
    // ignored. Version 5 with timesignature 7 gives 7/4.
    const std::vector<Case> cases = {
        {Dictionary{{"app_version", "3.6"},
                    {"timeSignatureNumerators", PropertyList::Array{7}},
                    {"isCompoundMeter", true},
                    {"compoundSegments", PropertyList::Array{3, 2}}},
         {3, 2},
         {4, 4},
         5.0f},
        {Dictionary{{"app_version", "5"}, {"timesignature", 7}}, {7}, {4}, 7.0f},
        // No segments, or a bar of 0 beats: 4/4.
        {Dictionary{{"app_version", "5"}, {"isCompoundMeter", true}}, {4}, {4}, 4.0f},
        {Dictionary{{"app_version", "5"}}, {4}, {4}, 4.0f},
    };
    for (const Case& c : cases) {
        Metronome read = Metronome::decode(PropertyList(c.document));
        EXPECT_EQ(read.timeSignatureNumerators(), c.numerators);
        EXPECT_EQ(read.timeSignatureDenominators(), c.denominators);
        EXPECT_EQ(read.timeSignatureResolvedWithDenominators(), c.resolved);
    }
}

TEST(LegacyMetronomeReader, VolumeGroupNeedsAllFourEntries)
{
    // Layer a has an entry in all four volume dictionaries. Layer b lacks only a playerMinVolumes
    // entry, so b keeps the variation defaults (off, minimum 0, chance 50) even though its other
    // entries are set.
    Dictionary document = oldDocument({"a", "b"});
    document.set("volumeVariations", Dictionary{{"a", true}, {"b", true}});
    document.set("playerVolumes", Dictionary{{"a", 0.5}, {"b", 0.25}});
    document.set("playerMinVolumes", Dictionary{{"a", 0.125}});
    document.set("volumeVariationChances", Dictionary{{"a", 10}, {"b", 20}});
    Metronome read = Metronome::decode(PropertyList(document));
    EXPECT_TRUE(layerNamed(read, "a").volumeVariation);
    EXPECT_EQ(layerNamed(read, "a").minVolumeLevel, 0.125f);
    EXPECT_EQ(layerNamed(read, "a").volumeVariationChance, 10);
    const Subdivision& b = layerNamed(read, "b");
    EXPECT_FALSE(b.volumeVariation);
    EXPECT_EQ(b.minVolumeLevel, 0.0f);
    EXPECT_EQ(b.volumeVariationChance, 50);
    // "playerVolumes" applies on its own as well.
    EXPECT_EQ(b.volumeLevel, 0.25f);
}

TEST(LegacyMetronomeReader, SwingAmountsOfAnotherTypeAreIgnored)
{
    // Swing amounts count only as a dictionary of reals. An array, a text, or a dictionary holding
    // text leaves the default 0.5, and the read still succeeds.
    for (PropertyList amounts :
         {PropertyList(PropertyList::Array{0.75}), PropertyList("0.75"), PropertyList(Dictionary{{"8th", "0.75"}})}) {
        Dictionary document = oldDocument({"8th"});
        document.set("swingAmounts", amounts);
        EXPECT_EQ(layerNamed(Metronome::decode(PropertyList(document)), "8th").swingPercentage, 0.5f);
    }
    Dictionary document = oldDocument({"8th"});
    // The entry for other, a layer that does not exist, is skipped without failing the read.
    document.set("swingAmounts", Dictionary{{"8th", 0.75}, {"other", 0.1}});
    EXPECT_EQ(layerNamed(Metronome::decode(PropertyList(document)), "8th").swingPercentage, 0.75f);
}

TEST(LegacyMetronomeReader, MalformedOldDocumentsFail)
{
    // Each case starts from a valid old document and breaks one thing, so a throw can only come
    // from that change.
    auto without = [](const char* key) {
        Dictionary document = oldDocument({"8th"});
        document.erase(key);
        return document;
    };
    auto with = [](const char* key, PropertyList value) {
        Dictionary document = oldDocument({"8th"});
        document.set(key, std::move(value));
        return document;
    };
    // Three of the four volume keys are present and playerMinVolumes is absent. A missing
    // dictionary of the group fails the read, while a missing entry for one layer only resets that
    // layer.
    Dictionary volumeGroup = oldDocument({"8th"});
    volumeGroup.set("volumeVariations", Dictionary{{"8th", true}});
    volumeGroup.set("playerVolumes", Dictionary{{"8th", 0.5}});
    volumeGroup.set("volumeVariationChances", Dictionary{{"8th", 10}});

    // Unlike swingAmounts, these keys fail the whole read with PropertyListError when they are
    // missing or hold the wrong type.
    const std::vector<std::pair<const char*, Dictionary>> cases = {
        {"soundTypes missing", without("soundTypes")},
        {"numerators missing", without("subdivisionNumerators")},
        {"denominators missing", without("subdivisionDenominators")},
        {"names not texts", with("subdivision_names", PropertyList::Array{1})},
        {"sound not text", with("soundTypes", Dictionary{{"8th", 3}})},
        {"min volumes missing", volumeGroup},
        {"probabilities as array", with("probabilities", PropertyList::Array{})},
        {"sequencer flag as text", with("randomOrSequencer", Dictionary{{"8th", "yes"}})},
        {"sequencer data not nested", with("sequencerData", Dictionary{{"8th", true}})},
        {"sequencer step not a flag", with("sequencerData", Dictionary{{"8th", Dictionary{{"0-1", 1}}}})},
        {"old repeat as text", with("repeatForBars", "3")},
        {"segments not integers", with("compoundSegments", PropertyList::Array{"3"})},
        {"compound flag as number", with("isCompoundMeter", 1)},
    };
    for (const auto& [label, document] : cases)
        EXPECT_THROW(Metronome::decode(PropertyList(document)), PropertyListError) << label;
}

TEST(LegacyMetronomeReader, ConvertOldSequencerData)
{
    // The layer has 4 steps per beat, and its existing data must be replaced by the conversion.
    Subdivision layer;
    layer.subdivisionID = "16th";
    layer.numerator = 4;
    layer.sequencerData = {{99, true}};
    // Keys read as beat-step and map to beat × numerator + step. So 0-1 → 1, 1-0 → 4, 2-3 → 2 × 4
    // + 3 = 11 and +1-1 → 5, while 3-1-9 → 13 because parts after the second are ignored. The
    // conversion drops keys with a non-number part, a single part, no text, a leading minus, a
    // beat beyond int64, or a beat times 4 beyond int64.
    Dictionary data{{"16th", Dictionary{{"0-1", true},
                                        {"1-0", false},
                                        {"2-3", true},
                                        {"x-1", true},
                                        {"1-x", true},
                                        {"3", true},
                                        {"", true},
                                        {"-1-2", true},
                                        {"+1-1", true},
                                        {"3-1-9", false},
                                        {"9223372036854775807-1", true},
                                        {"99999999999999999999-1", true}}}};
    Subdivision converted = LegacyMetronomeReader::convertOldSequencerData(data, layer);
    EXPECT_EQ(converted.sequencerData,
              (std::map<std::int64_t, bool>{{1, true}, {4, false}, {11, true}, {5, true}, {13, false}}));
    // Apart from sequencerData, the layer must come back unchanged, which copying the old data
    // back and comparing checks.
    converted.sequencerData = layer.sequencerData;
    EXPECT_EQ(converted, layer);

    // No entry for the layer, or no data at all: unchanged.
    EXPECT_EQ(LegacyMetronomeReader::convertOldSequencerData(Dictionary{{"8th", Dictionary{{"0-0", true}}}}, layer),
              layer);
    EXPECT_EQ(LegacyMetronomeReader::convertOldSequencerData(Dictionary{}, layer), layer);
    // An entry without usable keys empties the data.
    EXPECT_TRUE(LegacyMetronomeReader::convertOldSequencerData(Dictionary{{"16th", Dictionary{{"a", true}}}}, layer)
                    .sequencerData.empty());
}

TEST(LegacyMetronomeReader, SetLengthsSurviveAndUndefinedLayersDoNotStopTheRead)
{
    // The set length of 2 is kept, where the meter would give 4 beats × 4 / 1 = 16 steps.
    Subdivision twoSteps;
    twoSteps.subdivisionID = "two";
    twoSteps.numerator = 4;
    twoSteps.sequenceLengthInSubdivisions = 2;
    Subdivision zeroDenominator;
    zeroDenominator.subdivisionID = "zero";
    zeroDenominator.denominator = 0;
    // Version 4 selects the last-version reader, which still reads layers from the subdivisions
    // key.
    Dictionary document{{"app_version", "4"},
                        {"subdivisions", PropertyList::Array{twoSteps.encode(), zeroDenominator.encode()}},
                        {"timesignature", 4}};
    Metronome read = Metronome::decode(PropertyList(document));
    EXPECT_EQ(layerNamed(read, "two").sequenceLengthInSubdivisions, 2);
    // A denominator of 0 reads as the default 1: a quarter-note layer, 4 steps in 4/4.
    EXPECT_EQ(layerNamed(read, "zero").denominator, 1);
    EXPECT_EQ(layerNamed(read, "zero").sequenceLengthInSubdivisions, 4);
}

} // namespace
} // namespace tactivo
