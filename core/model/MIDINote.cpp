/*
 * Converts a MIDI note to and from a property-list dictionary holding its four values under fixed
 * key names; decode reads each key and rebuilds the note through its constructor.
 */
#include "core/model/MIDINote.h"

namespace tactivo {

using platform::PropertyList;

PropertyList MIDINote::encode() const
{
    PropertyList::Dictionary dictionary;
    dictionary.set("noteNumber", PropertyList(noteNumber_));
    dictionary.set("channel", PropertyList(channel_));
    dictionary.set("velocity", PropertyList(velocity_));
    dictionary.set("lengthInSubdivisions", PropertyList(lengthInSubdivisions_));
    return PropertyList(std::move(dictionary));
}

MIDINote MIDINote::decode(const PropertyList& value)
{
    const PropertyList::Dictionary& container = value.asDictionary();
    auto noteNumber = container.decode<std::uint8_t>("noteNumber");
    auto channel = container.decode<std::uint8_t>("channel");
    auto velocity = container.decode<std::uint8_t>("velocity");
    // The length is taken as any 64-bit integer; no range is checked here.
    auto length = container.decode<std::int64_t>("lengthInSubdivisions");
    return MIDINote(noteNumber, channel, velocity, length);
}

} // namespace tactivo
