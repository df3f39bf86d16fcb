/*
 * Maps each item kind to its file extension and builds an item's file name from its user-given
 * name.
 */
#include "core/model/MetronomeItemType.h"

namespace tactivo {

std::string_view MetronomeItemType::fileExtension() const
{
    switch (value_) {
    case metronome:
        return ".metronome";
    case subdivision:
        return ".preset";
    case playlist:
        return ".playlist";
    }
    return {};
}

std::string MetronomeItemType::filenameForName(std::string_view name) const
{
    static constexpr std::string_view removed = "/\\:?%*|\"<>";
    std::string filename;
    // Ten extra bytes cover the longest extension, ".metronome", so appending it needs no further
    // growth.
    filename.reserve(name.size() + 10);
    for (char c : name) {
        // All ten are ASCII, so removing bytes never splits a UTF-8 sequence.
        if (removed.find(c) == std::string_view::npos)
            filename.push_back(c);
    }
    filename.append(fileExtension());
    return filename;
}

} // namespace tactivo
