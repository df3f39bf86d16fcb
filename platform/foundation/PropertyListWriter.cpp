/*
 * Turns a PropertyList tree into the text of an XML property list. xmlData writes the fixed prolog
 * and the plist element. appendValue then walks the tree recursively and indents each element by
 * one tab per nesting level. Strings and keys go through appendEscaped, data through appendBase64,
 * and reals through appendReal. Every helper appends to the same output string passed by
 * reference.
 */
#include "platform/foundation/PropertyListWriter.h"

#include "platform/foundation/Utf8.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace tactivo::platform {

namespace {

// Steps through the text one UTF-8 sequence at a time, advancing by each decoded length. Only &, <
// and > become entities; quotes stay raw because text is only ever written as element content.
void appendEscaped(std::string& out, std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const utf8::Decoded decoded = utf8::decode(text.substr(i));
        const char32_t code = decoded.codePoint;
        switch (code) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        // A raw carriage return would be folded into a line feed by XML readers.
        case '\r':
            out += "&#13;";
            break;
        case '\t':
        case '\n':
            // Tab and line feed are legal raw in XML content, so they are copied unchanged.
            out += static_cast<char>(code);
            break;
        default:
            // XML cannot carry the other control characters (NUL included), U+FFFE or U+FFFF
            // at all, raw or as references: written, they would make the whole document
            // unreadable. They, and bytes that are no UTF-8, become the replacement character.
            if (!decoded.valid || code < 0x20 || code == 0xFFFE || code == 0xFFFF)
                utf8::append(out, utf8::replacementCharacter);
            else
                out.append(text.substr(i, decoded.length));
            break;
        }
        i += decoded.length;
    }
}

// NaN and the infinities are written as the words nan, +infinity and -infinity. Finite values use
// std::to_chars, which ignores the locale and gives the shortest text that reads back to the same
// double, so 0.1 becomes "0.1".
void appendReal(std::string& out, double value)
{
    if (std::isnan(value)) {
        out += "nan";
    } else if (std::isinf(value)) {
        out += value > 0 ? "+infinity" : "-infinity";
    } else {
        char buffer[64];
        auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        out.append(buffer, result.ptr);
    }
}

// Standard base64 with '=' padding. For example, the bytes 0x4D 0x61 give chunk 0x4D6100 and the
// text "TWE=". Each output line gets the same tab indent as the enclosing <data> tag.
void appendBase64(std::string& out, const PropertyList::Data& data, std::size_t depth)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string encoded;
    encoded.reserve((data.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < data.size(); i += 3) {
        std::uint32_t chunk = static_cast<std::uint32_t>(data[i]) << 16;
        if (i + 1 < data.size())
            chunk |= static_cast<std::uint32_t>(data[i + 1]) << 8;
        if (i + 2 < data.size())
            chunk |= data[i + 2];
        encoded += alphabet[(chunk >> 18) & 63];
        encoded += alphabet[(chunk >> 12) & 63];
        // The third and fourth characters become '=' when fewer than two or three bytes remain in
        // the final group.
        encoded += i + 1 < data.size() ? alphabet[(chunk >> 6) & 63] : '=';
        encoded += i + 2 < data.size() ? alphabet[chunk & 63] : '=';
    }
    // Lines of 68 characters after the tabs, as the usual tools fold them.
    constexpr std::size_t lineLength = 68;
    for (std::size_t start = 0; start < encoded.size(); start += lineLength) {
        out.append(depth, '\t');
        // The count is clamped at the end of the string, so the last line may be shorter. Empty
        // data writes no lines, leaving <data> and </data> on adjacent lines.
        out.append(encoded, start, lineLength);
        out += '\n';
    }
}

void appendValue(std::string& out, const PropertyList& value, std::size_t depth)
{
    // The caller never indents a value line; each value indents itself here. Only the dictionary
    // key lines are indented by the caller.
    out.append(depth, '\t');
    switch (value.type()) {
    case PropertyList::Type::boolean:
        out += value.asBool() ? "<true/>\n" : "<false/>\n";
        break;
    case PropertyList::Type::integer:
        out += "<integer>";
        out += std::to_string(value.asInteger());
        out += "</integer>\n";
        break;
    case PropertyList::Type::real:
        out += "<real>";
        appendReal(out, value.asReal());
        out += "</real>\n";
        break;
    case PropertyList::Type::string:
        out += "<string>";
        appendEscaped(out, value.asString());
        out += "</string>\n";
        break;
    case PropertyList::Type::data:
        out += "<data>\n";
        appendBase64(out, value.asData(), depth);
        out.append(depth, '\t');
        out += "</data>\n";
        break;
    case PropertyList::Type::date:
        out += "<date>";
        out += PropertyList::dateText(PropertyList::clampedDate(value.asDate()));
        out += "</date>\n";
        break;
    case PropertyList::Type::array: {
        const PropertyList::Array& array = value.asArray();
        // Empty containers are written as self-closing tags.
        if (array.empty()) {
            out += "<array/>\n";
            break;
        }
        out += "<array>\n";
        for (const PropertyList& element : array)
            appendValue(out, element, depth + 1);
        out.append(depth, '\t');
        out += "</array>\n";
        break;
    }
    case PropertyList::Type::dictionary: {
        const PropertyList::Dictionary& dictionary = value.asDictionary();
        if (dictionary.empty()) {
            out += "<dict/>\n";
            break;
        }
        out += "<dict>\n";
        // Entries are written in the dictionary's iteration order, each key line followed by its
        // value at the same depth.
        for (const auto& entry : dictionary) {
            out.append(depth + 1, '\t');
            out += "<key>";
            appendEscaped(out, entry.key);
            out += "</key>\n";
            appendValue(out, entry.value, depth + 1);
        }
        out.append(depth, '\t');
        out += "</dict>\n";
        break;
    }
    }
}

} // namespace

std::string PropertyListWriter::xmlData(const PropertyList& value)
{
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n";
    // The root is written at depth 0, so it is not indented inside <plist>.
    appendValue(out, value, 0);
    out += "</plist>\n";
    return out;
}

} // namespace tactivo::platform
