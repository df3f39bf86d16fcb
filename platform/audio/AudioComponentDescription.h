#pragma once

#include <cstdint>
#include <string_view>

namespace tactivo::platform {

// Identifies an audio-unit kind: type, subtype and manufacturer as
// four-character codes, plus flags.
struct AudioComponentDescription {
    std::uint32_t componentType = 0;
    std::uint32_t componentSubType = 0;
    std::uint32_t componentManufacturer = 0;
    std::uint32_t componentFlags = 0;
    std::uint32_t componentFlagsMask = 0;

    // Flags are not part of the identity.
    bool matches(const AudioComponentDescription& other) const
    {
        return componentType == other.componentType && componentSubType == other.componentSubType &&
               componentManufacturer == other.componentManufacturer;
    }
};

// 'aumu' as a number: the first character in the highest byte.
constexpr std::uint32_t fourCharCode(std::string_view code)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value = (value << 8) | (i < code.size() ? static_cast<unsigned char>(code[i]) : ' ');
    return value;
}

} // namespace tactivo::platform
