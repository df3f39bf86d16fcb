/*
 * Checks the General MIDI program name list and the patch choice list built from it. The name list
 * must have 128 distinct entries with the spellings pinned at chosen indices. The choice list adds
 * "None" in front, then shows each program as its zero-based number, a colon and its name. Both
 * lists are read through functions that hand back a reference to one shared vector.
 */
#include "app/editors/GeneralMIDIPrograms.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tactivo {
namespace {

TEST(GeneralMIDIPrograms, NamesRunFromPianoToGunshotWithTheFixedSpellings)
{
    const std::vector<std::string>& names = generalMIDIProgramNames();
    // The General MIDI program numbers run 0 to 127, so 128 names are expected.
    ASSERT_EQ(names.size(), 128u);
    const std::vector<std::pair<std::size_t, std::string>> fixed = {
        {0, "Acoustic Grand Piano"}, {1, "Bright Acoustic Piano"},
        {2, "Electric Grand Piano"}, {3, "Honky-tonk Piano"},
        {4, "Electric Piano 1"},     {5, "Electric Piano 2"},
        {6, "Harpsichord"},          {7, "Clavinet"},
        {31, "Guitar harmonics"},    {50, "Synth Strings 1"},
        {51, "Synth Strings 2"},     {62, "Synth Brass 1"},
        {63, "Synth Brass 2"},       {87, "Lead 8 (bass + lead)"},
        {109, "Bag pipe"},           {111, "Shanai"},
        {114, "Steel Drums"},        {115, "Woodblock"},
        {116, "Taiko Drum"},         {119, "Reverse Cymbal"},
        {126, "Applause"},           {127, "Gunshot"},
    };
    for (const auto& [index, name] : fixed)
        EXPECT_EQ(names[index], name) << "index " << index;
    // Copying into a set drops duplicates, so equal sizes mean every name is distinct.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
}

TEST(GeneralMIDIPrograms, PatchChoicesAreNoneThenZeroBasedNumbersAndNames)
{
    const std::vector<std::string>& choices = midiPatchChoices();
    // One "None" entry plus the 128 programs.
    ASSERT_EQ(choices.size(), 129u);
    const std::vector<std::pair<std::size_t, std::string>> expected = {
        {0, "None"},           {1, "0: Acoustic Grand Piano"}, {2, "1: Bright Acoustic Piano"}, {8, "7: Clavinet"},
        {11, "10: Music Box"}, {51, "50: Synth Strings 1"},    {128, "127: Gunshot"},
    };
    for (const auto& [index, text] : expected)
        EXPECT_EQ(choices[index], text) << "entry " << index;
    for (std::size_t index = 0; index < generalMIDIProgramNames().size(); ++index)
        EXPECT_EQ(choices[index + 1], std::to_string(index) + ": " + generalMIDIProgramNames()[index]);
    // Two calls return the same address, so the list is built once and shared.
    EXPECT_EQ(&choices, &midiPatchChoices()); // made once
}

} // namespace
} // namespace tactivo
