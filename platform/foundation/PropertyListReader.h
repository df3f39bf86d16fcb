#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "platform/foundation/PropertyList.h"

namespace tactivo::platform {

// Reads XML property lists (<plist version="1.0">) and binary ones ("bplist00").
// Hostile input gives a PropertyListError (dataCorrupted), never a crash: the
// size and the nesting depth are limited, numbers are read locale-independently
// and strictly (no spaces, signs on integers other than '-', hex or trailing text).
class PropertyListReader {
public:
    static constexpr std::size_t maximumSize = 64 * 1024 * 1024;
    static constexpr std::size_t maximumDepth = 512;

    static PropertyList read(std::string_view bytes);
    // Also throws dataCorrupted when the file is missing, unreadable or too large.
    static PropertyList readFile(const std::filesystem::path& path);
};

} // namespace tactivo::platform
