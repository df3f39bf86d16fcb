/*
 * Checks MIDINote's keyed form: encoding writes exactly four keys in a fixed order, and decoding
 * gives back an equal note. Decoding needs all four keys and takes note number, channel and
 * velocity only from 0 to 255. It accepts an integral real such as 100.0, and rejects text,
 * fractions, flags, missing keys and a non-dictionary with PropertyListError.
 */
#include "core/model/MIDINote.h"

#include <gtest/gtest.h>

#include "platform/foundation/PropertyListError.h"

namespace tactivo {
namespace {

using platform::PropertyList;
using platform::PropertyListError;
using Dictionary = PropertyList::Dictionary;

// Takes raw PropertyList values so each case can put a wrong type or an out-of-range number into
// one field.
Dictionary note(PropertyList noteNumber, PropertyList channel, PropertyList velocity, PropertyList length)
{
    return Dictionary{
        {"noteNumber", noteNumber}, {"channel", channel}, {"velocity", velocity}, {"lengthInSubdivisions", length}};
}

TEST(MIDINote, KeyedFormRoundTrips)
{
    for (const MIDINote& n : {MIDINote(0, 0, 0, 0), MIDINote(255, 255, 255, -1), MIDINote(60, 9, 100, 4)}) {
        PropertyList encoded = n.encode();
        EXPECT_EQ(encoded.asDictionary().keys(),
                  (std::vector<std::string>{"noteNumber", "channel", "velocity", "lengthInSubdivisions"}));
        EXPECT_EQ(MIDINote::decode(encoded), n);
    }
}

TEST(MIDINote, EveryKeyIsRequiredAndMIDIValuesFitOneByte)
{
    EXPECT_EQ(MIDINote::decode(note(60, 9, 100.0, 2)), MIDINote(60, 9, 100, 2));
    const std::vector<Dictionary> bad = {
        note(256, 0, 0, 1),  note(0, 256, 0, 1),
        note(0, 0, 256, 1),  note(-1, 0, 0, 1),
        note(0, -1, 0, 1),   note(0, 0, -1, 1),
        note("60", 0, 0, 1), note(0, 0, 0, 1.5),
        note(0, 0, 0, true), Dictionary{{"noteNumber", 60}, {"channel", 0}, {"velocity", 100}},
        Dictionary{},
    };
    for (const Dictionary& d : bad)
        EXPECT_THROW(MIDINote::decode(PropertyList(d)), PropertyListError) << PropertyList(d).description();
    EXPECT_THROW(MIDINote::decode(PropertyList(PropertyList::Array{})), PropertyListError);
}

} // namespace
} // namespace tactivo
