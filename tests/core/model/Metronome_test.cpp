/*
 * Tests Metronome as a record and in its keyed form. The first part checks the defaults and the
 * derived totals the time-signature and bar-count setters keep. It also covers equality, the
 * built-in default and MIDI metronomes, and the file name. The keyed-form part encodes and decodes
 * through PropertyList and XML and compares with the current.metronome fixture. It pins how decode
 * treats stored values: out-of-range numbers keep their defaults, impossible time signatures read
 * as 4/4, wrong types fail the whole read, and the app_version text chooses the current,
 * last-version or old reader.
 */
#include "core/model/Metronome.h"

#include <clocale>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "platform/foundation/PropertyListError.h"
#include "platform/foundation/PropertyListReader.h"
#include "platform/foundation/PropertyListWriter.h"

namespace tactivo {
namespace {

TEST(Metronome, DefaultsMatchTheRecordTable)
{
    // Metronome() is also what decode returns for a current document holding only app_version, so
    // these are the values a file gets for keys it leaves out.
    Metronome metronome;
    EXPECT_TRUE(metronome.subdivisions.empty());
    EXPECT_EQ(metronome.metronomeName, "");
    EXPECT_EQ(metronome.bpm(), 80.0f);
    EXPECT_EQ(metronome.timeSignatureNumerators(), std::vector<std::int64_t>{4});
    EXPECT_EQ(metronome.timeSignatureDenominators(), std::vector<std::int64_t>{4});
    EXPECT_EQ(metronome.timeSignatureNumeratorsTotal(), 4);
    EXPECT_EQ(metronome.timeSignatureResolvedWithDenominators(), 4.0f);
    EXPECT_EQ(metronome.downbeatEvery, 1);
    EXPECT_EQ(metronome.repeatForBars, 0);
    EXPECT_FALSE(metronome.independenceModeOn);
    EXPECT_EQ(metronome.totalInaudibleBars(), 0);
    EXPECT_EQ(metronome.totalAudibleBars(), 1);
    EXPECT_FALSE(metronome.randomAudibleBars);
    EXPECT_EQ(metronome.audibleBarsProbability, 100);
    EXPECT_TRUE(metronome.downbeatAudibleDuringInaudibleBars);
    EXPECT_EQ(metronome.tempoVariationIncrement, 0.0f);
    // tempoVariationBarsBetweenIncrements starts at 1, the lowest value decode accepts for it.
    EXPECT_EQ(metronome.tempoVariationBarsBetweenIncrements, 1);
    EXPECT_EQ(metronome.tempoVariationEndTempo, 0);
    EXPECT_EQ(metronome.countoffLength, 0);
    EXPECT_EQ(metronome.metronomeTimerInSeconds, 0);
    // The encoding writes this text as app_version, which WritesEveryKeyInFileOrder checks.
    EXPECT_EQ(metronome.appVersion, "2021.0");
    EXPECT_EQ(metronome.itemType(), MetronomeItemType::metronome);
}

TEST(Metronome, ResolvedLengthWaitsUntilBothArraysHaveTheSameLength)
{
    Metronome metronome;
    // Numerators {3, 2} sum to 5 at once. With denominators still {4}, the lengths differ, and the
    // resolved length keeps its earlier 4.0.
    metronome.setTimeSignatureNumerators({3, 2});
    EXPECT_EQ(metronome.timeSignatureNumeratorsTotal(), 5);
    EXPECT_EQ(metronome.timeSignatureResolvedWithDenominators(), 4.0f);

    // Now both arrays have two entries: 3 / (8 × 0.25) + 2 / (8 × 0.25) = 1.5 + 1 = 2.5 quarter
    // beats.
    metronome.setTimeSignatureDenominators({8, 8});
    EXPECT_EQ(metronome.timeSignatureNumeratorsTotal(), 5);
    EXPECT_EQ(metronome.timeSignatureResolvedWithDenominators(), 2.5f);
}

TEST(Metronome, EmptyArrays)
{
    Metronome metronome;
    // With no numerators and denominators {4}, the lengths differ and 4.0 stays. Once both arrays
    // are empty, the sum over no segments is 0.
    metronome.setTimeSignatureNumerators({});
    EXPECT_EQ(metronome.timeSignatureNumeratorsTotal(), 0);
    EXPECT_EQ(metronome.timeSignatureResolvedWithDenominators(), 4.0f);
    metronome.setTimeSignatureDenominators({});
    EXPECT_EQ(metronome.timeSignatureResolvedWithDenominators(), 0.0f);
}

TEST(Metronome, InPlaceChangesKeepTheDerivedTotals)
{
    Metronome metronome;
    // The modify callbacks change an array in place, and the totals are recomputed afterwards. {4,
    // 3} totals 7, but with a single denominator the resolved length stays 4.
    metronome.modifyTimeSignatureNumerators([](auto& numerators) { numerators.push_back(3); });
    EXPECT_EQ(metronome.timeSignatureNumeratorsTotal(), 7);
    EXPECT_EQ(metronome.timeSignatureResolvedWithDenominators(), 4.0f);
    // {4, 3} over {4, 8} resolves to 4 / 1 + 3 / 2 = 5.5.
    metronome.modifyTimeSignatureDenominators([](auto& denominators) { denominators.push_back(8); });
    EXPECT_EQ(metronome.timeSignatureResolvedWithDenominators(), 5.5f);
    // {2, 3} over {4, 8} gives a total of 5 and a resolved length of 2 + 1.5 = 3.5.
    metronome.modifyTimeSignatureNumerators([](auto& numerators) { numerators[0] = 2; });
    EXPECT_EQ(metronome.timeSignatureNumeratorsTotal(), 5);
    EXPECT_EQ(metronome.timeSignatureResolvedWithDenominators(), 3.5f);
}

TEST(Metronome, ZeroDenominatorGivesANonFiniteLengthWithoutFailing)
{
    Metronome metronome;
    // 4 / (0 × 0.25) divides by zero in float arithmetic and gives infinity rather than throwing.
    metronome.setTimeSignatureDenominators({0});
    EXPECT_TRUE(std::isinf(metronome.timeSignatureResolvedWithDenominators()));
}

TEST(Metronome, BarTotalsDeriveIndependenceMode)
{
    Metronome metronome;
    // The audible setter alone leaves independence off because the inaudible count is still 0.
    metronome.setTotalAudibleBars(5);
    EXPECT_FALSE(metronome.independenceModeOn);
    EXPECT_EQ(metronome.totalAudibleBars(), 5);

    // Two inaudible bars turn independence on, and zero turns it off again below.
    metronome.setTotalInaudibleBars(2);
    EXPECT_TRUE(metronome.independenceModeOn);
    metronome.independenceModeOn = false;
    // The audible setter looks at the inaudible count, not at its argument.
    metronome.setTotalAudibleBars(0);
    EXPECT_TRUE(metronome.independenceModeOn);

    metronome.setTotalInaudibleBars(0);
    EXPECT_FALSE(metronome.independenceModeOn);
    EXPECT_EQ(metronome.totalInaudibleBars(), 0);
}

TEST(Metronome, SetTempoStoresTheValueUnchanged)
{
    Metronome metronome;
    // setTempo neither clamps nor rejects, so 0 and negative tempos are stored. Decode refuses
    // such values in a file and keeps the default.
    metronome.setTempo(7);
    EXPECT_EQ(metronome.bpm(), 7.0f);
    metronome.setTempo(0.0f);
    EXPECT_EQ(metronome.bpm(), 0.0f);
    metronome.setTempo(-12.5f);
    EXPECT_EQ(metronome.bpm(), -12.5f);
    metronome.setTempo(std::int64_t{900});
    EXPECT_EQ(metronome.bpm(), 900.0f);
}

TEST(Metronome, TimeSignatureString)
{
    struct Case {
        std::vector<std::int64_t> numerators, denominators;
        const char* text;
    };
    // Segments pair each numerator with the denominator at the same index, up to the shorter
    // array, joined by +. The third numerator in {3, 2, 2} has no denominator and is left out.
    // Empty arrays give an empty text.
    for (const Case& c : std::vector<Case>{
             {{3, 2}, {8, 8}, "3/8 + 2/8"},
             {{3, 2, 2}, {8, 8}, "3/8 + 2/8"},
             {{4}, {4}, "4/4"},
             {{}, {}, ""},
         }) {
        Metronome metronome;
        metronome.setTimeSignatureNumerators(c.numerators);
        metronome.setTimeSignatureDenominators(c.denominators);
        EXPECT_EQ(metronome.timeSignatureString(), c.text);
    }
}

TEST(Metronome, CalculatedResolvedTimeSignature)
{
    // The third argument caps the beats walked. For 4 beats, 3/8 gives 3 × 0.5 = 1.5 quarter beats
    // and one beat of 2/4 adds 1, making 2.5. With 99 beats both segments count fully: 1.5 + 2 =
    // 3.5.
    EXPECT_EQ(calculatedResolvedTimeSignature({3, 2}, {8, 4}, 4), 2.5f);
    // A count of zero or below walks no beats and gives 0.
    EXPECT_EQ(calculatedResolvedTimeSignature({3, 2}, {8, 4}, 0), 0.0f);
    EXPECT_EQ(calculatedResolvedTimeSignature({3, 2}, {8, 4}, -3), 0.0f);
    EXPECT_EQ(calculatedResolvedTimeSignature({3, 2}, {8, 4}, 99), 3.5f);
    // Arrays of different lengths give -1 instead of a length.
    EXPECT_EQ(calculatedResolvedTimeSignature({3, 2}, {8}, 2), -1.0f);
    EXPECT_EQ(calculatedResolvedTimeSignature({}, {}, 2), 0.0f);
    // A negative segment has no beats; the walk carries on with the next one.
    EXPECT_EQ(calculatedResolvedTimeSignature({-2, 2}, {4, 8}, 2), 1.0f);
}

TEST(Metronome, EqualityCoversEveryStoredField)
{
    const Metronome base;
    // Each change alters one stored field of a copy of the default, so each must break equality on
    // its own.
    std::vector<std::function<void(Metronome&)>> changes = {
        [](Metronome& m) { m.subdivisions.push_back(Subdivision()); },
        [](Metronome& m) { m.metronomeName = "x"; },
        [](Metronome& m) { m.setTempo(81); },
        [](Metronome& m) { m.setTimeSignatureNumerators({3}); },
        [](Metronome& m) { m.setTimeSignatureDenominators({8}); },
        [](Metronome& m) { m.downbeatEvery = 2; },
        [](Metronome& m) { m.repeatForBars = 1; },
        [](Metronome& m) { m.independenceModeOn = true; },
        [](Metronome& m) { m.setTotalInaudibleBars(1); },
        [](Metronome& m) { m.setTotalAudibleBars(2); },
        [](Metronome& m) { m.randomAudibleBars = true; },
        [](Metronome& m) { m.audibleBarsProbability = 50; },
        [](Metronome& m) { m.downbeatAudibleDuringInaudibleBars = false; },
        [](Metronome& m) { m.tempoVariationIncrement = 1.0f; },
        [](Metronome& m) { m.tempoVariationBarsBetweenIncrements = 2; },
        [](Metronome& m) { m.tempoVariationEndTempo = 100; },
        [](Metronome& m) { m.countoffLength = 1; },
        [](Metronome& m) { m.metronomeTimerInSeconds = 60; },
        [](Metronome& m) { m.appVersion = "8"; },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        Metronome changed = base;
        changes[i](changed);
        EXPECT_FALSE(changed == base) << "change " << i;
        // Comparing the changed record with itself catches an equality that is false for every
        // pair.
        EXPECT_TRUE(changed == changed) << "change " << i;
    }

    Metronome negativeZero;
    // Floats compare with ==, so -0.0 equals the default 0.0 and a NaN tempo is unequal even to
    // itself.
    negativeZero.tempoVariationIncrement = -0.0f;
    EXPECT_EQ(negativeZero, base);
    Metronome notANumber;
    notANumber.setTempo(std::numeric_limits<float>::quiet_NaN());
    EXPECT_FALSE(notANumber == notANumber);
}

TEST(Metronome, DefaultMetronome)
{
    Metronome metronome = Metronome::defaultMetronome();
    // Two calls give equal metronomes, unlike MIDIdefaultMetronome below.
    EXPECT_EQ(metronome, Metronome::defaultMetronome());
    EXPECT_EQ(metronome.metronomeName, "Default Metronome");
    EXPECT_EQ(metronome.bpm(), 120.0f);
    EXPECT_EQ(metronome.timeSignatureResolvedWithDenominators(), 4.0f);
    ASSERT_EQ(metronome.subdivisions.size(), 2u);
    const Subdivision& downbeat = metronome.subdivisions[0];
    EXPECT_EQ(downbeat.subdivisionID, "downbeat");
    EXPECT_EQ(downbeat.sampleName, std::vector<std::string>{"Cowbell"});
    EXPECT_TRUE(downbeat.isDownbeat);
    EXPECT_EQ(downbeat.numerator, 0);
    // In 4/4 with a 1/1 ratio, the quarter layer gets 4 steps and the downbeat 1.
    EXPECT_EQ(downbeat.sequenceLengthInSubdivisions, 1);
    const Subdivision& quarter = metronome.subdivisions[1];
    EXPECT_EQ(quarter.subdivisionID, "quarter");
    EXPECT_EQ(quarter.sampleName, std::vector<std::string>{"Woodblock (Medium)"});
    EXPECT_EQ(quarter.numerator, 1);
    EXPECT_EQ(quarter.sequenceLengthInSubdivisions, 4);
}

TEST(Metronome, MIDIDefaultMetronome)
{
    Metronome metronome = Metronome::MIDIdefaultMetronome();
    // Two calls give unequal metronomes, so the layers are checked field by field rather than
    // against a second call.
    EXPECT_FALSE(metronome == Metronome::MIDIdefaultMetronome());
    EXPECT_EQ(metronome.bpm(), 110.0f);
    ASSERT_EQ(metronome.subdivisions.size(), 6u);

    struct Layer {
        std::int64_t numerator, denominator;
        bool useMIDI;
        std::vector<std::uint8_t> notes;
    };
    // The first layer uses no MIDI. Each other layer has its notes at step 0 on channel 0, at
    // velocity 127, one step long. The 4/1 layer holds two notes, 72 and 77.
    const std::vector<Layer> expected = {
        {0, 1, false, {}},  {0, 1, true, {48}}, {2, 1, true, {65}},
        {2, 1, true, {67}}, {3, 2, true, {70}}, {4, 1, true, {72, 77}},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Subdivision& layer = metronome.subdivisions[i];
        EXPECT_EQ(layer.numerator, expected[i].numerator) << i;
        EXPECT_EQ(layer.denominator, expected[i].denominator) << i;
        EXPECT_EQ(layer.sequenceLengthInSubdivisions, 1) << i;
        EXPECT_EQ(layer.midiProperties.useMIDI, expected[i].useMIDI) << i;
        std::vector<std::uint8_t> notes;
        // midiNotes is keyed by step index. A layer with no entry at step 0 expects no notes.
        if (auto found = layer.midiProperties.midiNotes.find(0); found != layer.midiProperties.midiNotes.end()) {
            for (const MIDINote& note : found->second) {
                EXPECT_EQ(note.channel(), 0);
                EXPECT_EQ(note.velocity(), 127);
                EXPECT_EQ(note.lengthInSubdivisions(), 1);
                notes.push_back(note.noteNumber());
            }
        }
        EXPECT_EQ(notes, expected[i].notes) << i;
    }
    EXPECT_EQ(metronome.subdivisions[0].volumeLevel, 0.3f);
    EXPECT_EQ(metronome.subdivisions[1].subdivisionID, "downbeat2");
    EXPECT_EQ(metronome.subdivisions[2].probability, 0);
}

TEST(Metronome, NameIsTheMetronomeName)
{
    Metronome metronome;
    // setName writes metronomeName, and filename drops the colon, slash and angle brackets from
    // it.
    metronome.setName("Ballad: 3/4 <slow>");
    EXPECT_EQ(metronome.metronomeName, "Ballad: 3/4 <slow>");
    EXPECT_EQ(metronome.filename(), "Ballad 34 slow.metronome");
}

} // namespace
} // namespace tactivo

// Keyed form.

namespace tactivo {
namespace {

using platform::PropertyList;
using platform::PropertyListError;
using platform::PropertyListReader;
using platform::PropertyListWriter;
using Ints = std::vector<std::int64_t>;

std::filesystem::path fixturePath(const char* name)
{
    return std::filesystem::path(TACTIVO_FIXTURES_DIR) / "records" / name;
}

PropertyList document(std::initializer_list<PropertyList::Dictionary::Entry> entries)
{
    return PropertyList(PropertyList::Dictionary(entries));
}

// Writes XML text and reads it back between encode and decode, so a round trip checks the writer
// and reader as well as the keyed form.
Metronome throughXML(const Metronome& metronome)
{
    std::string xml = PropertyListWriter::xmlData(metronome.encode());
    return Metronome::decode(PropertyListReader::read(xml));
}

// current.metronome must decode to this record, and this record must encode to exactly that file.
Metronome expectedCurrentFixture()
{
    Metronome metronome;
    metronome.metronomeName = "Ballad & Reel";
    metronome.setTempo(92.5f);
    metronome.downbeatEvery = 2;
    metronome.setTimeSignatureNumerators({3, 2});
    metronome.setTimeSignatureDenominators({8, 8});
    // setTotalInaudibleBars(2) turns independence on, and setTotalAudibleBars(3) keeps it on
    // because it reads the inaudible count.
    metronome.setTotalInaudibleBars(2);
    metronome.setTotalAudibleBars(3);
    // The file says independence is off although bars are inaudible: the
    // stored flag wins over the totals.
    metronome.independenceModeOn = false;
    metronome.repeatForBars = 1;
    metronome.randomAudibleBars = true;
    metronome.audibleBarsProbability = 75;
    metronome.downbeatAudibleDuringInaudibleBars = false;
    metronome.tempoVariationIncrement = 2.5f;
    metronome.tempoVariationBarsBetweenIncrements = 4;
    metronome.tempoVariationEndTempo = 140;
    metronome.countoffLength = 1;
    metronome.metronomeTimerInSeconds = 300;

    Subdivision downbeat;
    downbeat.subdivisionID = "downbeat";
    downbeat.isDownbeat = true;
    downbeat.numerator = 0;
    downbeat.volumeLevel = 0.8f;
    downbeat.sequenceLengthInSubdivisions = 1;
    downbeat.sampleName = {"Cowbell"};

    Subdivision triplets;
    triplets.subdivisionID = "3C1F9A3E-5B7D-4E2A-9C11-0D2B8E7F6A54";
    triplets.numerator = 3;
    triplets.denominator = 2;
    triplets.volumeLevel = 0.75f;
    triplets.minVolumeLevel = 0.25f;
    triplets.volumeVariation = true;
    triplets.volumeVariationChance = 30;
    triplets.isMuted = true;
    triplets.swings = true;
    triplets.swingPercentage = 0.625f;
    triplets.probability = 80;
    triplets.sequencerData = {{0, true}, {2, false}, {3, true}};
    triplets.isSequenced = true;
    triplets.sequenceLengthInSubdivisions = 6;
    triplets.isFromPreset = true;
    triplets.presetImage = "triplets";
    triplets.offsetIncrement = 1;
    triplets.offsetNumerator = 2;
    triplets.presetName = "Triplet Feel";
    triplets.sampleName = {"1", "2", "3"};
    triplets.midiProperties.useMIDI = true;
    triplets.midiProperties.useInternalSynth = false;
    triplets.midiProperties.programNumber = -1;
    triplets.midiProperties.midiChannel = 9;
    // midiNotes is keyed by step: step 0 holds two notes and step 3 one. Each is given as note
    // number, channel, velocity and length.
    triplets.midiProperties.midiNotes = {
        {0, {MIDINote(36, 9, 127, 1), MIDINote(42, 9, 90, 2)}},
        {3, {MIDINote(38, 9, 100, 1)}},
    };
    triplets.midiProperties.velocityControlledByVolume = false;
    triplets.color = 4;

    metronome.subdivisions = {downbeat, triplets};
    return metronome;
}

TEST(MetronomeKeyedForm, ReadsTheCurrentLayoutFixture)
{
    Metronome read = Metronome::decode(PropertyListReader::readFile(fixturePath("current.metronome")));
    // Equality compares the stored fields, so a key read wrongly from the fixture fails this line.
    EXPECT_EQ(read, expectedCurrentFixture());
}

TEST(MetronomeKeyedForm, WritesEveryKeyInFileOrder)
{
    PropertyList encoded = expectedCurrentFixture().encode();
    // This record's encoding holds exactly these keys in this order, with subdivisions last.
    // Several file keys differ from the field names, such as totalQuietBars for the inaudible
    // bars.
    const std::vector<std::string> keys = {"app_version",
                                           "bpm",
                                           "downbeatevery",
                                           "metronome_name",
                                           "timeSignatureNumerators",
                                           "timeSignatureDenominators",
                                           "totalQuietBars",
                                           "totalPlayedBars",
                                           "repeatforbars",
                                           "independence",
                                           "randomAudibleBars",
                                           "audibleProbability",
                                           "downbeatAudibleDuringQuietBars",
                                           "tempoVariationIncrement",
                                           "tempoVariationIntervalBetweenIncrements",
                                           "tempoVariationEndTempo",
                                           "countoffLength",
                                           "metronomeTimer",
                                           "subdivisions"};
    EXPECT_EQ(encoded.asDictionary().keys(), keys);
    // The file on disk is exactly what the writer produces for the same record.
    EXPECT_EQ(encoded, PropertyListReader::readFile(fixturePath("current.metronome")));
    // app_version is written from appVersion, which this record leaves at its default.
    EXPECT_EQ(encoded.find("app_version")->asString(), "2021.0");
    // bpm is written as a real and downbeatevery as an integer. Decode fails on a fractional
    // downbeatevery.
    EXPECT_TRUE(encoded.find("bpm")->isReal());
    EXPECT_TRUE(encoded.find("downbeatevery")->isInteger());
}

TEST(MetronomeKeyedForm, RoundTripsThroughXML)
{
    Metronome extremes = expectedCurrentFixture();
    // These values sit at the edges decode still takes: a tempo just above 0, the lowest finite
    // float, the largest allowed timer, the largest int64 and a name with characters XML must
    // escape.
    extremes.setTempo(1e-7f);
    extremes.tempoVariationIncrement = -3.4028235e38f;
    extremes.metronomeTimerInSeconds = Metronome::largestTimerInSeconds;
    extremes.downbeatEvery = std::numeric_limits<std::int64_t>::max();
    extremes.metronomeName = "Ünïcode <&> \"quoted\"\ttab";
    // Each record is compared with its own decoded copy, so MIDIdefaultMetronome, whose calls
    // differ, still round-trips here.
    for (const Metronome& metronome : {Metronome(), Metronome::defaultMetronome(), Metronome::MIDIdefaultMetronome(),
                                       expectedCurrentFixture(), extremes})
        EXPECT_EQ(throughXML(metronome), metronome);
}

TEST(MetronomeKeyedForm, WrittenFileIsAPlainXMLPlist)
{
    std::string xml = PropertyListWriter::xmlData(Metronome::defaultMetronome().encode());
    // rfind at position 0 checks that the text starts with the XML declaration.
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u);
    // The file key for downbeatAudibleDuringInaudibleBars is downbeatAudibleDuringQuietBars.
    EXPECT_NE(xml.find("<key>downbeatAudibleDuringQuietBars</key>"), std::string::npos);
    EXPECT_NE(xml.find("<string>2021.0</string>"), std::string::npos);
}

TEST(MetronomeKeyedForm, DocumentWithOnlyTheVersionReadsAsTheDefaults)
{
    // A document holding only app_version reads as the defaults. Unknown keys, and keys that
    // differ only in case such as BPM, are ignored even when their value has a wrong type.
    EXPECT_EQ(Metronome::decode(document({{"app_version", "2021.0"}})), Metronome());
    EXPECT_EQ(Metronome::decode(document({{"app_version", "8"}, {"unknown", 3}, {"BPM", "x"}})), Metronome());
}

TEST(MetronomeKeyedForm, NumbersNoEditorCouldSetKeepTheirDefaults)
{
    // The XML reader takes nan and inf in <real>; none of them may reach the mix.
    auto current = [](const std::string& entries) { return "<key>app_version</key><string>2021.0</string>" + entries; };
    // currentLayer(key) gives a builder for a document with one layer a whose key holds the given
    // real.
    auto currentLayer = [&](const char* key) {
        return [=](const std::string& value) {
            return current("<key>subdivisions</key><array><dict><key>name</key><string>a</string><key>" +
                           std::string(key) + "</key><real>" + value + "</real></dict></array>");
        };
    };
    // old has no app_version, so the old reader runs. It supplies the three required per-layer
    // dictionaries for layer a.
    auto old = [](const std::string& entries) {
        return "<key>subdivision_names</key><array><string>a</string></array><key>soundTypes</key><dict/>"
               "<key>subdivisionNumerators</key><dict/><key>subdivisionDenominators</key><dict/>" +
               entries;
    };
    auto oldPerLayer = [&](const char* key) {
        return [=](const std::string& value) {
            return old("<key>" + std::string(key) + "</key><dict><key>a</key><real>" + value + "</real></dict>");
        };
    };
    // The minimum volume is read only when all four volume keys have an entry for the layer, so
    // the group is filled in around the value under test.
    auto oldVolumeGroup = [&](const std::string& value) {
        return old("<key>volumeVariations</key><dict><key>a</key><true/></dict>"
                   "<key>playerVolumes</key><dict><key>a</key><real>1</real></dict>"
                   "<key>playerMinVolumes</key><dict><key>a</key><real>" +
                   value +
                   "</real></dict>"
                   "<key>volumeVariationChances</key><dict><key>a</key><integer>50</integer></dict>");
    };
    // at(0) throws if the read lost the layer, which fails the case instead of indexing past the
    // vector.
    auto tempo = [](const Metronome& m) { return m.bpm(); };
    auto volume = [](const Metronome& m) { return m.subdivisions.at(0).volumeLevel; };
    auto minimum = [](const Metronome& m) { return m.subdivisions.at(0).minVolumeLevel; };
    auto swing = [](const Metronome& m) { return m.subdivisions.at(0).swingPercentage; };
    using Strings = std::vector<std::string>;
    // These are appended to every case's refused list.
    const Strings notNumbers = {"nan", "inf", "-inf", "infinity"};
    struct Case {
        const char* label;
        std::function<std::string(const std::string&)> body;
        std::function<float(const Metronome&)> field;
        float fallback;
        Strings refused;
        Strings taken;
    };
    // The cases show these accepted ranges: tempo above 0 up to 500, and volumes, minimum volume
    // and swing from 0 to 1. Tempo alteration refuses only non-finite values, and the old tempo
    // refuses -1 and 1000. A refused value keeps the field's default while the read goes on.
    const std::vector<Case> cases = {
        {"tempo",
         [&](const std::string& v) { return current("<key>bpm</key><real>" + v + "</real>"); },
         tempo,
         80.0f,
         {"0", "-5", "500.5"},
         {"500", "0.5"}},
        {"tempo alteration",
         [&](const std::string& v) { return current("<key>tempoVariationIncrement</key><real>" + v + "</real>"); },
         [](const Metronome& m) { return m.tempoVariationIncrement; },
         0.0f,
         {},
         {"-3", "1e30"}},
        {"layer volume", currentLayer("volume"), volume, 1.0f, {"-0.5", "1.5", "1e300"}, {"0", "0.25"}},
        {"layer minimum volume", currentLayer("min_volume"), minimum, 0.0f, {"-0.5", "1.01"}, {"1"}},
        {"layer swing", currentLayer("swings_amount"), swing, 0.5f, {"-0.1", "3"}, {"0", "1"}},
        {"old tempo",
         [&](const std::string& v) { return old("<key>bpm</key><real>" + v + "</real>"); },
         tempo,
         80.0f,
         {"-1", "1000"},
         {"40"}},
        {"old volume", oldPerLayer("playerVolumes"), volume, 1.0f, {"2"}, {"0.5"}},
        {"old swing", oldPerLayer("swingAmounts"), swing, 0.5f, {"-1"}, {"0.75"}},
        {"old minimum volume", oldVolumeGroup, minimum, 0.0f, {"1.5"}, {"0.125"}},
    };
    auto read = [](const std::string& body) {
        return Metronome::decode(PropertyListReader::read(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>" + body + "</dict></plist>"));
    };
    for (const Case& c : cases) {
        Strings refused = c.refused;
        refused.insert(refused.end(), notNumbers.begin(), notNumbers.end());
        for (const std::string& value : refused) {
            SCOPED_TRACE(std::string(c.label) + " " + value);
            // EXPECT_EQ needs decode to return, so a refused value that threw instead of falling
            // back would fail here too.
            EXPECT_EQ(c.field(read(c.body(value))), c.fallback);
        }
        for (const std::string& value : c.taken) {
            SCOPED_TRACE(std::string(c.label) + " " + value);
            // A taken value must come through exactly as std::stof reads the same text.
            EXPECT_EQ(c.field(read(c.body(value))), std::stof(value));
        }
    }
}

// The XML body of a metronome file (a .metronome, or a package's entry).
Metronome readPlist(const std::string& body)
{
    return Metronome::decode(PropertyListReader::read(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>" + body + "</dict></plist>"));
}

std::string integerXML(std::int64_t value)
{
    return "<integer>" + std::to_string(value) + "</integer>";
}

TEST(MetronomeKeyedForm, IntegersNoEditorCouldSetKeepTheirDefaults)
{
    using Int = std::int64_t;
    constexpr Int most = std::numeric_limits<Int>::max();
    constexpr Int least = std::numeric_limits<Int>::min();
    auto current = [](const std::string& entries) { return "<key>app_version</key><string>2021.0</string>" + entries; };
    auto currentKey = [&](const char* key) {
        return [=](Int value) { return current("<key>" + std::string(key) + "</key>" + integerXML(value)); };
    };
    auto currentLayer = [&](const char* key) {
        return [=](Int value) {
            return current("<key>subdivisions</key><array><dict><key>name</key><string>a</string><key>" +
                           std::string(key) + "</key>" + integerXML(value) + "</dict></array>");
        };
    };
    // Old files: one layer "a" (no ratio by its name), 4 beats, per-layer dictionaries.
    auto old = [](const std::string& numerators, const std::string& denominators, const std::string& entries) {
        // timesignature 4 gives the 4 beats. The numerator and denominator dictionaries get
        // entries only where a case puts them.
        return "<key>timesignature</key><integer>4</integer>"
               "<key>subdivision_names</key><array><string>a</string></array><key>soundTypes</key><dict/>"
               "<key>subdivisionNumerators</key><dict>" +
               numerators + "</dict><key>subdivisionDenominators</key><dict>" + denominators + "</dict>" + entries;
    };
    auto oldKey = [&](const char* key) {
        return [=](Int value) { return old("", "", "<key>" + std::string(key) + "</key>" + integerXML(value)); };
    };
    auto forA = [](Int value) { return "<key>a</key>" + integerXML(value); };
    auto oldPerLayer = [&](const char* key) {
        return [=](Int value) {
            return old("", "", "<key>" + std::string(key) + "</key><dict>" + forA(value) + "</dict>");
        };
    };
    // The chance is read only when all four volume keys have an entry for layer a, so the other
    // three are filled in.
    auto oldChance = [&](Int value) {
        return old("", "",
                   "<key>volumeVariations</key><dict><key>a</key><true/></dict>"
                   "<key>playerVolumes</key><dict><key>a</key><real>1</real></dict>"
                   "<key>playerMinVolumes</key><dict><key>a</key><real>0</real></dict>"
                   "<key>volumeVariationChances</key><dict>" +
                       forA(value) + "</dict>");
    };
    auto layer = [](const Metronome& m) -> const Subdivision& { return m.subdivisions.at(0); };

    struct Case {
        const char* label;
        std::function<std::string(Int)> body;
        std::function<Int(const Metronome&)> field;
        Int fallback;
        Int lowest, highest;
    };
    // Each case gives the inclusive range an editor can set, and values outside it keep the
    // fallback. Current layers take a numerator of 0, old layers start at 1, and the offset
    // numerator and denominator start at 1.
    const std::vector<Case> cases = {
        {"downbeat every", currentKey("downbeatevery"), [](const Metronome& m) { return m.downbeatEvery; }, 1, 0, most},
        {"inaudible bars", currentKey("totalQuietBars"), [](const Metronome& m) { return m.totalInaudibleBars(); }, 0,
         0, most},
        {"audible bars", currentKey("totalPlayedBars"), [](const Metronome& m) { return m.totalAudibleBars(); }, 1, 0,
         most},
        {"repeats", currentKey("repeatforbars"), [](const Metronome& m) { return m.repeatForBars; }, 0, 0, most},
        {"audible chance", currentKey("audibleProbability"),
         [](const Metronome& m) { return m.audibleBarsProbability; }, 100, 0, 100},
        {"bars between tempo steps", currentKey("tempoVariationIntervalBetweenIncrements"),
         [](const Metronome& m) { return m.tempoVariationBarsBetweenIncrements; }, 1, 1, most},
        {"count-off", currentKey("countoffLength"), [](const Metronome& m) { return m.countoffLength; }, 0, 0, most},
        {"timer", currentKey("metronomeTimer"), [](const Metronome& m) { return m.metronomeTimerInSeconds; }, 0, 0,
         216000},
        {"layer numerator", currentLayer("numerator"), [&](const Metronome& m) { return layer(m).numerator; }, 1, 0,
         100},
        {"layer denominator", currentLayer("denominator"), [&](const Metronome& m) { return layer(m).denominator; }, 1,
         1, 100},
        {"layer probability", currentLayer("probability"), [&](const Metronome& m) { return layer(m).probability; },
         100, 0, 100},
        {"layer volume chance", currentLayer("volume_variation_chance"),
         [&](const Metronome& m) { return layer(m).volumeVariationChance; }, 50, 0, 100},
        {"layer sequence length", currentLayer("sequenceLengthInSubdivisions"),
         [&](const Metronome& m) { return layer(m).sequenceLengthInSubdivisions; }, 0, 0, 79600},
        {"layer offset", currentLayer("beat_offset"), [&](const Metronome& m) { return layer(m).offsetIncrement; }, 0,
         0, 100},
        {"layer offset numerator", currentLayer("beat_offset_numerator"),
         [&](const Metronome& m) { return layer(m).offsetNumerator; }, 1, 1, 100},
        {"layer offset denominator", currentLayer("beat_offset_denominator"),
         [&](const Metronome& m) { return layer(m).offsetDenominator; }, 1, 1, 100},
        {"old downbeat every", oldKey("downbeatevery"), [](const Metronome& m) { return m.downbeatEvery; }, 1, 0, most},
        {"old repeats", oldKey("repeatForBars"), [](const Metronome& m) { return m.repeatForBars; }, 0, 0, most},
        {"old audible bars", oldKey("totalPlayedBars"), [](const Metronome& m) { return m.totalAudibleBars(); }, 1, 0,
         most},
        {"old inaudible bars", oldKey("totalQuietBars"), [](const Metronome& m) { return m.totalInaudibleBars(); }, 0,
         0, most},
        {"old layer numerator", [&](Int v) { return old(forA(v), forA(1), ""); },
         [&](const Metronome& m) { return layer(m).numerator; }, 1, 1, 100},
        {"old layer denominator", [&](Int v) { return old(forA(2), forA(v), ""); },
         [&](const Metronome& m) { return layer(m).denominator; }, 1, 1, 100},
        {"old layer probability", oldPerLayer("probabilities"),
         [&](const Metronome& m) { return layer(m).probability; }, 100, 0, 100},
        {"old layer volume chance", oldChance, [&](const Metronome& m) { return layer(m).volumeVariationChance; }, 50,
         0, 100},
    };
    for (const Case& c : cases) {
        // Each field is tried at 0, at -1, at the int64 and int32 extremes, and at its own range
        // ends, then one step beyond each end.
        std::vector<Int> values = {0, -1, least, std::numeric_limits<std::int32_t>::max(), most, c.lowest, c.highest};
        // The guards keep lowest - 1 and highest + 1 from overflowing int64 where a range reaches
        // an extreme.
        if (c.lowest > least)
            values.push_back(c.lowest - 1);
        if (c.highest < most)
            values.push_back(c.highest + 1);
        for (Int value : values) {
            SCOPED_TRACE(std::string(c.label) + " " + std::to_string(value));
            const bool editable = value >= c.lowest && value <= c.highest;
            EXPECT_EQ(c.field(readPlist(c.body(value))), editable ? value : c.fallback);
        }
    }
}

TEST(MetronomeKeyedForm, TimeSignatureNoEditorCouldSetReadsAsFourFour)
{
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t least = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t int32Max = std::numeric_limits<std::int32_t>::max();
    auto array = [](const Ints& values) {
        std::string xml = "<array>";
        for (std::int64_t value : values)
            xml += integerXML(value);
        return xml + "</array>";
    };
    auto current = [&](const Ints& numerators, const Ints& denominators) {
        return "<key>app_version</key><string>2021.0</string><key>timeSignatureNumerators</key>" + array(numerators) +
               "<key>timeSignatureDenominators</key>" + array(denominators);
    };
    // Both older layouts give every segment a quarter-note beat.
    auto lastVersion = [&](const Ints& segments) {
        return "<key>app_version</key><string>5</string><key>isCompoundMeter</key><true/><key>compoundSegments</key>" +
               array(segments);
    };
    // The old simple layout stores only a beat count, read over 4.
    auto oldSimple = [](std::int64_t beats) { return "<key>timesignature</key>" + integerXML(beats); };
    struct Case {
        std::string body;
        Ints numerators, denominators;
    };
    const Ints fourFour{4};
    // A bar holds at most 199 beats, however many segments share them.
    const Ints ones(199, 1);
    const Ints quarters(199, 4);
    // The cases show these rules: both arrays the same nonzero length, each numerator and
    // denominator from 1 to 199, and the beat total within the limit above. Anything else reads as
    // 4/4. The older layouts apply the same beat limits with a denominator of 4, and a zero
    // segment or beat count fails.
    const std::vector<Case> cases = {
        {current({1}, {4}), {1}, {4}},
        {current({199}, {1}), {199}, {1}},
        {current({3, 2}, {199, 8}), {3, 2}, {199, 8}},
        {current({100, 99}, {1, 4}), {100, 99}, {1, 4}},
        {current(ones, quarters), ones, quarters},
        {current({100, 100}, {4, 4}), fourFour, fourFour},
        {current(Ints(200, 1), Ints(200, 4)), fourFour, fourFour},
        {current(Ints(10'000, 199), Ints(10'000, 1)), fourFour, fourFour},
        {current(Ints(10'000, 1), Ints(10'000, 4)), fourFour, fourFour},
        {current({0}, {4}), fourFour, fourFour},
        {current({-3}, {4}), fourFour, fourFour},
        {current({200}, {4}), fourFour, fourFour},
        {current({int32Max}, {4}), fourFour, fourFour},
        {current({most}, {4}), fourFour, fourFour},
        {current({3, least}, {8, 8}), fourFour, fourFour},
        {current({3}, {0}), fourFour, fourFour},
        {current({3}, {-4}), fourFour, fourFour},
        {current({3}, {200}), fourFour, fourFour},
        {current({3}, {int32Max}), fourFour, fourFour},
        {current({3}, {most}), fourFour, fourFour},
        {current({}, {}), fourFour, fourFour},
        {current({3, 2}, {8}), fourFour, fourFour},
        {lastVersion({198, 1}), {198, 1}, {4, 4}},
        {lastVersion({199, 1}), fourFour, fourFour},
        {lastVersion(Ints(10'000, 199)), fourFour, fourFour},
        {lastVersion({3, 0}), fourFour, fourFour},
        {lastVersion({int32Max}), fourFour, fourFour},
        {lastVersion({}), fourFour, fourFour},
        {oldSimple(199), {199}, {4}},
        {oldSimple(0), fourFour, fourFour},
        {oldSimple(-1), fourFour, fourFour},
        {oldSimple(int32Max), fourFour, fourFour},
        {oldSimple(most), fourFour, fourFour},
    };
    // The trace is cut to 400 characters because some bodies hold 10,000 entries.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.substr(0, 400));
        const Metronome read = readPlist(c.body);
        EXPECT_EQ(read.timeSignatureNumerators(), c.numerators);
        EXPECT_EQ(read.timeSignatureDenominators(), c.denominators);
        // Expected totals are rebuilt from the expected arrays: the beat sum, and for resolved
        // each numerator / (denominator × 0.25). So 4/4 gives 4 / (4 × 0.25) = 4.
        std::int64_t total = 0;
        float resolved = 0.0f;
        for (std::size_t i = 0; i < c.numerators.size(); ++i) {
            total += c.numerators[i];
            resolved += static_cast<float>(c.numerators[i]) / (static_cast<float>(c.denominators[i]) * 0.25f);
        }
        EXPECT_EQ(read.timeSignatureNumeratorsTotal(), total);
        EXPECT_EQ(read.timeSignatureResolvedWithDenominators(), resolved);
    }
}

TEST(MetronomeKeyedForm, StoredValuesAreTakenRaw)
{
    // bpm 0.5 lies in the accepted range, and the bar totals come back as stored, without the
    // setters' rule for independence.
    Metronome read = Metronome::decode(document(
        {{"app_version", "2021.0"}, {"bpm", 0.5}, {"totalQuietBars", 3}, {"totalPlayedBars", 2}, {"appVersion", "9"}}));
    EXPECT_EQ(read.bpm(), 0.5f);
    EXPECT_EQ(read.totalInaudibleBars(), 3);
    EXPECT_EQ(read.totalAudibleBars(), 2);
    // Only "independence" sets the flag.
    EXPECT_FALSE(read.independenceModeOn);
    // In both reads appVersion stays 2021.0. Neither the unknown appVersion key nor the version
    // text 9.5 changes it.
    EXPECT_EQ(read.appVersion, "2021.0");

    Metronome older = Metronome::decode(document({{"app_version", "9.5"}}));
    EXPECT_EQ(older.appVersion, "2021.0");
}

TEST(MetronomeKeyedForm, TimeSignatureKeysApplyInDocumentOrder)
{
    PropertyList numerators(PropertyList::Array{3, 2});
    PropertyList eights(PropertyList::Array{8, 8});
    PropertyList oneEight(PropertyList::Array{8});
    // Both key orders must give the same result, so the two arrays are judged together once both
    // are read, whichever comes first.
    for (bool numeratorsFirst : {true, false}) {
        // same holds matching two-entry arrays, while different pairs two numerators with one
        // denominator.
        PropertyList::Dictionary same{{"app_version", "2021.0"}};
        PropertyList::Dictionary different{{"app_version", "2021.0"}};
        if (numeratorsFirst) {
            same.set("timeSignatureNumerators", numerators);
            different.set("timeSignatureNumerators", numerators);
        }
        same.set("timeSignatureDenominators", eights);
        different.set("timeSignatureDenominators", oneEight);
        if (!numeratorsFirst) {
            same.set("timeSignatureNumerators", numerators);
            different.set("timeSignatureNumerators", numerators);
        }
        Metronome consistent = Metronome::decode(PropertyList(same));
        EXPECT_EQ(consistent.timeSignatureNumeratorsTotal(), 5);
        EXPECT_EQ(consistent.timeSignatureResolvedWithDenominators(), 2.5f);

        // Arrays of different lengths are no time signature an editor makes.
        Metronome inconsistent = Metronome::decode(PropertyList(different));
        EXPECT_EQ(inconsistent.timeSignatureNumerators(), Ints{4});
        EXPECT_EQ(inconsistent.timeSignatureDenominators(), Ints{4});
        EXPECT_EQ(inconsistent.timeSignatureResolvedWithDenominators(), 4.0f);
    }
}

TEST(MetronomeKeyedForm, VersionTextChoosesTheLayout)
{
    enum class Layout { current, lastVersion, old };
    // Current keys, a last-version time-signature key and an old-only key: what
    // survives tells which reader ran.
    auto layoutFor = [](std::optional<PropertyList> version) {
        PropertyList::Dictionary dictionary;
        if (version)
            dictionary.set("app_version", *version);
        // timesignature 3 is used by the last-version and old readers. repeatForBars, with a
        // capital F, is used only by the old reader. The current reader leaves 4/4.
        dictionary.set("timesignature", 3);
        dictionary.set("repeatForBars", 5);
        Metronome read = Metronome::decode(PropertyList(dictionary));
        EXPECT_EQ(read.appVersion, "2021.0");
        if (read.timeSignatureNumerators() == Ints{4})
            return Layout::current;
        EXPECT_EQ(read.timeSignatureNumerators(), Ints{3});
        return read.repeatForBars == 5 ? Layout::old : Layout::lastVersion;
    };
    struct Case {
        std::string version;
        Layout layout;
    };
    // A version of 8 or more, infinity included, picks the current reader, and from 3.5 to below 8
    // picks the last-version reader. Lower values, NaN, and text that is not wholly a number pick
    // the old reader. Leading or trailing space, a plus sign, hex, a comma, a second point or an
    // embedded NUL all count as not a number.
    const std::vector<Case> cases = {
        {"2021.0", Layout::current},
        {"8", Layout::current},
        {"8.0", Layout::current},
        {"1e1", Layout::current},
        {"inf", Layout::current},
        {"8.", Layout::current},
        {"7.99", Layout::lastVersion},
        {"3.5", Layout::lastVersion},
        {"-0.5e1", Layout::old},
        {"3.49", Layout::old},
        {"0", Layout::old},
        {"-1", Layout::old},
        {" 8", Layout::old},
        {"8 ", Layout::old},
        {"\t8", Layout::old},
        {"8a", Layout::old},
        {"nan", Layout::old},
        {"", Layout::old},
        {"+8", Layout::old},
        {"0x8", Layout::old},
        {"-inf", Layout::old},
        {std::string("8\0", 2), Layout::old},
        {"8,0", Layout::old},
        {"2021.0.1", Layout::old},
    };
    for (const Case& c : cases)
        EXPECT_EQ(layoutFor(PropertyList(c.version)), c.layout) << "\"" << c.version << "\"";
    // A document without app_version reads as old.
    EXPECT_EQ(layoutFor(std::nullopt), Layout::old);
}

TEST(MetronomeKeyedForm, VersionNumberIgnoresTheProcessLocale)
{
    // Passing nullptr only queries the locale. The name is copied because a later setlocale call
    // may overwrite the text the returned pointer refers to.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    std::string saved = previous ? previous : "C";
    // Where a locale with a decimal comma is installed, "3,6" must still not
    // read as a number and "3.6" must.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr) {
        EXPECT_EQ(Metronome::versionNumber("3.6"), 3.6);
        EXPECT_FALSE(Metronome::versionNumber("3,6").has_value());
    }
    // The saved locale is restored so later tests run under the locale they started with.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(Metronome::versionNumber("3.6"), 3.6);
}

TEST(MetronomeKeyedForm, NoVersionReadsTheOldLayoutEvenWithCurrentKeys)
{
    // Without app_version the old reader runs. It takes bpm but not timeSignatureNumerators.
    Metronome read = Metronome::decode(document({{"bpm", 100.0}, {"timeSignatureNumerators", PropertyList::Array{7}}}));
    EXPECT_EQ(read.bpm(), 100.0f);
    // The old layout's time signature of 0 beats is no bar: 4/4 instead of 7.
    EXPECT_EQ(read.timeSignatureNumerators(), Ints{4});
    EXPECT_EQ(read.timeSignatureDenominators(), Ints{4});
    EXPECT_EQ(read.timeSignatureResolvedWithDenominators(), 4.0f);
}

TEST(MetronomeKeyedForm, MalformedDocumentsFailAsAWhole)
{
    // The empty layer before this one is valid, so the read fails on this layer's text numerator.
    PropertyList::Dictionary badLayer{{"name", "x"}, {"numerator", "two"}};
    struct Case {
        const char* label;
        PropertyList value;
        PropertyListError::Kind kind;
    };
    // typeMismatch marks a wrong type, and dataCorrupted marks a value of the right type that
    // cannot be stored, such as 1e300 for a float bpm or 1.5 for an integer. Unlike the
    // out-of-range values above, these fail the whole read.
    const std::vector<Case> cases = {
        {"not a dictionary", PropertyList(PropertyList::Array{}), PropertyListError::Kind::typeMismatch},
        {"version not text", document({{"app_version", 8}}), PropertyListError::Kind::typeMismatch},
        {"bpm as text", document({{"app_version", "2021.0"}, {"bpm", "fast"}}), PropertyListError::Kind::typeMismatch},
        {"bpm beyond float", document({{"app_version", "2021.0"}, {"bpm", 1e300}}),
         PropertyListError::Kind::dataCorrupted},
        {"fractional integer", document({{"app_version", "2021.0"}, {"downbeatevery", 1.5}}),
         PropertyListError::Kind::dataCorrupted},
        {"flag as number", document({{"app_version", "2021.0"}, {"independence", 1}}),
         PropertyListError::Kind::typeMismatch},
        {"name as number", document({{"app_version", "2021.0"}, {"metronome_name", 3}}),
         PropertyListError::Kind::typeMismatch},
        {"numerators not integers",
         document({{"app_version", "2021.0"}, {"timeSignatureNumerators", PropertyList::Array{4, "4"}}}),
         PropertyListError::Kind::typeMismatch},
        {"subdivisions not an array",
         document({{"app_version", "2021.0"}, {"subdivisions", PropertyList::Dictionary{}}}),
         PropertyListError::Kind::typeMismatch},
        {"bad layer",
         document(
             {{"app_version", "2021.0"}, {"subdivisions", PropertyList::Array{PropertyList::Dictionary{}, badLayer}}}),
         PropertyListError::Kind::typeMismatch},
        {"layer not a dictionary",
         document({{"app_version", "2021.0"}, {"subdivisions", PropertyList::Array{"layer"}}}),
         PropertyListError::Kind::typeMismatch},
    };
    for (const Case& c : cases) {
        // A read that returns is recorded as a failure, and an exception of another type escapes
        // and fails the test as well.
        try {
            Metronome::decode(c.value);
            ADD_FAILURE() << c.label << ": read did not fail";
        } catch (const PropertyListError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.label << ": " << error.what();
        }
    }
}

TEST(MetronomeKeyedForm, MalformedXMLFailsWithoutACrash)
{
    // Empty text, an unclosed tag, plain text, a key without a value and a plist whose root is a
    // string must each raise PropertyListError, from the reader or from decode.
    for (const char* text : {"", "<plist", "not xml at all",
                             "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>bpm</key></dict></plist>",
                             "<?xml version=\"1.0\"?><plist version=\"1.0\"><string>metronome</string></plist>"}) {
        EXPECT_THROW(Metronome::decode(PropertyListReader::read(text)), PropertyListError) << text;
    }
}

} // namespace
} // namespace tactivo
