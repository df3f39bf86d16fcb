/*
 * Tests the provider that turns one subdivision's fields into get/set bindings for the settings
 * form. The provider is built from three functions: one returns the current subdivision, one
 * dispatches an action, and one runs a change inside an animation. Each getter converts a stored
 * field to its control's scale, such as percent to 0–1, stored values to picker rows or a packed
 * integer to colour components. Each setter dispatches one action naming the control, some inside
 * the animation function, and the volume setters may refuse a value. The subdivision is read again
 * on every get and set.
 */
#include "app/editors/SubdivisionSettingsBindingProvider.h"

#include "core/model/MetronomeSoundTypes.h"
#include "platform/foundation/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tactivo {
namespace {

// The subdivision the bindings read, changed between reads as the store would,
// and every action dispatched with whether it ran inside an animation.
struct Fixture {
    // Starts with identifier S so every expected description can name it; all other fields keep
    // the Subdivision defaults.
    Subdivision stored = [] {
        Subdivision subdivision;
        subdivision.subdivisionID = "S";
        return subdivision;
    }();
    std::vector<TactivoActions> actions;
    std::vector<bool> animatedFlags;
    bool inAnimation = false;

    SubdivisionSettingsBindingProvider provider()
    {
        return SubdivisionSettingsBindingProvider({
            [this] { return stored; },
            [this](const TactivoActions& action) {
                actions.push_back(action);
                // Records, for each dispatch, whether it happened inside the animation function
                // below; this is how the tests tell animated changes apart.
                animatedFlags.push_back(inAnimation);
            },
            [this](const std::function<void()>& change) {
                // The flag is true only while change() runs, so a dispatch made after it returns
                // counts as not animated.
                inAnimation = true;
                change();
                inAnimation = false;
            },
        });
    }

    std::vector<std::string> descriptions() const
    {
        std::vector<std::string> result;
        for (const auto& action : actions)
            result.push_back(action.description());
        return result;
    }
};

TEST(SubdivisionSettingsBindings, SlidersSwitchesAndSegmentsReadTheFieldsAndDispatchTheirAction)
{
    struct Case {
        std::string name;
        std::function<void(Subdivision&)> store;
        std::function<std::string(const SubdivisionSettingsBindingProvider&)> read;
        std::string expectedRead;
        std::function<void(const SubdivisionSettingsBindingProvider&)> write;
        std::string expectedAction;
        bool animated;
    };
    // Reads are compared as std::to_string texts: floats print with six decimals, and bools and
    // ints print as digits, so a stored probability of 37 read as 0.37f matches text(0.37f) and
    // true matches "1".
    const auto text = [](auto value) { return std::to_string(value); };
    // Probability and variation chance are stored as percents and read divided by 100, while
    // volume, minimum volume and swing amount read as stored. The cases with animated true are the
    // switches and the subdivision type segment; sliders and the MIDI destination dispatch outside
    // the animation.
    const std::vector<Case> cases{
        {"probability", [](Subdivision& s) { s.probability = 37; },
         [&](const auto& p) { return text(p.probabilityBinding().get()); }, text(0.37f),
         [](const auto& p) { p.probabilityBinding().set(0.5f); },
         "sliderChanged(type: probability(subdivisionID: \"S\"), value: 0.5)", false},
        {"muted", [](Subdivision& s) { s.isMuted = true; }, [&](const auto& p) { return text(p.mutedBinding().get()); },
         "1", [](const auto& p) { p.mutedBinding().set(false); },
         "switchChanged(type: muted(subdivisionID: \"S\"), value: false)", true},
        {"volume variation", [](Subdivision& s) { s.volumeVariation = true; },
         [&](const auto& p) { return text(p.volumeVariationBinding().get()); }, "1",
         [](const auto& p) { p.volumeVariationBinding().set(false); },
         "switchChanged(type: volumeVariation(subdivisionID: \"S\"), value: false)", true},
        {"variation chance", [](Subdivision& s) { s.volumeVariationChance = 25; },
         [&](const auto& p) { return text(p.volumeVariationChanceBinding().get()); }, text(0.25f),
         [](const auto& p) { p.volumeVariationChanceBinding().set(0.75f); },
         "sliderChanged(type: volumeVariation(subdivisionID: \"S\"), value: 0.75)", false},
        {"volume", [](Subdivision& s) { s.volumeLevel = 0.625f; },
         [&](const auto& p) { return text(p.volumeBinding().get()); }, text(0.625f),
         [](const auto& p) { p.volumeBinding().set(0.25f); },
         "sliderChanged(type: volume(subdivisionID: \"S\"), value: 0.25)", false},
        {"minimum volume", [](Subdivision& s) { s.minVolumeLevel = 0.125f; },
         [&](const auto& p) { return text(p.minVolumeBinding().get()); }, text(0.125f),
         [](const auto& p) { p.minVolumeBinding().set(0.5f); },
         "sliderChanged(type: minVolume(subdivisionID: \"S\"), value: 0.5)", false},
        {"subdivision type", [](Subdivision& s) { s.midiProperties.useMIDI = true; },
         [&](const auto& p) { return text(p.subdivisionTypeBinding().get()); }, "1",
         [](const auto& p) { p.subdivisionTypeBinding().set(0); },
         "segmentedChanged(type: useMIDI(subdivisionID: \"S\"), value: 0)", true},
        {"MIDI destination", [](Subdivision& s) { s.midiProperties.useInternalSynth = false; },
         [&](const auto& p) { return text(p.midiDestinationBinding().get()); }, "1",
         [](const auto& p) { p.midiDestinationBinding().set(0); },
         "segmentedChanged(type: midiInternalSynth(subdivisionID: \"S\"), value: 0)", false},
        {"sequenced", [](Subdivision& s) { s.isSequenced = true; },
         [&](const auto& p) { return text(p.sequencedBinding().get()); }, "1",
         [](const auto& p) { p.sequencedBinding().set(false); },
         "switchChanged(type: sequencer(subdivisionID: \"S\"), value: false)", true},
        {"swings", [](Subdivision& s) { s.swings = false; },
         [&](const auto& p) { return text(p.swingsBinding().get()); }, "0",
         [](const auto& p) { p.swingsBinding().set(true); },
         "switchChanged(type: swings(subdivisionID: \"S\"), value: true)", true},
        {"swing amount", [](Subdivision& s) { s.swingPercentage = 0.75f; },
         [&](const auto& p) { return text(p.swingAmountBinding().get()); }, text(0.75f),
         [](const auto& p) { p.swingAmountBinding().set(0.625f); },
         "sliderChanged(type: swingAmount(subdivisionID: \"S\"), value: 0.625)", false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        Fixture fixture;
        // Each case gets a fresh fixture, so its one expected action and flag are the only ones
        // recorded.
        testCase.store(fixture.stored);
        const auto provider = fixture.provider();
        EXPECT_EQ(testCase.read(provider), testCase.expectedRead);
        testCase.write(provider);
        EXPECT_EQ(fixture.descriptions(), std::vector<std::string>{testCase.expectedAction});
        EXPECT_EQ(fixture.animatedFlags, std::vector<bool>{testCase.animated});
    }
}

TEST(SubdivisionSettingsBindings, VolumeRulesLetEqualValuesPassAndHoldOnlyWhileTheVolumeVaries)
{
    struct Case {
        bool variation;
        float volume;
        float minimum;
        bool setVolume; // else the minimum
        float value;
        bool dispatches;
    };
    // With variation on, the max volume may not go below the minimum, so 0.2 under 0.3 is dropped,
    // and the minimum may not go above the max, so 0.9 over 0.8 is dropped. Values equal to the
    // other bound pass. With variation off, both 0.2 and 0.9 dispatch.
    const std::vector<Case> cases{
        {true, 0.8f, 0.3f, true, 0.2f, false},  {true, 0.8f, 0.3f, true, 0.3f, true},
        {true, 0.8f, 0.3f, false, 0.9f, false}, {true, 0.8f, 0.3f, false, 0.8f, true},
        {false, 0.8f, 0.3f, true, 0.2f, true},  {false, 0.8f, 0.3f, false, 0.9f, true},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(::testing::Message() << testCase.variation << " " << testCase.setVolume << " " << testCase.value);
        Fixture fixture;
        fixture.stored.volumeVariation = testCase.variation;
        fixture.stored.volumeLevel = testCase.volume;
        fixture.stored.minVolumeLevel = testCase.minimum;
        const auto provider = fixture.provider();
        if (testCase.setVolume)
            provider.volumeBinding().set(testCase.value);
        else
            provider.minVolumeBinding().set(testCase.value);
        // A refused value is dropped entirely: no action reaches dispatch.
        EXPECT_EQ(fixture.actions.size(), testCase.dispatches ? 1u : 0u);
    }
}

// The value list of a picker action: each column's first and last value and its length.
std::string columnsSummary(const TactivoActions::RadioChanged& change)
{
    // Summarises each column by its first value, last value and size, then lists the selected
    // indexes; channel row 9 gives "[0..15 of 16] at 9".
    std::string text;
    for (const auto& column : change.values)
        text += "[" + describe(column.front()) + ".." + describe(column.back()) + " of " +
                std::to_string(column.size()) + "]";
    text += " at";
    for (auto index : change.selectedIndexes)
        text += " " + std::to_string(index);
    return text;
}

TEST(SubdivisionSettingsBindings, PickerBindingsReadRowsAndSendTheColumnsValuesWithTheRows)
{
    struct Case {
        std::string name;
        std::function<void(Subdivision&)> store;
        std::function<std::vector<int>(const SubdivisionSettingsBindingProvider&)> read;
        std::vector<int> expectedRows;
        std::function<void(const SubdivisionSettingsBindingProvider&)> write;
        ControlType::Kind kind;
        std::string expectedColumns;
    };
    const auto single = [](auto binding) { return arrayBinding(binding).get(); };
    // A row is the stored value minus its column's first value. Channel 0 is row 0; program -1
    // (none) is row 0 of -1..127; length 8 is row 7 of 1..200; duration 3/2 gives rows 2 and 1;
    // offset 2 is row 2 of 0..100; offset 1/4 gives rows 0 and 3. A set sends every column's
    // values with the rows unchanged.
    const std::vector<Case> cases{
        {"channel",
         [](Subdivision& s) { s.midiProperties.midiChannel = 0; },
         [&](const auto& p) { return single(p.midiChannelBinding()); },
         {0},
         [](const auto& p) { p.midiChannelBinding().set(9); },
         ControlType::Kind::midiChannel,
         "[0..15 of 16] at 9"},
        {"program none",
         [](Subdivision& s) { s.midiProperties.programNumber = -1; },
         [&](const auto& p) { return single(p.midiProgramBinding()); },
         {0},
         [](const auto& p) { p.midiProgramBinding().set(1); },
         ControlType::Kind::midiPatch,
         "[-1..127 of 129] at 1"},
        {"sequence length",
         [](Subdivision& s) { s.sequenceLengthInSubdivisions = 8; },
         [&](const auto& p) { return single(p.sequenceLengthBinding()); },
         {7},
         [](const auto& p) { p.sequenceLengthBinding().set(3); },
         ControlType::Kind::sequenceLength,
         "[1..200 of 200] at 3"},
        {"duration",
         [](Subdivision& s) { s.numerator = 3, s.denominator = 2; },
         [&](const auto& p) { return p.durationBinding().get(); },
         {2, 1},
         [](const auto& p) {
             // Rows 1 and 0 of the two 1..100 columns, which the action carries as rows and not as
             // a numerator and denominator.
             p.durationBinding().set({1, 0});
         },
         ControlType::Kind::duration,
         "[1..100 of 100][1..100 of 100] at 1 0"},
        {"offset",
         [](Subdivision& s) { s.offsetIncrement = 2; },
         [&](const auto& p) { return single(p.offsetIncrementBinding()); },
         {2},
         [](const auto& p) { p.offsetIncrementBinding().set(0); },
         ControlType::Kind::offsetIncrement,
         "[0..100 of 101] at 0"},
        {"offset fraction",
         [](Subdivision& s) { s.offsetNumerator = 1, s.offsetDenominator = 4; },
         [&](const auto& p) { return p.offsetFractionBinding().get(); },
         {0, 3},
         [](const auto& p) {
             // Rows 0 and 1 go out as given, which the expected summary's "at 0 1" shows.
             p.offsetFractionBinding().set({0, 1});
         },
         ControlType::Kind::offsetFraction,
         "[1..100 of 100][1..100 of 100] at 0 1"},
        // A stored value outside the column reaches the picker as it is.
        {"length 0",
         [](Subdivision& s) { s.sequenceLengthInSubdivisions = 0; },
         [&](const auto& p) { return single(p.sequenceLengthBinding()); },
         {-1},
         [](const auto& p) { p.sequenceLengthBinding().set(0); },
         ControlType::Kind::sequenceLength,
         "[1..200 of 200] at 0"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        Fixture fixture;
        testCase.store(fixture.stored);
        const auto provider = fixture.provider();
        EXPECT_EQ(testCase.read(provider), testCase.expectedRows);
        testCase.write(provider);
        ASSERT_EQ(fixture.actions.size(), 1u);
        // as<RadioChanged>() yields null for any other action kind, so the assert proves each
        // picker sends a RadioChanged.
        const auto* change = fixture.actions[0].as<TactivoActions::RadioChanged>();
        ASSERT_NE(change, nullptr);
        EXPECT_EQ(change->type.kind(), testCase.kind);
        EXPECT_EQ(*change->type.subdivisionID(), "S");
        EXPECT_EQ(columnsSummary(*change), testCase.expectedColumns);
        // None of these picker sets run inside the animation function.
        EXPECT_EQ(fixture.animatedFlags, std::vector<bool>{false});
    }
}

TEST(SubdivisionSettingsBindings, ChannelAndOffsetFractionPrintTheirLinesOnEveryUse)
{
    Fixture fixture;
    fixture.stored.offsetNumerator = 1;
    fixture.stored.offsetDenominator = 4;
    const auto provider = fixture.provider();
    // Captures console output from here on. The offset fraction getter prints its rows on each
    // call and the channel setter prints its value, and the expected list fixes their exact texts
    // and order.
    platform::ConsoleCapture console;
    const auto fraction = provider.offsetFractionBinding();
    fraction.get();
    fraction.get();
    // The setter prints the rows it was given, [2, 5], as they are.
    fraction.set({2, 5});
    provider.midiChannelBinding().set(9);
    EXPECT_EQ(console.lines(),
              (std::vector<std::string>{"Returning [0, 3]", "Returning [0, 3]", "New vals: [2, 5]", "Newval: 9"}));
}

TEST(SubdivisionSettingsBindings, SoundIndexFallsBackToTheMediumWoodblockThenToTheFirstChoice)
{
    const std::vector<std::string> custom{"mine.wav", "yours.wav"};
    // Custom sounds come first, each a one-text choice, followed by every built-in sound string;
    // the readable names hold one entry per choice.
    const auto choices = SubdivisionSettingsBindingProvider::soundChoices(custom);
    const auto names = SubdivisionSettingsBindingProvider::readableSoundNames(custom);
    ASSERT_EQ(choices.size(), names.size());
    ASSERT_EQ(choices.size(), 2 + MetronomeSoundTypes::getSoundStrings().size());
    EXPECT_EQ(choices[1], std::vector<std::string>{"yours.wav"});
    EXPECT_EQ(choices[2], MetronomeSoundTypes::getSoundStrings().front());
    // Finds the medium woodblock's index among the choices, which must come after the two custom
    // sounds.
    std::int64_t woodblock = -1;
    for (std::size_t index = 0; index < choices.size(); ++index) {
        if (choices[index] == std::vector<std::string>{"Woodblock (Medium)"})
            woodblock = static_cast<std::int64_t>(index);
    }
    ASSERT_GT(woodblock, 1);

    Fixture fixture;
    const auto provider = fixture.provider();
    fixture.stored.sampleName = {"yours.wav"};
    // A stored name equal to a choice reads as that choice's index. An unknown one reads as the
    // woodblock's index, while its name shows as (unknown).
    EXPECT_EQ(provider.soundBinding(custom).get(), 1);
    EXPECT_EQ(provider.soundName(custom), "yours.wav");
    fixture.stored.sampleName = {"gone.wav"};
    EXPECT_EQ(provider.soundBinding(custom).get(), woodblock);
    EXPECT_EQ(provider.soundName(custom), "(unknown)");
    // Same texts in another order are another sound.
    fixture.stored.sampleName = {"yours.wav", "mine.wav"};
    // Matching compares the whole list of texts in order, so the reversed pair is unknown as well.
    EXPECT_EQ(provider.soundBinding(custom).get(), woodblock);
    // Without a medium woodblock among the choices, an unknown name falls back to index 0.
    EXPECT_EQ(SubdivisionSettingsBindingProvider::soundIndex({"x"}, {{"a"}, {"b"}}), 0);
    EXPECT_EQ(SubdivisionSettingsBindingProvider::soundIndex({"x"}, {{"a"}, {"Woodblock (Medium)"}}), 1);

    // Setting a sound sends every choice as a picker value list, together with the chosen index,
    // here 1 for yours.wav.
    provider.soundBinding(custom).set(1);
    ASSERT_EQ(fixture.actions.size(), 1u);
    const auto* change = fixture.actions[0].as<TactivoActions::RadioChanged>();
    ASSERT_NE(change, nullptr);
    EXPECT_EQ(change->type.kind(), ControlType::Kind::sound);
    ASSERT_EQ(change->values.size(), choices.size());
    EXPECT_EQ(change->values[1], std::vector<PickerValue>{std::string("yours.wav")});
    EXPECT_EQ(change->selectedIndexes, std::vector<std::int64_t>{1});
}

TEST(SubdivisionSettingsBindings, ColourReadsTheLowThreeBytesAndPacksSixtyFourBits)
{
    Fixture fixture;
    const auto provider = fixture.provider();
    // A zero colour reads as opaque black.
    EXPECT_EQ(provider.colorBinding().get(), (SubdivisionColorComponents{0, 0, 0, 1}));
    // Each low byte divided by 255 gives a component: 51, 102 and 153 read as 0.2, 0.4 and 0.6.
    fixture.stored.color = (std::int64_t(255) << 24) | (51 << 16) | (102 << 8) | 153;
    EXPECT_EQ(provider.colorBinding().get(), (SubdivisionColorComponents{0.2, 0.4, 0.6, 1}));
    // A top byte that is not opaque is ignored too.
    fixture.stored.color = (std::int64_t(7) << 24) | (51 << 16);
    EXPECT_EQ(provider.colorBinding().get().alpha, 1.0);

    // Opaque red {1, 0, 0, 1} packs to 0xFFFF0000, which the button action prints in decimal as
    // 4294901760.
    provider.colorBinding().set({1, 0, 0, 1});
    EXPECT_EQ(
        fixture.descriptions(),
        std::vector<std::string>{"buttonPressed(type: subdivisionColor(subdivisionID: \"S\", color: 4294901760))"});
    // Packing reverses the read: 0.2, 0.4 and 0.6 times 255 give 0x33, 0x66 and 0x99 under an
    // opaque 0xFF.
    EXPECT_EQ(SubdivisionSettingsBindingProvider::packedColor({0.2, 0.4, 0.6, 1}), 0xFF336699);
}

TEST(SubdivisionSettingsBindings, EachUseLooksTheSubdivisionUpAgain)
{
    Fixture fixture;
    const auto provider = fixture.provider();
    // The binding is taken before the store changes, so its get and set must look the subdivision
    // up again, reading 80 as 0.8 and sending identifier T.
    const auto probability = provider.probabilityBinding();
    fixture.stored.probability = 80;
    fixture.stored.subdivisionID = "T";
    EXPECT_FLOAT_EQ(probability.get(), 0.8f);
    probability.set(0.5f);
    EXPECT_EQ(fixture.descriptions(),
              std::vector<std::string>{"sliderChanged(type: probability(subdivisionID: \"T\"), value: 0.5)"});
}

} // namespace
} // namespace tactivo
