#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tactivo::platform::utf8 {

inline constexpr char32_t replacementCharacter = 0xFFFD;

// Decodes the sequence at the start of bytes (not empty). A well-formed one gives
// its code point and length; otherwise the replacement character and the length of
// the longest start of a well-formed sequence (at least 1), the usual way of
// replacing each ill-formed part once.
struct Decoded {
    char32_t codePoint;
    std::size_t length;
    bool valid;
};

inline Decoded decode(std::string_view bytes)
{
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(bytes[k]); };
    const std::uint8_t lead = byte(0);
    if (lead < 0x80)
        return {lead, 1, true};
    std::size_t length;
    char32_t code;
    // The allowed range of the second byte excludes overlong forms, surrogates and values beyond U+10FFFF.
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return {replacementCharacter, 1, false};
    }
    for (std::size_t k = 1; k < length; ++k) {
        if (k >= bytes.size() || byte(k) < low || byte(k) > high)
            return {replacementCharacter, k, false};
        code = (code << 6) | (byte(k) & 0x3F);
        low = 0x80;
        high = 0xBF;
    }
    return {code, length, true};
}

inline void append(std::string& out, char32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The text with every ill-formed part replaced by U+FFFD.
inline std::string valid(std::string_view bytes)
{
    std::size_t i = 0;
    while (i < bytes.size() && static_cast<std::uint8_t>(bytes[i]) < 0x80)
        ++i;
    if (i == bytes.size())
        return std::string(bytes);
    std::string out(bytes.substr(0, i));
    while (i < bytes.size()) {
        Decoded decoded = decode(bytes.substr(i));
        if (decoded.valid)
            out.append(bytes.substr(i, decoded.length));
        else
            append(out, replacementCharacter);
        i += decoded.length;
    }
    return out;
}

} // namespace tactivo::platform::utf8
