/*
 * Checks the sound catalogue. Each of the 57 cases round-trips through its raw display name, name
 * lookups are exact, and the cases name 53 distinct sample files among them. allSounds gives 40
 * choices without the cases listed as hidden. getSoundStrings and readableSoundStrings give 41
 * entries: the numbered group first, then one per choice. readableSoundString writes several names
 * as a quoted list.
 */
#include "core/model/MetronomeSoundTypes.h"

#include <set>
#include <unordered_set>

#include <gtest/gtest.h>

namespace tactivo {
namespace {

TEST(MetronomeSoundTypes, DisplayNamesRoundTripAndAreDistinct)
{
    std::set<std::string_view> names;
    for (MetronomeSoundTypes sound : MetronomeSoundTypes::allCases()) {
        auto found = MetronomeSoundTypes::fromRawValue(sound.rawValue());
        ASSERT_TRUE(found.has_value()) << sound.rawValue();
        EXPECT_EQ(*found, sound);
        names.insert(sound.rawValue());
    }
    // 57 distinct raw values mean no two cases share a display name, so fromRawValue can tell each
    // one apart.
    EXPECT_EQ(names.size(), 57u);
}

TEST(MetronomeSoundTypes, Lookups)
{
    struct Case {
        const char* name;
        std::optional<MetronomeSoundTypes::Value> sound;
        const char* sampleFileName;
    };
    // Lookups match the whole text with case and spaces as given, so snare, padded names and the
    // empty text find nothing. Woodblock Medium is the raw value of pop, while woodblockMedium's
    // raw value is Woodblock (Medium), and both play the same file. Pop itself is not a raw value.
    for (const Case& c : std::vector<Case>{
             {"Woodblock Medium", MetronomeSoundTypes::pop, "Woodblock Medium"},
             {"Woodblock (Medium)", MetronomeSoundTypes::woodblockMedium, "Woodblock Medium"},
             {"Bongo", MetronomeSoundTypes::bongo, "High Bongo"},
             {"Bass Drum 2", MetronomeSoundTypes::bassDrum2, "Kick Drum"},
             {"Snare 2", MetronomeSoundTypes::snare2, "Snare 2"},
             {"10", MetronomeSoundTypes::ten, "10"},
             {"Crash Cymbal 2", MetronomeSoundTypes::crashCymbal2, "Crash Cymbal"},
             {"Hi Hat (Closed - Stick)", MetronomeSoundTypes::closedHighHatStick, "Closed Hi Hat"},
             {"Hi Hat (Closed - Stick) 2", MetronomeSoundTypes::highHatClosedStick2, "Closed HH Stick"},
             {"Tonal Percussion 1", MetronomeSoundTypes::tonalPercussion, "Tonal Percussion"},
             {"UREI", MetronomeSoundTypes::urei, "UREI"},
             {"snare", std::nullopt, ""},
             {"Snare ", std::nullopt, ""},
             {" Snare", std::nullopt, ""},
             {"", std::nullopt, ""},
             {"Pop", std::nullopt, ""},
             {"My Recorded Clap", std::nullopt, ""},
         }) {
        auto found = MetronomeSoundTypes::fromRawValue(c.name);
        ASSERT_EQ(found.has_value(), c.sound.has_value()) << c.name;
        if (found) {
            EXPECT_EQ(found->value(), *c.sound) << c.name;
            EXPECT_EQ(found->sampleFileName(), c.sampleFileName) << c.name;
        }
    }
}

TEST(MetronomeSoundTypes, FiftyThreeSampleFiles)
{
    std::set<std::string_view> files;
    std::size_t renamed = 0;
    for (MetronomeSoundTypes sound : MetronomeSoundTypes::allCases()) {
        files.insert(sound.sampleFileName());
        // A case counts as renamed when its sample file name differs from its raw value.
        renamed += sound.sampleFileName() != sound.rawValue() ? 1 : 0;
    }
    EXPECT_EQ(files.size(), 53u);
    // "Woodblock Medium" (pop) and "Closed Triangle" keep their own names.
    EXPECT_EQ(renamed, 22u);
}

TEST(MetronomeSoundTypes, Choices)
{
    auto sounds = MetronomeSoundTypes::allSounds();
    ASSERT_EQ(sounds.size(), 40u);
    EXPECT_EQ(sounds.front(), MetronomeSoundTypes::bassDrum);
    EXPECT_EQ(sounds.back(), MetronomeSoundTypes::woodblockHigh);
    std::unordered_set<MetronomeSoundTypes> distinct(sounds.begin(), sounds.end());
    EXPECT_EQ(distinct.size(), 40u);
    for (auto hidden :
         {MetronomeSoundTypes::closedHighHat, MetronomeSoundTypes::pop, MetronomeSoundTypes::triangleClosed,
          MetronomeSoundTypes::highHatClosedStick2, MetronomeSoundTypes::rideCymbalBell,
          MetronomeSoundTypes::rideCymbal3, MetronomeSoundTypes::synthBass, MetronomeSoundTypes::one})
        EXPECT_EQ(distinct.count(hidden), 0u);

    // The first entry is the ten numbered sounds as one group, which the readable form writes as a
    // bracketed list. The other 40 entries hold one name each.
    auto strings = MetronomeSoundTypes::getSoundStrings();
    auto readable = MetronomeSoundTypes::readableSoundStrings();
    ASSERT_EQ(strings.size(), 41u);
    ASSERT_EQ(readable.size(), 41u);
    EXPECT_EQ(strings[0], (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}));
    EXPECT_EQ(readable[0], R"(["1", "2", "3", "4", "5", "6", "7", "8", "9", "10"])");
    EXPECT_EQ(strings[1], std::vector<std::string>{"Bass Drum"});
    EXPECT_EQ(readable[1], "Bass Drum");
    EXPECT_EQ(readable[15], "Hi Hat (Closed - Stick)");
    EXPECT_EQ(readable[40], "Woodblock (High)");
}

TEST(MetronomeSoundTypes, ReadableSoundString)
{
    using Names = std::vector<std::string>;
    // A single name comes back as it is, quotes included. No names, or several, become a bracketed
    // list of quoted names with quotes and backslashes escaped.
    EXPECT_EQ(MetronomeSoundTypes::readableSoundString(Names{"Clave"}), "Clave");
    EXPECT_EQ(MetronomeSoundTypes::readableSoundString(Names{"a \"b\""}), "a \"b\"");
    EXPECT_EQ(MetronomeSoundTypes::readableSoundString(Names{"1", "2"}), R"(["1", "2"])");
    EXPECT_EQ(MetronomeSoundTypes::readableSoundString(Names{}), "[]");
    EXPECT_EQ(MetronomeSoundTypes::readableSoundString(Names{"say \"hi\"", "C:\\x", ""}),
              R"(["say \"hi\"", "C:\\x", ""])");
}

} // namespace
} // namespace tactivo
