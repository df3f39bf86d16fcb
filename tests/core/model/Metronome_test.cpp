#include "core/model/Metronome.h"

#include <cmath>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

namespace tactivo {
namespace {

TEST(Metronome, DefaultsMatchTheRecordTable)
{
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
    EXPECT_EQ(metronome.tempoVariationBarsBetweenIncrements, 1);
    EXPECT_EQ(metronome.tempoVariationEndTempo, 0);
    EXPECT_EQ(metronome.countoffLength, 0);
    EXPECT_EQ(metronome.metronomeTimerInSeconds, 0);
    EXPECT_EQ(metronome.appVersion, "2021.0");
    EXPECT_EQ(metronome.itemType(), MetronomeItemType::metronome);
}

TEST(Metronome, ResolvedLengthWaitsUntilBothArraysHaveTheSameLength)
{
    Metronome metronome;
    metronome.setTimeSignatureNumerators({3, 2});
    EXPECT_EQ(metronome.timeSignatureNumeratorsTotal(), 5);
    EXPECT_EQ(metronome.timeSignatureResolvedWithDenominators(), 4.0f);

    metronome.setTimeSignatureDenominators({8, 8});
    EXPECT_EQ(metronome.timeSignatureNumeratorsTotal(), 5);
    EXPECT_EQ(metronome.timeSignatureResolvedWithDenominators(), 2.5f);
}

TEST(Metronome, EmptyArrays)
{
    Metronome metronome;
    metronome.setTimeSignatureNumerators({});
    EXPECT_EQ(metronome.timeSignatureNumeratorsTotal(), 0);
    EXPECT_EQ(metronome.timeSignatureResolvedWithDenominators(), 4.0f);
    metronome.setTimeSignatureDenominators({});
    EXPECT_EQ(metronome.timeSignatureResolvedWithDenominators(), 0.0f);
}

TEST(Metronome, InPlaceChangesKeepTheDerivedTotals)
{
    Metronome metronome;
    metronome.modifyTimeSignatureNumerators([](auto& numerators) { numerators.push_back(3); });
    EXPECT_EQ(metronome.timeSignatureNumeratorsTotal(), 7);
    EXPECT_EQ(metronome.timeSignatureResolvedWithDenominators(), 4.0f);
    metronome.modifyTimeSignatureDenominators([](auto& denominators) { denominators.push_back(8); });
    EXPECT_EQ(metronome.timeSignatureResolvedWithDenominators(), 5.5f);
    metronome.modifyTimeSignatureNumerators([](auto& numerators) { numerators[0] = 2; });
    EXPECT_EQ(metronome.timeSignatureNumeratorsTotal(), 5);
    EXPECT_EQ(metronome.timeSignatureResolvedWithDenominators(), 3.5f);
}

TEST(Metronome, ZeroDenominatorGivesANonFiniteLengthWithoutFailing)
{
    Metronome metronome;
    metronome.setTimeSignatureDenominators({0});
    EXPECT_TRUE(std::isinf(metronome.timeSignatureResolvedWithDenominators()));
}

TEST(Metronome, BarTotalsDeriveIndependenceMode)
{
    Metronome metronome;
    metronome.setTotalAudibleBars(5);
    EXPECT_FALSE(metronome.independenceModeOn);
    EXPECT_EQ(metronome.totalAudibleBars(), 5);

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
    EXPECT_EQ(calculatedResolvedTimeSignature({3, 2}, {8, 4}, 4), 2.5f);
    EXPECT_EQ(calculatedResolvedTimeSignature({3, 2}, {8, 4}, 0), 0.0f);
    EXPECT_EQ(calculatedResolvedTimeSignature({3, 2}, {8, 4}, -3), 0.0f);
    EXPECT_EQ(calculatedResolvedTimeSignature({3, 2}, {8, 4}, 99), 3.5f);
    EXPECT_EQ(calculatedResolvedTimeSignature({3, 2}, {8}, 2), -1.0f);
    EXPECT_EQ(calculatedResolvedTimeSignature({}, {}, 2), 0.0f);
    // A negative segment has no beats; the walk carries on with the next one.
    EXPECT_EQ(calculatedResolvedTimeSignature({-2, 2}, {4, 8}, 2), 1.0f);
}

TEST(Metronome, EqualityCoversEveryStoredField)
{
    const Metronome base;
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
        EXPECT_TRUE(changed == changed) << "change " << i;
    }

    Metronome negativeZero;
    negativeZero.tempoVariationIncrement = -0.0f;
    EXPECT_EQ(negativeZero, base);
    Metronome notANumber;
    notANumber.setTempo(std::numeric_limits<float>::quiet_NaN());
    EXPECT_FALSE(notANumber == notANumber);
}

TEST(Metronome, DefaultMetronome)
{
    Metronome metronome = Metronome::defaultMetronome();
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
    EXPECT_FALSE(metronome == Metronome::MIDIdefaultMetronome());
    EXPECT_EQ(metronome.bpm(), 110.0f);
    ASSERT_EQ(metronome.subdivisions.size(), 6u);

    struct Layer {
        std::int64_t numerator, denominator;
        bool useMIDI;
        std::vector<std::uint8_t> notes;
    };
    const std::vector<Layer> expected = {
        {0, 1, false, {}}, {0, 1, true, {48}}, {2, 1, true, {65}},
        {2, 1, true, {67}}, {3, 2, true, {70}}, {4, 1, true, {72, 77}},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Subdivision& layer = metronome.subdivisions[i];
        EXPECT_EQ(layer.numerator, expected[i].numerator) << i;
        EXPECT_EQ(layer.denominator, expected[i].denominator) << i;
        EXPECT_EQ(layer.sequenceLengthInSubdivisions, 1) << i;
        EXPECT_EQ(layer.midiProperties.useMIDI, expected[i].useMIDI) << i;
        std::vector<std::uint8_t> notes;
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
    metronome.setName("Ballad: 3/4 <slow>");
    EXPECT_EQ(metronome.metronomeName, "Ballad: 3/4 <slow>");
    EXPECT_EQ(metronome.filename(), "Ballad 34 slow.metronome");
}

} // namespace
} // namespace tactivo
