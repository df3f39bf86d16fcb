#include "platform/foundation/PropertyListReader.h"

#include <pugixml.hpp>

#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <system_error>

namespace tactivo::platform {

namespace {

[[noreturn]] void corrupted(std::string message)
{
    throw PropertyListError::dataCorrupted(std::move(message));
}

// MARK: Depth guard

// Counts element nesting on the raw bytes so that a document nested too deeply
// is refused before any tree is built from it.
void checkNesting(std::string_view text)
{
    std::size_t depth = 0;
    std::size_t i = 0;
    const std::size_t n = text.size();
    auto skipPast = [&](std::string_view terminator) {
        std::size_t found = text.find(terminator, i);
        i = found == std::string_view::npos ? n : found + terminator.size();
    };
    while (i < n) {
        std::size_t open = text.find('<', i);
        if (open == std::string_view::npos)
            break;
        i = open + 1;
        std::string_view rest = text.substr(i);
        if (rest.starts_with("!--")) {
            skipPast("-->");
        } else if (rest.starts_with("![CDATA[")) {
            skipPast("]]>");
        } else if (rest.starts_with("?")) {
            skipPast("?>");
        } else if (rest.starts_with("!")) {
            // Declarations may carry an internal subset in brackets and quoted texts.
            int brackets = 0;
            char quote = 0;
            for (; i < n; ++i) {
                char c = text[i];
                if (quote != 0) {
                    if (c == quote)
                        quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '[') {
                    ++brackets;
                } else if (c == ']') {
                    --brackets;
                } else if (c == '>' && brackets <= 0) {
                    ++i;
                    break;
                }
            }
        } else if (rest.starts_with("/")) {
            if (depth > 0)
                --depth;
            skipPast(">");
        } else {
            char quote = 0;
            char previous = 0;
            bool closed = false;
            for (; i < n; ++i) {
                char c = text[i];
                if (quote != 0) {
                    if (c == quote)
                        quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    closed = true;
                    ++i;
                    break;
                }
                previous = c;
            }
            if (closed && previous == '/')
                continue;
            // The plist element itself is one level above the value.
            if (++depth > PropertyListReader::maximumDepth + 1)
                corrupted("The property list is nested too deeply.");
        }
    }
}

// MARK: Scalars

std::int64_t parseInteger(std::string_view text)
{
    // Only an optional '-' and decimal digits: no spaces, '+', hex or trailing text.
    std::string_view digits = text.starts_with('-') ? text.substr(1) : text;
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        corrupted("Encountered misformatted <integer> \"" + std::string(text) + "\".");
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range)
        corrupted("Encountered <integer> too large to represent: \"" + std::string(text) + "\".");
    if (error != std::errc() || end != text.data() + text.size())
        corrupted("Encountered misformatted <integer> \"" + std::string(text) + "\".");
    return value;
}

double parseReal(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    if (lower == "nan")
        return std::numeric_limits<double>::quiet_NaN();
    if (lower == "inf" || lower == "+inf" || lower == "infinity" || lower == "+infinity")
        return std::numeric_limits<double>::infinity();
    if (lower == "-inf" || lower == "-infinity")
        return -std::numeric_limits<double>::infinity();
    // from_chars is locale-independent and refuses leading spaces, '+' and hex.
    if (text.empty() || lower.find_first_not_of("0123456789.e-+") != std::string::npos)
        corrupted("Encountered misformatted <real> \"" + std::string(text) + "\".");
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range)
        corrupted("Encountered <real> out of range: \"" + std::string(text) + "\".");
    if (error != std::errc() || end != text.data() + text.size())
        corrupted("Encountered misformatted <real> \"" + std::string(text) + "\".");
    return value;
}

PropertyList::Date parseDate(std::string_view text)
{
    // YYYY-MM-DDTHH:MM:SSZ, always UTC.
    auto fail = [&]() -> PropertyList::Date {
        corrupted("Encountered misformatted <date> \"" + std::string(text) + "\".");
    };
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != 'Z')
        return fail();
    auto number = [&](std::size_t at, std::size_t length, int& out) {
        for (std::size_t k = at; k < at + length; ++k)
            if (text[k] < '0' || text[k] > '9')
                return false;
        std::from_chars(text.data() + at, text.data() + at + length, out);
        return true;
    };
    int year, month, day, hour, minute, second;
    if (!number(0, 4, year) || !number(5, 2, month) || !number(8, 2, day) || !number(11, 2, hour) ||
        !number(14, 2, minute) || !number(17, 2, second))
        return fail();
    std::chrono::year_month_day ymd{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                    std::chrono::day(static_cast<unsigned>(day))};
    if (!ymd.ok() || hour > 23 || minute > 59 || second > 59)
        return fail();
    return PropertyList::clampedDate(std::chrono::sys_days(ymd) + std::chrono::hours(hour) +
                                     std::chrono::minutes(minute) + std::chrono::seconds(second));
}

PropertyList::Data parseBase64(std::string_view text)
{
    auto sextet = [](char c) -> int {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '+')
            return 62;
        if (c == '/')
            return 63;
        return -1;
    };
    PropertyList::Data out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t buffer = 0;
    int count = 0;
    int padding = 0;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
            continue;
        if (c == '=') {
            ++padding;
            continue;
        }
        int value = sextet(c);
        if (value < 0 || padding > 0)
            corrupted("Encountered invalid base64 in <data>.");
        buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
        if (++count == 4) {
            out.push_back(static_cast<std::uint8_t>(buffer >> 16));
            out.push_back(static_cast<std::uint8_t>(buffer >> 8));
            out.push_back(static_cast<std::uint8_t>(buffer));
            buffer = 0;
            count = 0;
        }
    }
    if (count == 0 && padding == 0)
        return out;
    if (count == 2 && padding == 2) {
        out.push_back(static_cast<std::uint8_t>(buffer >> 4));
    } else if (count == 3 && padding == 1) {
        out.push_back(static_cast<std::uint8_t>(buffer >> 10));
        out.push_back(static_cast<std::uint8_t>(buffer >> 2));
    } else {
        corrupted("Encountered invalid base64 in <data>.");
    }
    return out;
}

// MARK: XML

std::string elementText(const pugi::xml_node& element)
{
    std::string text;
    for (pugi::xml_node child : element.children()) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
            text += child.value();
        } else if (child.type() == pugi::node_element) {
            corrupted(std::string("Encountered unexpected element inside <") + element.name() + ">.");
        }
    }
    return text;
}

bool isWhitespace(const char* text)
{
    for (; *text != 0; ++text)
        if (*text != ' ' && *text != '\t' && *text != '\n' && *text != '\r')
            return false;
    return true;
}

// Element children of a container; stray text between them is an error.
std::vector<pugi::xml_node> containerChildren(const pugi::xml_node& element)
{
    std::vector<pugi::xml_node> children;
    for (pugi::xml_node child : element.children()) {
        if (child.type() == pugi::node_element) {
            children.push_back(child);
        } else if ((child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) &&
                   !isWhitespace(child.value())) {
            corrupted(std::string("Encountered unexpected text inside <") + element.name() + ">.");
        }
    }
    return children;
}

PropertyList convertElement(const pugi::xml_node& element, std::size_t depth)
{
    if (depth > PropertyListReader::maximumDepth)
        corrupted("The property list is nested too deeply.");
    std::string_view name = element.name();
    if (name == "dict") {
        PropertyList::Dictionary dictionary;
        std::vector<pugi::xml_node> children = containerChildren(element);
        for (std::size_t k = 0; k < children.size(); k += 2) {
            if (std::string_view(children[k].name()) != "key")
                corrupted(std::string("Encountered <") + children[k].name() + "> where a <key> was expected.");
            if (k + 1 >= children.size())
                corrupted("Value missing for key \"" + elementText(children[k]) + "\" inside <dict>.");
            if (std::string_view(children[k + 1].name()) == "key")
                corrupted("Encountered two adjacent <key>s inside <dict>.");
            dictionary.set(elementText(children[k]), convertElement(children[k + 1], depth + 1));
        }
        return dictionary;
    }
    if (name == "array") {
        PropertyList::Array array;
        for (const pugi::xml_node& child : containerChildren(element))
            array.push_back(convertElement(child, depth + 1));
        return array;
    }
    if (name == "string")
        return elementText(element);
    if (name == "integer")
        return parseInteger(elementText(element));
    if (name == "real")
        return parseReal(elementText(element));
    if (name == "true" || name == "false") {
        if (!containerChildren(element).empty())
            corrupted("Encountered elements inside <" + std::string(name) + ">.");
        return name == "true";
    }
    if (name == "data")
        return parseBase64(elementText(element));
    if (name == "date")
        return parseDate(elementText(element));
    corrupted("Encountered unknown tag <" + std::string(name) + ">.");
}

PropertyList readXML(std::string_view bytes)
{
    if (bytes.starts_with("\xEF\xBB\xBF"))
        bytes.remove_prefix(3);
    if (bytes.starts_with("\xFE\xFF") || bytes.starts_with("\xFF\xFE") || (bytes.size() > 1 && bytes[1] == '\0'))
        corrupted("The property list is not encoded in UTF-8.");
    checkNesting(bytes);

    pugi::xml_document document;
    // No end-of-line folding: texts keep their carriage returns as stored.
    unsigned int options = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_ws_pcdata_single;
    pugi::xml_parse_result parsed = document.load_buffer(bytes.data(), bytes.size(), options, pugi::encoding_utf8);
    if (!parsed)
        corrupted(std::string("The data isn't a valid XML property list: ") + parsed.description() + " at offset " +
                  std::to_string(parsed.offset) + ".");
    pugi::xml_node root = document.document_element();
    if (!root)
        corrupted("The data isn't a property list: no root element.");
    if (std::string_view(root.name()) == "plist") {
        std::vector<pugi::xml_node> children = containerChildren(root);
        if (children.size() != 1)
            corrupted("A <plist> must hold exactly one value.");
        return convertElement(children.front(), 1);
    }
    return convertElement(root, 1);
}

// MARK: Binary

class BinaryReader {
public:
    explicit BinaryReader(std::string_view bytes) : bytes_(bytes), budget_(bytes.size() * 2 + 1024) { }

    // Texts and data shared by many references are copied for each one; this
    // bounds what a small hostile file can make the reader allocate.
    static constexpr std::uint64_t maximumContentBytes = 2 * std::uint64_t(PropertyListReader::maximumSize);

    PropertyList read()
    {
        if (bytes_.size() < 8 + 32)
            corrupted("The binary property list is truncated.");
        std::size_t trailer = bytes_.size() - 32;
        offsetSize_ = byteAt(trailer + 6);
        referenceSize_ = byteAt(trailer + 7);
        objectCount_ = unsignedAt(trailer + 8, 8);
        std::uint64_t top = unsignedAt(trailer + 16, 8);
        offsetTable_ = unsignedAt(trailer + 24, 8);
        if (offsetSize_ < 1 || offsetSize_ > 8 || referenceSize_ < 1 || referenceSize_ > 8)
            corrupted("The binary property list has a bad trailer.");
        if (objectCount_ == 0 || top >= objectCount_ || offsetTable_ < 8 || offsetTable_ > trailer ||
            objectCount_ > (trailer - offsetTable_) / offsetSize_)
            corrupted("The binary property list has a bad trailer.");
        return object(top, 1);
    }

private:
    std::uint8_t byteAt(std::uint64_t at) const
    {
        if (at >= bytes_.size())
            corrupted("The binary property list is truncated.");
        return static_cast<std::uint8_t>(bytes_[at]);
    }

    std::uint64_t unsignedAt(std::uint64_t at, std::size_t size) const
    {
        if (at > bytes_.size() || size > bytes_.size() - at)
            corrupted("The binary property list is truncated.");
        std::uint64_t value = 0;
        for (std::size_t k = 0; k < size; ++k)
            value = (value << 8) | static_cast<std::uint8_t>(bytes_[at + k]);
        return value;
    }

    std::uint64_t objectOffset(std::uint64_t reference) const
    {
        if (reference >= objectCount_)
            corrupted("The binary property list has a bad object reference.");
        std::uint64_t offset = unsignedAt(offsetTable_ + reference * offsetSize_, offsetSize_);
        if (offset < 8 || offset >= offsetTable_)
            corrupted("The binary property list has a bad object offset.");
        return offset;
    }

    // Element count of a marker, and the offset where the contents start.
    std::pair<std::uint64_t, std::uint64_t> count(std::uint64_t offset) const
    {
        std::uint8_t marker = byteAt(offset);
        if ((marker & 0x0F) != 0x0F)
            return {marker & 0x0F, offset + 1};
        std::uint8_t intMarker = byteAt(offset + 1);
        if ((intMarker & 0xF0) != 0x10 || (intMarker & 0x0F) > 3)
            corrupted("The binary property list has a bad count.");
        std::size_t size = std::size_t(1) << (intMarker & 0x0F);
        return {unsignedAt(offset + 2, size), offset + 2 + size};
    }

    void checkExtent(std::uint64_t start, std::uint64_t count, std::uint64_t unit) const
    {
        if (count > (offsetTable_ - std::min(start, offsetTable_)) / unit)
            corrupted("The binary property list is truncated.");
    }

    // Called after checkExtent, so count * unit cannot overflow.
    void spendContent(std::uint64_t count, std::uint64_t unit)
    {
        std::uint64_t bytes = count * unit;
        if (bytes > maximumContentBytes - contentBytes_)
            corrupted("The binary property list expands too far.");
        contentBytes_ += bytes;
    }

    PropertyList object(std::uint64_t reference, std::size_t depth)
    {
        if (depth > PropertyListReader::maximumDepth)
            corrupted("The property list is nested too deeply.");
        if (budget_-- == 0)
            corrupted("The binary property list expands too far.");
        std::uint64_t offset = objectOffset(reference);
        std::uint8_t marker = byteAt(offset);
        switch (marker >> 4) {
        case 0x0:
            if (marker == 0x08)
                return false;
            if (marker == 0x09)
                return true;
            break;
        case 0x1: {
            std::size_t size = std::size_t(1) << (marker & 0x0F);
            if (size == 8)
                return static_cast<std::int64_t>(unsignedAt(offset + 1, 8));
            if (size < 8)
                return static_cast<std::int64_t>(unsignedAt(offset + 1, size));
            if (size == 16) {
                // 128-bit integers hold values beyond Int64; only those that fit are accepted.
                std::uint64_t high = unsignedAt(offset + 1, 8);
                std::uint64_t low = unsignedAt(offset + 9, 8);
                bool fits =
                    (high == 0 && low <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) ||
                    (high == ~std::uint64_t(0) && (low >> 63) == 1);
                if (fits)
                    return static_cast<std::int64_t>(low);
                corrupted("Encountered an integer too large to represent.");
            }
            break;
        }
        case 0x2: {
            std::size_t size = std::size_t(1) << (marker & 0x0F);
            if (size == 4) {
                std::uint32_t raw = static_cast<std::uint32_t>(unsignedAt(offset + 1, 4));
                float value;
                std::memcpy(&value, &raw, 4);
                return static_cast<double>(value);
            }
            if (size == 8) {
                std::uint64_t raw = unsignedAt(offset + 1, 8);
                double value;
                std::memcpy(&value, &raw, 8);
                return value;
            }
            break;
        }
        case 0x3:
            if (marker == 0x33) {
                std::uint64_t raw = unsignedAt(offset + 1, 8);
                double since2001;
                std::memcpy(&since2001, &raw, 8);
                if (std::isnan(since2001))
                    corrupted("Encountered a bad date.");
                // Dates are kept to the second, counted from 1970. One the XML form cannot
                // hold would make the next save unreadable, so it is brought into range.
                const double since1970 = std::floor(since2001) + 978307200.0;
                const auto earliest = PropertyList::earliestDate.time_since_epoch().count();
                const auto latest = PropertyList::latestDate.time_since_epoch().count();
                if (since1970 <= static_cast<double>(earliest))
                    return PropertyList::earliestDate;
                if (since1970 >= static_cast<double>(latest))
                    return PropertyList::latestDate;
                return PropertyList::Date(std::chrono::seconds(static_cast<std::int64_t>(since1970)));
            }
            break;
        case 0x4: {
            auto [length, start] = count(offset);
            checkExtent(start, length, 1);
            spendContent(length, 1);
            return PropertyList::Data(bytes_.begin() + static_cast<std::ptrdiff_t>(start),
                                      bytes_.begin() + static_cast<std::ptrdiff_t>(start + length));
        }
        case 0x5: {
            auto [length, start] = count(offset);
            checkExtent(start, length, 1);
            spendContent(length, 1);
            return std::string(bytes_.substr(start, length));
        }
        case 0x6: {
            auto [length, start] = count(offset);
            checkExtent(start, length, 2);
            spendContent(length, 2);
            return utf16ToUtf8(start, length);
        }
        case 0xA: {
            auto [length, start] = count(offset);
            checkExtent(start, length, referenceSize_);
            PropertyList::Array array;
            array.reserve(length);
            for (std::uint64_t k = 0; k < length; ++k)
                array.push_back(object(unsignedAt(start + k * referenceSize_, referenceSize_), depth + 1));
            return array;
        }
        case 0xD: {
            auto [length, start] = count(offset);
            checkExtent(start, length, 2 * std::uint64_t(referenceSize_));
            PropertyList::Dictionary dictionary;
            for (std::uint64_t k = 0; k < length; ++k) {
                PropertyList key = object(unsignedAt(start + k * referenceSize_, referenceSize_), depth + 1);
                if (!key.isString())
                    corrupted("Encountered a dictionary key that is not a string.");
                dictionary.set(key.asString(),
                               object(unsignedAt(start + (length + k) * referenceSize_, referenceSize_), depth + 1));
            }
            return dictionary;
        }
        default:
            break;
        }
        corrupted("Encountered an unsupported object in the binary property list.");
    }

    std::string utf16ToUtf8(std::uint64_t start, std::uint64_t length) const
    {
        std::string out;
        out.reserve(length);
        for (std::uint64_t k = 0; k < length; ++k) {
            std::uint32_t unit = static_cast<std::uint32_t>(unsignedAt(start + 2 * k, 2));
            std::uint32_t code = unit;
            if (unit >= 0xD800 && unit <= 0xDBFF && k + 1 < length) {
                std::uint32_t low = static_cast<std::uint32_t>(unsignedAt(start + 2 * (k + 1), 2));
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    code = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                    ++k;
                }
            }
            if (code >= 0xD800 && code <= 0xDFFF)
                code = 0xFFFD;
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
        return out;
    }

    std::string_view bytes_;
    std::uint64_t budget_;
    std::uint64_t contentBytes_ = 0;
    std::size_t offsetSize_ = 0;
    std::size_t referenceSize_ = 0;
    std::uint64_t objectCount_ = 0;
    std::uint64_t offsetTable_ = 0;
};

} // namespace

PropertyList PropertyListReader::read(std::string_view bytes)
{
    if (bytes.size() > maximumSize)
        corrupted("The property list is too large.");
    if (bytes.starts_with("bplist00"))
        return BinaryReader(bytes).read();
    return readXML(bytes);
}

PropertyList PropertyListReader::readFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        corrupted("The file \"" + path.string() + "\" couldn't be opened.");
    std::string bytes;
    char buffer[65536];
    while (file.read(buffer, sizeof buffer) || file.gcount() > 0) {
        bytes.append(buffer, static_cast<std::size_t>(file.gcount()));
        if (bytes.size() > maximumSize)
            corrupted("The property list is too large.");
    }
    if (file.bad())
        corrupted("The file \"" + path.string() + "\" couldn't be read.");
    return read(bytes);
}

} // namespace tactivo::platform
