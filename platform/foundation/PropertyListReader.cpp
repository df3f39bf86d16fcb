/*
 * Turns property-list bytes into a PropertyList, reading the binary format when the bytes start
 * with "bplist00" and XML otherwise. XML first goes through asUTF8, which settles the encoding,
 * then through checkWellFormed, which scans the raw text for what pugixml would accept or read
 * differently; only after that does pugixml build a tree, which convertElement walks recursively.
 * The binary path reads the 32-byte trailer and follows object references through the offset
 * table, checking each offset and count against the file and charging two budgets: one for objects
 * visited and one for bytes copied. Both paths refuse oversized input, bound nesting by
 * PropertyListReader::maximumDepth and report every failure as a dataCorrupted PropertyListError.
 */
#include "platform/foundation/PropertyListReader.h"

#include "platform/foundation/Utf8.h"

#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <system_error>

namespace tactivo::platform {

namespace {

// Being [[noreturn]] lets it stand where a value is due, as at the end of convertElement and of
// BinaryReader::object.
[[noreturn]] void corrupted(std::string message)
{
    throw PropertyListError::dataCorrupted(std::move(message));
}

// MARK: Well-formedness

bool isSpace(char c)
{
    // Only the four XML white-space characters; unlike std::isspace there is no form feed, no
    // vertical tab and no locale.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The characters XML 1.0 allows.
bool isXMLCharacter(std::uint32_t code)
{
    // Leaves out the C0 controls other than tab, line feed and carriage return, the surrogates
    // D800 to DFFF, and FFFE and FFFF.
    return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
           (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
}

// The reference starting at text[at] == '&'; returns the offset just past it.
// Only the predefined entities exist here (a document type is never read), and a
// character reference must name a character XML allows: pugixml would pass a bare
// '&' through and cut a text at "&#0;".
std::size_t checkReference(std::string_view text, std::size_t at)
{
    // With no ';' at all the name is taken as empty, so the first test below refuses it.
    std::size_t end = text.find(';', at);
    std::string_view name = text.substr(at + 1, end == std::string_view::npos ? 0 : end - at - 1);
    // A name holding white space, '&' or '<' means the ';' found belongs to later text: in "a &
    // b;" the name is " b" and the '&' is refused.
    if (end == std::string_view::npos || name.empty() || name.find_first_of(" \t\r\n&<") != std::string_view::npos)
        corrupted("Encountered a '&' that starts no reference; write it as \"&amp;\".");
    if (name.starts_with('#')) {
        // Only a lowercase "x" marks hex; "&#X41;" takes "X41" as decimal digits, which from_chars
        // cannot read, so it is refused.
        bool hex = name.starts_with("#x");
        std::string_view digits = name.substr(hex ? 2 : 1);
        std::uint32_t code = 0;
        // Values beyond 32 bits make from_chars report result_out_of_range, which the test below
        // refuses like any other failure.
        auto [last, error] = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
        // Empty digits, as in "&#;" or "&#x;", and any sign are refused whatever from_chars makes
        // of them.
        bool plain = !digits.empty() && digits.find_first_of("+-") == std::string_view::npos;
        // Example: "&#65;" gives 65 with every digit consumed and passes; "&#0;" and "&#xD800;"
        // parse but fail isXMLCharacter.
        if (!plain || error != std::errc() || last != digits.data() + digits.size() || !isXMLCharacter(code))
            corrupted("Encountered the character reference \"&" + std::string(name) +
                      ";\", which names no character XML allows.");
    } else if (name != "lt" && name != "gt" && name != "amp" && name != "apos" && name != "quot") {
        corrupted("Encountered the undeclared entity \"&" + std::string(name) + ";\".");
    }
    return end + 1;
}

void checkReferences(std::string_view text)
{
    // Each step jumps to the offset past the whole reference, so the '&' starting "&amp;" is
    // checked once and text after it is searched afresh.
    for (std::size_t at = text.find('&'); at != std::string_view::npos; at = text.find('&', at))
        at = checkReference(text, at);
}

// A text holding a character XML does not allow could not be written back as XML,
// so it is refused whichever form it was read from.
void refuseNonXMLCharacter(char32_t character)
{
    if (isXMLCharacter(character))
        return;
    if (character == 0)
        corrupted("The property list holds a NUL character, which XML does not allow.");
    char digits[8];
    // Eight characters hold any 32-bit value in hexadecimal, so to_chars cannot run out of room.
    const auto end = std::to_chars(digits, digits + sizeof digits, std::uint32_t(character), 16).ptr;
    std::string code(digits, end);
    for (char& c : code)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Pads to at least four digits: 0x1 prints as "0001", 0xFFFE stays "FFFE", 0x10FFFF keeps its
    // six digits.
    code.insert(0, 4 - std::min<std::size_t>(4, code.size()), '0');
    corrupted("The property list holds the character U+" + code + ", which XML does not allow.");
}

// Every character the document holds must be one XML allows, wherever it stands.
// Ill-formed UTF-8 is left to the texts' own replacement; a well-formed sequence
// naming a control, U+FFFE or U+FFFF is refused.
void checkCharacters(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        // Printable ASCII and the three allowed controls are passed one byte at a time without
        // decoding.
        if ((byte >= 0x20 && byte < 0x80) || byte == '\t' || byte == '\n' || byte == '\r') {
            ++at;
            continue;
        }
        // Every other byte starts a sequence handed to utf8::decode; only a valid decoding is
        // checked, and the scan moves on by the decoded length.
        const utf8::Decoded decoded = utf8::decode(text.substr(at));
        if (decoded.valid)
            refuseNonXMLCharacter(decoded.codePoint);
        at += decoded.length;
    }
}

void checkCharacterData(std::string_view text)
{
    // CDATA sections never reach here because checkWellFormed skips them whole, so this refuses
    // only "]]>" in ordinary text.
    if (text.find("]]>") != std::string_view::npos)
        corrupted("Encountered \"]]>\" in text outside a CDATA section.");
    checkReferences(text);
}

// Checks what pugixml lets pass and would read differently or silently drop: the
// document is one element with only comments, processing instructions and white
// space after it (a document type may come before it), references are well formed,
// attribute values hold no '<', attributes are not repeated, comments hold no "--";
// and counts element nesting, so that a document nested too deeply is refused before
// any tree is built from it. Unbalanced or misspelt tags are left to pugixml.
void checkWellFormed(std::string_view text)
{
    // Runs over the whole text first, so names, comments, attribute values and CDATA are covered
    // as well as element text.
    checkCharacters(text);
    const std::size_t n = text.size();
    std::size_t i = 0;
    // Counts the open elements that are not empty-element tags; compared with maximumDepth + 1
    // below because of the plist wrapper.
    std::size_t depth = 0;
    bool rootSeen = false;
    bool doctypeSeen = false;
    std::vector<std::string_view> attributes;
    // Offset of the next terminator from a given position, or a refusal naming the construct the
    // text ended inside.
    auto endOf = [&](std::string_view terminator, std::size_t from, const char* what) {
        std::size_t found = text.find(terminator, from);
        if (found == std::string_view::npos)
            corrupted(std::string("The property list ends inside ") + what + ".");
        return found;
    };
    while (i < n) {
        if (text[i] != '<') {
            // A run of text lasts up to the next '<' or to the end of the input.
            std::size_t next = std::min(text.find('<', i), n);
            std::string_view data = text.substr(i, next - i);
            // Inside an element the text is character data; outside the root only white space may
            // appear.
            if (depth > 0) {
                checkCharacterData(data);
            } else if (std::find_if_not(data.begin(), data.end(), isSpace) != data.end()) {
                corrupted(rootSeen ? "Encountered content after the end of the property list."
                                   : "Encountered text before the property list.");
            }
            i = next;
            continue;
        }
        std::string_view rest = text.substr(i + 1);
        if (rest.starts_with("!--")) {
            // Searches from just after "<!--"; the first "--" must open "-->", so "<!-- a -- b
            // -->" is refused at its inner "--".
            std::size_t end = endOf("--", i + 4, "a comment");
            if (!text.substr(end).starts_with("-->"))
                corrupted("Encountered \"--\" inside a comment.");
            i = end + 3;
        } else if (rest.starts_with("![CDATA[")) {
            if (depth == 0)
                corrupted("Encountered a CDATA section outside the property list.");
            // Nine characters skip "<![CDATA["; the contents are not looked at beyond
            // checkCharacters.
            i = endOf("]]>", i + 9, "a CDATA section") + 3;
        } else if (rest.starts_with("?")) {
            std::size_t end = endOf("?>", i + 2, "a processing instruction");
            std::string_view target = text.substr(i + 2, end - i - 2);
            // The target is the name up to the first white space, so "<?xml version=..." yields
            // "xml".
            target = target.substr(0, std::min(target.size(), target.find_first_of(" \t\r\n")));
            // OR-ing 0x20 lowercases ASCII letters, so "xml", "XML" and "Xml" all count as a
            // declaration.
            bool declaration = target.size() == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' &&
                               (target[2] | 0x20) == 'l';
            // Offset 0 here is the first byte after any byte-order mark, which asUTF8 has already
            // removed.
            if (declaration && i != 0)
                corrupted("Encountered an XML declaration that does not start the document.");
            i = end + 2;
        } else if (rest.starts_with("!")) {
            // Only one document type is allowed, and only before the root element; any other "<!"
            // construct is refused.
            if (!rest.starts_with("!DOCTYPE") || depth > 0 || rootSeen || doctypeSeen)
                corrupted("Encountered a misplaced or unknown declaration.");
            doctypeSeen = true;
            // The document type may carry an internal subset in brackets and quoted texts.
            int brackets = 0;
            char quote = 0;
            for (++i; i < n; ++i) {
                char c = text[i];
                // '[' and '>' inside a quoted text do not count, so a quoted "]>" in the internal
                // subset does not end it.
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
                    break;
                }
            }
            // The loop reached the end without finding that '>'.
            if (i == n)
                corrupted("The property list ends inside its document type.");
            ++i;
        } else if (rest.starts_with("/")) {
            // End-tag names are not matched against start tags here; pugixml finds misnested tags.
            if (depth == 0)
                corrupted("Encountered an end tag that closes no element.");
            --depth;
            i = endOf(">", i + 2, "an end tag") + 1;
        } else {
            // A second element at the top level after the root has closed.
            if (depth == 0 && rootSeen)
                corrupted("Encountered content after the end of the property list.");
            rootSeen = true;
            // Name, then attributes with quoted values, then '>' or "/>".
            std::size_t k = i + 1;
            // Skips the element name without reading it.
            while (k < n && !isSpace(text[k]) && text[k] != '>' && text[k] != '/')
                ++k;
            attributes.clear();
            bool empty = false;
            for (;;) {
                while (k < n && isSpace(text[k]))
                    ++k;
                if (k >= n)
                    corrupted("The property list ends inside a start tag.");
                if (text[k] == '>')
                    break;
                if (text[k] == '/') {
                    // A '/' in a start tag must be followed at once by '>'.
                    if (k + 1 >= n || text[k + 1] != '>')
                        corrupted("Encountered a malformed start tag.");
                    empty = true;
                    ++k;
                    break;
                }
                std::size_t nameStart = k;
                while (k < n && !isSpace(text[k]) && text[k] != '=' && text[k] != '>' && text[k] != '/')
                    ++k;
                std::string_view name = text.substr(nameStart, k - nameStart);
                while (k < n && isSpace(text[k]))
                    ++k;
                if (name.empty() || k >= n || text[k] != '=')
                    corrupted("Encountered a malformed attribute.");
                ++k;
                while (k < n && isSpace(text[k]))
                    ++k;
                if (k >= n || (text[k] != '"' && text[k] != '\''))
                    corrupted("Encountered an attribute value without quotes.");
                // The value ends at the next quote of the same kind, so a value in double quotes
                // may hold single quotes.
                std::size_t close = text.find(text[k], k + 1);
                if (close == std::string_view::npos)
                    corrupted("The property list ends inside an attribute value.");
                std::string_view value = text.substr(k + 1, close - k - 1);
                if (value.find('<') != std::string_view::npos)
                    corrupted("Encountered '<' in an attribute value.");
                checkReferences(value);
                // Names are compared as written; the list is cleared for each start tag, so only
                // repeats within one tag are refused.
                if (std::find(attributes.begin(), attributes.end(), name) != attributes.end())
                    corrupted("Encountered the attribute \"" + std::string(name) + "\" twice.");
                attributes.push_back(name);
                k = close + 1;
                // After the closing quote there must be space, '>' or '/': a="1"b="2" is refused.
                if (k < n && !isSpace(text[k]) && text[k] != '>' && text[k] != '/')
                    corrupted("Encountered attributes without space between them.");
            }
            i = k + 1;
            // An empty-element tag opens nothing, so depth stays as it was.
            if (empty)
                continue;
            // The plist element itself is one level above the value.
            if (++depth > PropertyListReader::maximumDepth + 1)
                corrupted("The property list is nested too deeply.");
        }
    }
    // Reached by empty input or a document of only white space, comments, processing instructions
    // and a document type.
    if (!rootSeen)
        corrupted("The data isn't a property list: no root element.");
}

// The document as UTF-8: texts declared ISO-8859-1 are converted, UTF-8 and its
// ASCII subset pass, any other encoding is refused rather than read as the wrong characters.
std::string_view asUTF8(std::string_view bytes, std::string& converted)
{
    // The UTF-8 byte-order mark is dropped, so the declaration test below sees "<?xml" at the
    // start.
    bool byteOrderMark = bytes.starts_with("\xEF\xBB\xBF");
    if (byteOrderMark)
        bytes.remove_prefix(3);
    // UTF-16 byte-order marks, or a zero second byte as the '<' of UTF-16LE text without a mark.
    if (bytes.starts_with("\xFE\xFF") || bytes.starts_with("\xFF\xFE") || (bytes.size() > 1 && bytes[1] == '\0'))
        corrupted("The property list is not encoded in UTF-8.");
    // "<?xml" must be followed by space or '?', so "<?xml-stylesheet" is not taken as a
    // declaration; with no declaration the text is read as UTF-8.
    if (!bytes.starts_with("<?xml") || bytes.size() < 6 || !(isSpace(bytes[5]) || bytes[5] == '?'))
        return bytes;
    // The declaration runs to "?>", or to the end of the input when there is none.
    std::string_view declaration = bytes.substr(0, bytes.find("?>"));
    std::size_t at = declaration.find("encoding");
    if (at == std::string_view::npos)
        return bytes;
    at += 8;
    // Skips any mix of white space and '=' between the word "encoding" and its quoted name.
    while (at < declaration.size() && (isSpace(declaration[at]) || declaration[at] == '='))
        ++at;
    if (at >= declaration.size() || (declaration[at] != '"' && declaration[at] != '\''))
        corrupted("The property list's XML declaration is malformed.");
    std::size_t close = declaration.find(declaration[at], at + 1);
    if (close == std::string_view::npos)
        corrupted("The property list's XML declaration is malformed.");
    std::string name(declaration.substr(at + 1, close - at - 1));
    // The name is compared lowercased but quoted as written in the refusal.
    std::string lower = name;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    if (lower == "utf-8" || lower == "us-ascii")
        return bytes;
    // A UTF-8 byte-order mark contradicts a Latin-1 declaration, so that pairing is refused below.
    if ((lower == "iso-8859-1" || lower == "latin1") && !byteOrderMark) {
        // Each byte becomes the character with its own code, and bytes of 0x80 and up take two
        // UTF-8 bytes, hence the extra eighth reserved.
        converted.reserve(bytes.size() + bytes.size() / 8);
        for (char c : bytes)
            utf8::append(converted, static_cast<std::uint8_t>(c));
        // converted belongs to the caller, so the view returned stays valid while the caller keeps
        // it.
        return converted;
    }
    corrupted("The property list is in the encoding \"" + name + "\", which cannot be read.");
}

// MARK: Scalars

std::int64_t parseInteger(std::string_view text)
{
    // Only an optional '-' and decimal digits: no spaces, '+', hex or trailing text.
    std::string_view digits = text.starts_with('-') ? text.substr(1) : text;
    // "-" alone leaves no digits; "+5", " 5", "0x10" and "5 " hold a character outside the allowed
    // set.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        corrupted("Encountered misformatted <integer> \"" + std::string(text) + "\".");
    std::int64_t value = 0;
    // Parses the whole text with its sign, so "-9223372036854775808" fits and
    // "9223372036854775808" is out of range.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range)
        corrupted("Encountered <integer> too large to represent: \"" + std::string(text) + "\".");
    if (error != std::errc() || end != text.data() + text.size())
        corrupted("Encountered misformatted <integer> \"" + std::string(text) + "\".");
    return value;
}

double parseReal(std::string_view text)
{
    // The lowercase copy serves only the keyword tests and the character check; from_chars reads
    // the original text.
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    // Case-insensitive: "NaN", "nan" and "NAN" all give a quiet NaN.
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
    // For example "1e999", which no double can hold.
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
    // Exactly twenty characters with each separator in place, as in "2024-01-31T12:00:00Z";
    // fractions of a second and offsets are refused.
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != 'Z')
        return fail();
    auto number = [&](std::size_t at, std::size_t length, int& out) {
        // Every character is checked to be a digit first, so from_chars cannot fail and no sign is
        // read.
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
    // ok() refuses days such as February 30 and months such as 13; a leap second of 60 is refused
    // too.
    if (!ymd.ok() || hour > 23 || minute > 59 || second > 59)
        return fail();
    // Years outside the writer's range are brought in: "0000-06-01T00:00:00Z" becomes
    // earliestDate.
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
    // A capacity estimate only; padding and white space make the real length differ.
    out.reserve(text.size() / 4 * 3);
    std::uint32_t buffer = 0;
    int count = 0;
    int padding = 0;
    for (char c : text) {
        // White space may appear anywhere between characters and is ignored.
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
            continue;
        if (c == '=') {
            // Padding is counted; any data character after a '=' is refused below.
            ++padding;
            continue;
        }
        int value = sextet(c);
        if (value < 0 || padding > 0)
            corrupted("Encountered invalid base64 in <data>.");
        // Collects six bits per character, up to twenty-four.
        buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
        // Four characters give three bytes: "TWFu" gives 0x4D 0x61 0x6E.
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
    // Two leftover characters hold twelve bits, the top eight being one byte: "TQ==" gives 0x4D0
    // >> 4 = 0x4D.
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
    // Text and CDATA children are joined in order; comments and processing instructions inside the
    // element are skipped.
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
    // White-space text or CDATA between elements is tolerated; anything else is refused.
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
    // The top value comes in at depth 1, so at most maximumDepth levels are read, matching the
    // count in checkWellFormed.
    if (depth > PropertyListReader::maximumDepth)
        corrupted("The property list is nested too deeply.");
    std::string_view name = element.name();
    if (name == "dict") {
        PropertyList::Dictionary dictionary;
        std::vector<pugi::xml_node> children = containerChildren(element);
        // Children are taken in pairs of key and value; set keeps the first position of a repeated
        // key and gives it the last value.
        for (std::size_t k = 0; k < children.size(); k += 2) {
            if (std::string_view(children[k].name()) != "key")
                corrupted(std::string("Encountered <") + children[k].name() + "> where a <key> was expected.");
            // An odd number of children leaves the last key without a value.
            if (k + 1 >= children.size())
                corrupted("Value missing for key \"" + elementText(children[k]) + "\" inside <dict>.");
            if (std::string_view(children[k + 1].name()) == "key")
                corrupted("Encountered two adjacent <key>s inside <dict>.");
            dictionary.set(utf8::valid(elementText(children[k])), convertElement(children[k + 1], depth + 1));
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
        return utf8::valid(elementText(element));
    if (name == "integer")
        return parseInteger(elementText(element));
    if (name == "real")
        return parseReal(elementText(element));
    if (name == "true" || name == "false") {
        // Non-white text is already refused by containerChildren; this refuses elements inside
        // <true> or <false>.
        if (!containerChildren(element).empty())
            corrupted("Encountered elements inside <" + std::string(name) + ">.");
        return name == "true";
    }
    if (name == "data")
        return parseBase64(elementText(element));
    if (name == "date")
        return parseDate(elementText(element));
    // Any other name, including a <key> or <plist> outside the place it belongs.
    corrupted("Encountered unknown tag <" + std::string(name) + ">.");
}

PropertyList readXML(std::string_view bytes)
{
    // Owns the Latin-1 conversion for as long as the bytes view refers to it.
    std::string converted;
    bytes = asUTF8(bytes, converted);
    // Runs before pugixml, so a document nested too deeply is refused before any tree is built.
    checkWellFormed(bytes);

    pugi::xml_document document;
    // No end-of-line folding: texts keep their carriage returns as stored. White space
    // is kept beside CDATA sections too, as it is part of the text.
    unsigned int options = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_ws_pcdata;
    // The encoding is given as UTF-8 because asUTF8 has already settled it.
    pugi::xml_parse_result parsed = document.load_buffer(bytes.data(), bytes.size(), options, pugi::encoding_utf8);
    if (!parsed)
        corrupted(std::string("The data isn't a valid XML property list: ") + parsed.description() + " at offset " +
                  std::to_string(parsed.offset) + ".");
    pugi::xml_node root = document.document_element();
    if (!root)
        corrupted("The data isn't a property list: no root element.");
    // The <plist> wrapper is optional: a document whose root is itself a value element is read
    // directly; attributes on <plist> are not looked at.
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
    // The budget counts object visits; a shared reference is visited, and charged, once for each
    // place that refers to it.
    explicit BinaryReader(std::string_view bytes) : bytes_(bytes), budget_(bytes.size() * 2 + 1024) { }

    // Texts and data shared by many references are copied for each one; this
    // bounds what a small hostile file can make the reader allocate.
    static constexpr std::uint64_t maximumContentBytes = 2 * std::uint64_t(PropertyListReader::maximumSize);

    PropertyList read()
    {
        // The eight-byte "bplist00" header plus the thirty-two-byte trailer is the smallest file.
        if (bytes_.size() < 8 + 32)
            corrupted("The binary property list is truncated.");
        // The trailer holds, big-endian, the offset size at byte 6, the reference size at 7, the
        // object count at 8, the top reference at 16 and the offset-table position at 24.
        std::size_t trailer = bytes_.size() - 32;
        offsetSize_ = byteAt(trailer + 6);
        referenceSize_ = byteAt(trailer + 7);
        objectCount_ = unsignedAt(trailer + 8, 8);
        std::uint64_t top = unsignedAt(trailer + 16, 8);
        offsetTable_ = unsignedAt(trailer + 24, 8);
        if (offsetSize_ < 1 || offsetSize_ > 8 || referenceSize_ < 1 || referenceSize_ > 8)
            corrupted("The binary property list has a bad trailer.");
        // The offset table must lie between header and trailer and hold objectCount entries;
        // dividing the room avoids overflowing objectCount times offsetSize_.
        if (objectCount_ == 0 || top >= objectCount_ || offsetTable_ < 8 || offsetTable_ > trailer ||
            objectCount_ > (trailer - offsetTable_) / offsetSize_)
            corrupted("The binary property list has a bad trailer.");
        // The top object starts at depth 1, as in the XML path.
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
        // Written as a subtraction so that at + size cannot overflow.
        if (at > bytes_.size() || size > bytes_.size() - at)
            corrupted("The binary property list is truncated.");
        std::uint64_t value = 0;
        // Big-endian: the first byte is the most significant.
        for (std::size_t k = 0; k < size; ++k)
            value = (value << 8) | static_cast<std::uint8_t>(bytes_[at + k]);
        return value;
    }

    std::uint64_t objectOffset(std::uint64_t reference) const
    {
        if (reference >= objectCount_)
            corrupted("The binary property list has a bad object reference.");
        std::uint64_t offset = unsignedAt(offsetTable_ + reference * offsetSize_, offsetSize_);
        // Objects must lie between the header and the offset table.
        if (offset < 8 || offset >= offsetTable_)
            corrupted("The binary property list has a bad object offset.");
        return offset;
    }

    // Element count of a marker, and the offset where the contents start.
    std::pair<std::uint64_t, std::uint64_t> count(std::uint64_t offset) const
    {
        std::uint8_t marker = byteAt(offset);
        // A low nibble below 0xF is the count itself; 0xF means an integer marker 0x1n with 2^n
        // bytes follows, n at most 3: 0x5F 0x10 0x14 is twenty bytes from offset + 3.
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
        // Contents must end before the offset table; a start at or past it leaves no room, and the
        // division keeps count * unit from overflowing.
        if (count > (offsetTable_ - std::min(start, offsetTable_)) / unit)
            corrupted("The binary property list is truncated.");
    }

    // Called after checkExtent, so count * unit cannot overflow.
    void spendContent(std::uint64_t count, std::uint64_t unit)
    {
        // checkExtent bounds count * unit by offsetTable_, so the product fits.
        std::uint64_t bytes = count * unit;
        // The subtraction form keeps contentBytes_ from ever passing maximumContentBytes.
        if (bytes > maximumContentBytes - contentBytes_)
            corrupted("The binary property list expands too far.");
        contentBytes_ += bytes;
    }

    PropertyList object(std::uint64_t reference, std::size_t depth)
    {
        if (depth > PropertyListReader::maximumDepth)
            corrupted("The property list is nested too deeply.");
        // Every call spends one unit, dictionary keys included; a file referring many times to the
        // same containers runs out instead of expanding.
        if (budget_-- == 0)
            corrupted("The binary property list expands too far.");
        std::uint64_t offset = objectOffset(reference);
        std::uint8_t marker = byteAt(offset);
        // The high nibble picks the object kind; kinds and markers not handled fall through to the
        // refusal at the end.
        switch (marker >> 4) {
        case 0x0:
            if (marker == 0x08)
                return false;
            if (marker == 0x09)
                return true;
            break;
        case 0x1: {
            // The low nibble gives the size as a power of two; one, two and four bytes are read
            // unsigned, so 0x10 0xFF is 255, not -1.
            std::size_t size = std::size_t(1) << (marker & 0x0F);
            // Eight bytes are taken as two's complement, so all ones reads as -1.
            if (size == 8)
                return static_cast<std::int64_t>(unsignedAt(offset + 1, 8));
            if (size < 8)
                return static_cast<std::int64_t>(unsignedAt(offset + 1, size));
            if (size == 16) {
                // 128-bit integers hold values beyond Int64; only those that fit are accepted.
                std::uint64_t high = unsignedAt(offset + 1, 8);
                std::uint64_t low = unsignedAt(offset + 9, 8);
                // The 128-bit value fits when its high half only repeats the sign of the low half:
                // zero with the top bit clear, or all ones with it set.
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
                // The big-endian bits are put together as an integer first and then copied, so the
                // host's byte order does not matter.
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
                // NaN is refused; infinities are clamped by the comparisons below.
                if (std::isnan(since2001))
                    corrupted("Encountered a bad date.");
                // Dates are kept to the second, counted from 1970. One the XML form cannot
                // hold would make the next save unreadable, so it is brought into range.
                const double since1970 = std::floor(since2001) + 978307200.0;
                const auto earliest = PropertyList::earliestDate.time_since_epoch().count();
                const auto latest = PropertyList::latestDate.time_since_epoch().count();
                // Compared as doubles before any conversion, so a huge value never overflows the
                // int64 cast.
                if (since1970 <= static_cast<double>(earliest))
                    return PropertyList::earliestDate;
                if (since1970 >= static_cast<double>(latest))
                    return PropertyList::latestDate;
                return PropertyList::Date(std::chrono::seconds(static_cast<std::int64_t>(since1970)));
            }
            break;
        case 0x4: {
            auto [length, start] = count(offset);
            // Data holds length raw bytes, copied out of the file.
            checkExtent(start, length, 1);
            spendContent(length, 1);
            return PropertyList::Data(bytes_.begin() + static_cast<std::ptrdiff_t>(start),
                                      bytes_.begin() + static_cast<std::ptrdiff_t>(start + length));
        }
        case 0x5: {
            auto [length, start] = count(offset);
            checkExtent(start, length, 1);
            spendContent(length, 1);
            // An ASCII text of length bytes.
            return asciiText(bytes_.substr(start, length));
        }
        case 0x6: {
            auto [length, start] = count(offset);
            // UTF-16 text, big-endian, two bytes for each unit.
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
            // A dictionary holds length key references followed by length value references.
            checkExtent(start, length, 2 * std::uint64_t(referenceSize_));
            PropertyList::Dictionary dictionary;
            for (std::uint64_t k = 0; k < length; ++k) {
                PropertyList key = object(unsignedAt(start + k * referenceSize_, referenceSize_), depth + 1);
                // Keys must be ASCII or UTF-16 texts.
                if (!key.isString())
                    corrupted("Encountered a dictionary key that is not a string.");
                // set replaces a repeated key's value in place, as the XML path does.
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

    // A byte beyond ASCII in an ASCII text is no character.
    static std::string asciiText(std::string_view bytes)
    {
        std::string out;
        out.reserve(bytes.size());
        for (char c : bytes) {
            // ASCII controls other than tab, line feed and carriage return are refused; each byte
            // of 0x80 or above becomes one replacement character.
            if (static_cast<std::uint8_t>(c) < 0x80) {
                refuseNonXMLCharacter(static_cast<char32_t>(c));
                out += c;
            } else
                utf8::append(out, utf8::replacementCharacter);
        }
        return out;
    }

    std::string utf16ToUtf8(std::uint64_t start, std::uint64_t length) const
    {
        std::string out;
        // A lower bound; characters beyond ASCII take more bytes.
        out.reserve(length);
        for (std::uint64_t k = 0; k < length; ++k) {
            std::uint32_t unit = static_cast<std::uint32_t>(unsignedAt(start + 2 * k, 2));
            std::uint32_t code = unit;
            // A high surrogate followed by a low one makes one character: D83D DE00 gives 0x10000
            // + (0x3D << 10) + 0x200 = 0x1F600.
            if (unit >= 0xD800 && unit <= 0xDBFF && k + 1 < length) {
                std::uint32_t low = static_cast<std::uint32_t>(unsignedAt(start + 2 * (k + 1), 2));
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    code = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                    ++k;
                }
            }
            // A surrogate left unpaired becomes U+FFFD instead of being refused.
            if (code >= 0xD800 && code <= 0xDFFF)
                code = 0xFFFD;
            refuseNonXMLCharacter(code);
            utf8::append(out, code);
        }
        return out;
    }

    // A view only; the bytes passed to the constructor must outlive the reader.
    std::string_view bytes_;
    std::uint64_t budget_;
    std::uint64_t contentBytes_ = 0;
    std::size_t offsetSize_ = 0;
    std::size_t referenceSize_ = 0;
    std::uint64_t objectCount_ = 0;
    // Position of the offset table, which also bounds every object's contents from above.
    std::uint64_t offsetTable_ = 0;
};

} // namespace

PropertyList PropertyListReader::read(std::string_view bytes)
{
    // Checked before either format is tried.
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
    // The last partial read sets failbit but leaves gcount above zero, so its bytes are still
    // appended before the loop ends.
    while (file.read(buffer, sizeof buffer) || file.gcount() > 0) {
        bytes.append(buffer, static_cast<std::size_t>(file.gcount()));
        // Checked after each chunk, so an oversized file is refused at most one chunk past the
        // limit.
        if (bytes.size() > maximumSize)
            corrupted("The property list is too large.");
    }
    // bad() marks a read error, as opposed to the end-of-file that ends the loop normally.
    if (file.bad())
        corrupted("The file \"" + path.string() + "\" couldn't be read.");
    return read(bytes);
}

} // namespace tactivo::platform
