/*
 * Builds a random version 4 UUID and formats it as uppercase hex in the 8-4-4-4-12 grouping.
 */
#include "core/model/RandomUUID.h"

#include <array>
#include <cstdint>
#include <random>

namespace tactivo {

std::string makeRandomUUIDString()
{
    // std::random_device reads the kernel's random source on Linux.
    thread_local std::random_device device;
    std::array<std::uint8_t, 16> bytes{};
    // Fills the 16 bytes from four 32-bit draws, lowest byte of each word first.
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        std::uint32_t word = device();
        for (std::size_t j = 0; j < 4; ++j)
            bytes[i + j] = static_cast<std::uint8_t>(word >> (8 * j));
    }
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant

    static constexpr char hex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    // Each byte yields two hex digits, and dashes go before bytes 4, 6, 8 and 10. That makes 32
    // digits plus 4 dashes, 36 characters in all.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text.push_back('-');
        text.push_back(hex[bytes[i] >> 4]);
        text.push_back(hex[bytes[i] & 0x0F]);
    }
    return text;
}

} // namespace tactivo
