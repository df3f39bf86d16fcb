/*
 * Converts between a document's bytes and its optional Metronome through property lists. An
 * exception from encoding or decoding becomes a failed save or open. Decoding finishes before the
 * assignment, so a failed load leaves metronome as it was.
 */
#include "app/documents/MetronomeDocument.h"

#include "platform/foundation/PropertyListReader.h"
#include "platform/foundation/PropertyListWriter.h"

#include <exception>

namespace tactivo {

std::optional<std::string> MetronomeDocument::contents() const
{
    if (!metronome)
        return std::string();
    try {
        return platform::PropertyListWriter::xmlData(metronome->encode());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool MetronomeDocument::load(std::string_view bytes)
{
    try {
        metronome = Metronome::decode(platform::PropertyListReader::read(bytes));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace tactivo
