/*
 * Hashes a MIDIInputEvent by folding std::hash of each field into one seed, so events equal under
 * the defaulted operator== hash alike and can key unordered containers.
 */
#include "core/engine/inspector/MIDIInputEvent.h"

namespace {

// boost-style combine; the five fields in declaration order.
void combine(std::size_t& seed, std::size_t value)
{
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

} // namespace

std::size_t std::hash<tactivo::MIDIInputEvent>::operator()(const tactivo::MIDIInputEvent& event) const noexcept
{
    std::size_t seed = 0;
    combine(seed, std::hash<std::uint64_t>{}(event.midiNote));
    combine(seed, std::hash<std::uint64_t>{}(event.channel));
    combine(seed, std::hash<std::uint64_t>{}(event.velocity));
    combine(seed, std::hash<double>{}(event.samplePosition));
    combine(seed, std::hash<double>{}(event.lengthInSamples));
    return seed;
}
