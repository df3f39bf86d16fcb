/*
 * Exercises PropertyListReader on XML and binary property lists. The checks cover what each
 * element kind reads as; which malformed or not-well-formed documents are refused with a
 * dataCorrupted PropertyListError and a message naming the cause; how text becomes valid UTF-8;
 * and the limits on nesting depth, input size, date range and expansion of shared binary objects.
 * Small helpers wrap a body in an XML declaration, doctype and plist element, build minimal binary
 * lists byte by byte, and locate fixture files under TACTIVO_FIXTURES_DIR. Several tests write
 * what was read through PropertyListWriter and check that it reads back equal.
 */
#include "platform/foundation/PropertyListReader.h"

#include "platform/foundation/PropertyListWriter.h"
#include "platform/foundation/Utf8.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace tactivo::platform {
namespace {

std::string plist(const std::string& body)
{
    // Tests write only the root value, and this wrapping supplies the rest, ending with a newline
    // after the closing plist tag.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n" +
           body + "\n</plist>\n";
}

PropertyList value(const std::string& body)
{
    // Any parse error propagates to the caller as the reader's exception.
    return PropertyListReader::read(plist(body));
}

TEST(PropertyListReaderTest, ReadsEveryElementKind)
{
    // The keys appear out of alphabetical order, so the keys() check shows that insertion order is
    // kept. The data element spans a line break, so base64 decoding must skip white space. The
    // string holding only spaces must keep them.
    PropertyList root = value(R"(<dict>
        <key>b</key><string>x</string>
        <key>a</key><integer>-12</integer>
        <key>r</key><real>1.5</real>
        <key>e</key><real>-2.5E-3</real>
        <key>t</key><true/>
        <key>f</key><false/>
        <key>d</key><data>AAEC
            /w==</data>
        <key>when</key><date>2001-01-01T00:00:00Z</date>
        <key>list</key><array><string/><dict/><array/></array>
        <key>ws</key><string>  </string>
        <key>cdata</key><string>a<![CDATA[<b>]]>&#x263A;&amp;</string>
        <!-- comments are ignored -->
    </dict>)");
    const auto& dictionary = root.asDictionary();
    EXPECT_EQ(dictionary.keys(),
              (std::vector<std::string>{"b", "a", "r", "e", "t", "f", "d", "when", "list", "ws", "cdata"}));
    EXPECT_EQ(dictionary.get("a"), PropertyList(-12));
    EXPECT_EQ(dictionary.get("r"), PropertyList(1.5));
    EXPECT_EQ(dictionary.get("e"), PropertyList(-2.5e-3));
    EXPECT_EQ(dictionary.get("t"), PropertyList(true));
    EXPECT_EQ(dictionary.get("f"), PropertyList(false));
    EXPECT_EQ(dictionary.get("d"), PropertyList(PropertyList::Data{0, 1, 2, 255}));
    // The date is compared by its raw seconds count since the clock's epoch.
    EXPECT_EQ(dictionary.find("when")->asDate().time_since_epoch().count(), 978307200);
    EXPECT_EQ(dictionary.get("list"),
              PropertyList(PropertyList::Array{"", PropertyList::Dictionary{}, PropertyList::Array{}}));
    EXPECT_EQ(dictionary.get("ws"), PropertyList("  "));
    // CDATA content is taken verbatim, the hexadecimal character reference becomes its UTF-8
    // bytes, and &amp; becomes a single '&'.
    EXPECT_EQ(dictionary.get("cdata"), PropertyList("a<b>\xE2\x98\xBA&"));
}

TEST(PropertyListReaderTest, DuplicateKeysKeepTheFirstPositionAndTheLastValue)
{
    // The repeated "x" keeps its first slot ahead of "y" but takes the later value, 3.
    PropertyList root = value("<dict><key>x</key><integer>1</integer><key>y</key><integer>2</integer>"
                              "<key>x</key><integer>3</integer></dict>");
    EXPECT_EQ(root.asDictionary().keys(), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(root.get("x"), PropertyList(3));
}

TEST(PropertyListReaderTest, NumbersIgnoreTheProcessLocale)
{
    std::filesystem::path localeDirectory;
    const char* previous = std::setlocale(LC_ALL, nullptr);
    std::string saved = previous != nullptr ? previous : "C";
    // When the machine lacks the German locale, one is compiled into a private temporary directory
    // with localedef and selected through LOCPATH. If that also fails, the test is skipped after
    // cleanup.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
        // Build the locale privately when the machine has not generated it.
        char pattern[] = "/tmp/tactivo-locale-XXXXXX";
        if (mkdtemp(pattern) != nullptr) {
            localeDirectory = pattern;
            std::string command =
                "localedef -i de_DE -f UTF-8 '" + (localeDirectory / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
            if (std::system(command.c_str()) == 0) {
                setenv("LOCPATH", localeDirectory.c_str(), 1);
                std::setlocale(LC_ALL, "de_DE.UTF-8");
            }
        }
    }
    // setlocale reports what actually took effect, so the test relies on that report rather than
    // on the earlier return values.
    bool german = std::string(std::setlocale(LC_ALL, nullptr)).starts_with("de_DE");
    double real = 0;
    std::string failure;
    if (german) {
        EXPECT_EQ(std::string(std::localeconv()->decimal_point), ",");
        // "1.5" must parse even though the C locale's decimal point is now a comma, and "1,5" must
        // throw. Reaching the assignment means the comma form was accepted, and the final check
        // reports that.
        try {
            real = value("<real>1.5</real>").asReal();
            value("<real>1,5</real>");
            failure = "1,5 was accepted";
        } catch (const PropertyListError&) {
        }
    }
    // The locale, LOCPATH and temporary directory are restored before any skip or assertion, so no
    // outcome can leave later tests in the German locale.
    std::setlocale(LC_ALL, saved.c_str());
    unsetenv("LOCPATH");
    if (!localeDirectory.empty())
        std::filesystem::remove_all(localeDirectory);
    if (!german)
        GTEST_SKIP() << "no de_DE.UTF-8 locale available";
    EXPECT_EQ(real, 1.5);
    EXPECT_EQ(failure, "");
}

struct MalformedCase {
    const char* name;
    std::string document;
};

TEST(PropertyListReaderTest, MalformedInputGivesAnErrorNotACrash)
{
    // Every case must throw a dataCorrupted error with a non-empty message, never return or crash.
    // Integers take only an optional '-' and decimal digits within int64 range, so 2^63 fails.
    // Reals refuse leading space, "+1.5", hex, a comma, trailing letters and overflow to infinity,
    // although the spelled form "+infinity" is accepted further down.
    const MalformedCase cases[] = {
        {"empty", ""},
        {"not xml", "hello"},
        {"truncated", plist("<dict><key>a</key><integer>1</integer>").substr(0, 150)},
        {"unclosed dict", "<plist><dict><key>a</key><true/></plist>"},
        {"empty plist", "<plist version=\"1.0\"></plist>"},
        {"two roots", plist("<true/><false/>")},
        {"unknown tag", plist("<number>1</number>")},
        {"key without value", plist("<dict><key>a</key></dict>")},
        {"value without key", plist("<dict><integer>1</integer></dict>")},
        {"two keys", plist("<dict><key>a</key><key>b</key><true/></dict>")},
        {"text in dict", plist("<dict>stray<key>a</key><true/></dict>")},
        {"text in array", plist("<array>1</array>")},
        {"element in string", plist("<string>a<true/></string>")},
        {"element in key", plist("<dict><key><true/></key><true/></dict>")},
        {"hex integer", plist("<integer>0x10</integer>")},
        {"plus integer", plist("<integer>+8</integer>")},
        {"space integer", plist("<integer> 8</integer>")},
        {"trailing space integer", plist("<integer>8 </integer>")},
        {"empty integer", plist("<integer></integer>")},
        {"minus only", plist("<integer>-</integer>")},
        {"fraction integer", plist("<integer>1.5</integer>")},
        {"huge integer", plist("<integer>99999999999999999999999</integer>")},
        {"2^63", plist("<integer>9223372036854775808</integer>")},
        {"huge real", plist("<real>1e999</real>")},
        {"comma real", plist("<real>1,5</real>")},
        {"hex real", plist("<real>0x1p3</real>")},
        {"space real", plist("<real> 1.5</real>")},
        {"plus real", plist("<real>+1.5</real>")},
        {"garbage real", plist("<real>1.5abc</real>")},
        {"empty real", plist("<real/>")},
        {"bad base64 char", plist("<data>AA*A</data>")},
        {"bad base64 length", plist("<data>AAA</data>")},
        {"base64 after padding", plist("<data>AA==AA==</data>")},
        {"bad date", plist("<date>2021-13-01T00:00:00Z</date>")},
        {"date without zone", plist("<date>2021-01-01T00:00:00</date>")},
        {"february 30", plist("<date>2021-02-30T00:00:00Z</date>")},
        {"content in true", plist("<true><false/></true>")},
        {"utf-16", std::string("\xFF\xFE<\0p\0", 6)},
        {"binary truncated", std::string("bplist00\xD1\x01\x02", 11)},
    };
    for (const MalformedCase& c : cases) {
        // All cases share one loop, so the trace tags any failure with the case name.
        SCOPED_TRACE(c.name);
        try {
            PropertyList result = PropertyListReader::read(c.document);
            // A returned value is itself a failure, shown through its description to help
            // diagnosis.
            ADD_FAILURE() << "accepted: " << result.description();
        } catch (const PropertyListError& error) {
            EXPECT_EQ(error.kind(), PropertyListError::Kind::dataCorrupted);
            EXPECT_FALSE(std::string(error.what()).empty());
        }
    }
}

struct NotWellFormedCase {
    const char* name;
    std::string document;
    const char* reason; // part of the error message
};

TEST(PropertyListReaderTest, DocumentsThatAreNotWellFormedXMLAreRefusedWithTheReason)
{
    const std::string header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // Each thrown message must contain the given reason text, so these cases also pin the wording
    // of the errors, for example "after the end" for anything following the root element.
    const NotWellFormedCase cases[] = {
        {"text after the plist", plist("<string>a</string>") + "lost", "after the end"},
        {"a second plist", plist("<string>a</string>") + "<plist><string>b</string></plist>", "after the end"},
        {"text before the plist", "junk" + plist("<string>a</string>"), "before"},
        {"reference to NUL", plist("<string>a&#0;b</string>"), "&#0;"},
        {"reference to a surrogate", plist("<string>&#xD800;</string>"), "&#xD800;"},
        {"reference beyond Unicode", plist("<string>&#x110000;</string>"), "&#x110000;"},
        {"reference to U+FFFE", plist("<string>&#xFFFE;</string>"), "&#xFFFE;"},
        {"reference to a control", plist("<string>&#1;</string>"), "&#1;"},
        {"reference without digits", plist("<string>&#x;</string>"), "&#x;"},
        {"bare ampersand", plist("<string>a & b</string>"), "'&'"},
        {"ampersand at the end", plist("<string>a&</string>"), "'&'"},
        {"undeclared entity", plist("<string>&nbsp;</string>"), "&nbsp;"},
        {"CDATA end in text", plist("<string>a ]]> b</string>"), "]]>"},
        {"raw NUL", plist(std::string("<string>a\0b</string>", 14)), "NUL"},
        {"'<' in an attribute", "<plist version=\"<\"><true/></plist>", "'<'"},
        {"repeated attribute", "<plist version=\"1.0\" version=\"1.0\"><true/></plist>", "twice"},
        {"unquoted attribute", "<plist version=1.0><true/></plist>", "quotes"},
        {"double hyphen in a comment", plist("<!-- a -- b --><true/>"), "--"},
        {"unclosed comment", plist("<true/>") + "<!-- ", "comment"},
        {"declaration not first", " " + header + "<plist><true/></plist>", "declaration"},
        {"end tag of nothing", "</plist><plist><true/></plist>", "closes no element"},
        {"encoding not decoded", "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><plist><true/></plist>", "Shift_JIS"},
        {"Latin-1 after a UTF-8 mark",
         "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><plist><true/></plist>", "ISO-8859-1"},
    };
    for (const NotWellFormedCase& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            PropertyList result = PropertyListReader::read(c.document);
            ADD_FAILURE() << "accepted: " << result.description();
        } catch (const PropertyListError& error) {
            EXPECT_EQ(error.kind(), PropertyListError::Kind::dataCorrupted);
            EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
        }
    }
    // What may stand around the plist: comments, processing instructions, white space.
    EXPECT_EQ(PropertyListReader::read(plist("<true/>") + "<!-- saved -->\n<?editor x?>\n"), PropertyList(true));
}

// A character as the UTF-8 bytes XML text would hold it.
std::string encoded(char32_t code)
{
    std::string bytes;
    utf8::append(bytes, code);
    return bytes;
}

TEST(PropertyListReaderTest, CharactersXMLForbidsAreRefusedRawOrEscaped)
{
    struct Case {
        char32_t code;
        bool allowed;
    };
    // The allowed codes follow XML 1.0's Char rule: tab, line feed, carriage return, U+0020 to
    // U+D7FF, U+E000 to U+FFFD and U+10000 to U+10FFFF. Other controls and U+FFFE and U+FFFF are
    // refused, while 0x7F and 0x85 pass even though they are controls.
    const Case cases[] = {
        {0x01, false},   {0x08, false},  {0x0B, false},  {0x0C, false},  {0x1F, false},   {0xFFFE, false},
        {0xFFFF, false}, {0x09, true},   {0x0A, true},   {0x0D, true},   {0x20, true},    {0x7F, true},
        {0x85, true},    {0xD7FF, true}, {0xE000, true}, {0xFFFD, true}, {0x10000, true}, {0x10FFFF, true},
    };
    for (const Case& c : cases) {
        char hex[16];
        // hex is the bare uppercase form used inside the reference; name is the padded U+XXXX form
        // that errors about raw characters must quote.
        std::snprintf(hex, sizeof hex, "%X", unsigned(c.code));
        char name[16];
        std::snprintf(name, sizeof name, "U+%04X", unsigned(c.code));
        SCOPED_TRACE(name);
        const std::string raw = encoded(c.code);
        const std::string reference = std::string("&#x") + hex + ";";
        // Raw: in a text, a key, an attribute value and a comment alike.
        const std::string rawDocuments[] = {
            plist("<string>a" + raw + "b</string>"),
            plist("<dict><key>k" + raw + "</key><true/></dict>"),
            "<plist version=\"1" + raw + "\"><true/></plist>",
            plist("<!-- " + raw + " --><true/>"),
        };
        for (const std::string& document : rawDocuments) {
            if (c.allowed) {
                EXPECT_NO_THROW(PropertyListReader::read(document));
                continue;
            }
            try {
                PropertyListReader::read(document);
                ADD_FAILURE() << "accepted";
            } catch (const PropertyListError& error) {
                EXPECT_EQ(error.kind(), PropertyListError::Kind::dataCorrupted);
                // For a raw character, the message must name the code point as U+XXXX.
                EXPECT_NE(std::string(error.what()).find(name), std::string::npos) << error.what();
            }
        }
        // Escaped: the same rule, and an allowed one reads as the character.
        if (c.allowed) {
            EXPECT_EQ(value("<string>a" + reference + "b</string>"), PropertyList("a" + raw + "b"));
        } else {
            try {
                value("<string>a" + reference + "b</string>");
                ADD_FAILURE() << "accepted " << reference;
            } catch (const PropertyListError& error) {
                // For an escaped character, the message must quote the reference text as written.
                EXPECT_NE(std::string(error.what()).find(reference), std::string::npos) << error.what();
            }
        }
    }
    // Latin-1 bytes below 0x20 name the same controls.
    EXPECT_THROW(PropertyListReader::read("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><plist><string>\x01"
                                          "</string></plist>"),
                 PropertyListError);
}

struct TextCase {
    const char* name;
    std::string document;
    std::string text;
};

TEST(PropertyListReaderTest, TextsAreReadAsXMLDefinesThemAndAlwaysAsValidUTF8)
{
    const std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<plist>";
    const std::string replacement = "\xEF\xBF\xBD";
    // Latin-1 bytes come out as two-byte UTF-8, and the encoding name is matched regardless of
    // case. As the expected texts show, an overlong two-byte form gives two replacements and an
    // encoded surrogate three, while a sequence cut short before a valid byte gives one.
    const TextCase cases[] = {
        {"spaces around CDATA", plist("<string> <![CDATA[a]]> </string>"), " a "},
        {"CDATA between texts", plist("<string>x <![CDATA[<&>]]> y</string>"), "x <&> y"},
        {"a comment inside", plist("<string>a<!-- c -->b</string>"), "ab"},
        {"references", plist("<string>&#x41;&#66;&lt;&gt;&amp;&apos;&quot;&#x1F3B5;</string>"),
         "AB<>&'\"\xF0\x9F\x8E\xB5"},
        {"']]' and '>' alone", plist("<string>a > b ]] c</string>"), "a > b ]] c"},
        {"ISO-8859-1", latin1 + "<string>caf\xE9 \xA0\xFF</string></plist>", "caf\xC3\xA9 \xC2\xA0\xC3\xBF"},
        {"US-ASCII", "<?xml version='1.0' encoding='us-ascii'?><plist><string>plain</string></plist>", "plain"},
        // Each ill-formed part becomes one replacement character.
        {"stray bytes",
         plist("<string>a\xFF"
               "b\x80</string>"),
         "a" + replacement + "b" + replacement},
        {"overlong", plist("<string>\xC0\xAF</string>"), replacement + replacement},
        {"encoded surrogate", plist("<string>\xED\xA0\x80</string>"), replacement + replacement + replacement},
        {"beyond U+10FFFF", plist("<string>\xF4\x90\x80\x80</string>"),
         replacement + replacement + replacement + replacement},
        {"cut short", plist("<string>\xE2\x82x</string>"), replacement + "x"},
        {"valid four bytes", plist("<string>\xF0\x9F\x8E\xB5</string>"), "\xF0\x9F\x8E\xB5"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PropertyListReader::read(c.document), PropertyList(c.text));
    }
    // Keys too.
    EXPECT_EQ(value("<dict><key>k\xFF</key><true/></dict>").asDictionary().keys(),
              std::vector<std::string>{"k" + replacement});
}

TEST(PropertyListReaderTest, NumberFormsThatAreAccepted)
{
    // The int64 minimum is accepted even though 2^63 is refused above. Leading zeros, a real
    // without a point or a leading digit, and the spelled infinity and nan forms are also
    // accepted.
    EXPECT_EQ(value("<integer>-9223372036854775808</integer>"), PropertyList(std::numeric_limits<std::int64_t>::min()));
    EXPECT_EQ(value("<integer>007</integer>"), PropertyList(7));
    EXPECT_EQ(value("<real>80</real>"), PropertyList(80.0));
    EXPECT_EQ(value("<real>.5</real>"), PropertyList(0.5));
    EXPECT_EQ(value("<real>+infinity</real>"), PropertyList(std::numeric_limits<double>::infinity()));
    EXPECT_EQ(value("<real>-inf</real>"), PropertyList(-std::numeric_limits<double>::infinity()));
    // NaN never compares equal, so it is checked with isnan instead of an equality test.
    EXPECT_TRUE(std::isnan(value("<real>nan</real>").asReal()));
}

TEST(PropertyListReaderTest, DeepNestingIsRefusedWithoutExhaustingTheStack)
{
    // Each level costs 15 characters, 7 for the opening tag and 8 for the closing one, so reserve
    // sizes the 15-million-character string once. A million levels would exhaust the stack of a
    // recursive parser, so the reader must stop at maximumDepth.
    constexpr std::size_t depth = 1'000'000;
    std::string deep;
    deep.reserve(depth * 15);
    for (std::size_t i = 0; i < depth; ++i)
        deep += "<array>";
    for (std::size_t i = 0; i < depth; ++i)
        deep += "</array>";
    EXPECT_THROW(PropertyListReader::read(plist(deep)), PropertyListError);
    // Unclosed tags count as nesting too.
    std::string unclosed;
    for (std::size_t i = 0; i < depth; ++i)
        unclosed += "<dict><key>k</key>";
    EXPECT_THROW(PropertyListReader::read(plist(unclosed)), PropertyListError);

    // The limit itself is fine.
    std::string allowed;
    // Exactly maximumDepth nested arrays are accepted, and one more level is refused, so the limit
    // is inclusive.
    for (std::size_t i = 0; i < PropertyListReader::maximumDepth; ++i)
        allowed += "<array>";
    for (std::size_t i = 0; i < PropertyListReader::maximumDepth; ++i)
        allowed += "</array>";
    EXPECT_NO_THROW(PropertyListReader::read(plist(allowed)));
    EXPECT_THROW(PropertyListReader::read(plist("<array>" + allowed + "</array>")), PropertyListError);
}

TEST(PropertyListReaderTest, OversizedInputIsRefused)
{
    // The content alone is maximumSize characters, so the wrapping pushes the document past the
    // limit.
    std::string big = plist("<string>" + std::string(PropertyListReader::maximumSize, 'a') + "</string>");
    EXPECT_THROW(PropertyListReader::read(big), PropertyListError);
}

TEST(PropertyListReaderTest, ReadsBinaryPropertyLists)
{
    PropertyList root =
        PropertyListReader::readFile(std::filesystem::path(TACTIVO_FIXTURES_DIR) / "plist/binary.plist");
    // The fixture's contents are given in full, including an integer of 2^40, non-ASCII strings
    // and a date with hours, minutes and seconds, compared as one value.
    PropertyList::Dictionary expected{
        {"a", 1},
        {"b", PropertyList::Array{1.5, true, "h\xC3\xA9llo", std::string(20, 'x')}},
        {"big", std::int64_t{1} << 40},
        {"c", PropertyList::Data{0, 1}},
        {"d", PropertyList::Date(std::chrono::sys_days(std::chrono::year(2020) / 1 / 2) + std::chrono::hours(3) +
                                 std::chrono::minutes(4) + std::chrono::seconds(5))},
        {"neg", -3},
        {"u", "\xE9\x9F\xB3\xE6\xA5\xBD"},
    };
    EXPECT_EQ(root, PropertyList(expected));
}

PropertyList::Date dateOf(int year, unsigned month, unsigned day, std::chrono::seconds time = {})
{
    // The result is midnight UTC of the given civil day plus the optional offset.
    return PropertyList::Date(std::chrono::sys_days(std::chrono::year(year) / month / day) + time);
}

std::filesystem::path fixture(const char* name)
{
    return std::filesystem::path(TACTIVO_FIXTURES_DIR) / "plist" / name;
}

TEST(PropertyListReaderTest, DatesAreBroughtIntoTheRangeTheTextFormHolds)
{
    // 86399 seconds is 23:59:59, the last second of a day.
    const std::chrono::seconds lastSecond(86399);
    // The last instant plistlib can write is stored as a double that rounds up to year 10000.
    EXPECT_EQ(PropertyListReader::readFile(fixture("last-instant.plist")).find("d")->asDate(),
              dateOf(9999, 12, 31, lastSecond));
    PropertyList farDates = PropertyListReader::readFile(fixture("far-dates-settings.plist"));
    EXPECT_EQ(farDates.find("lastSeen")->asDate(), dateOf(9999, 12, 31, lastSecond));
    EXPECT_EQ(farDates.find("firstSeen")->asDate(), dateOf(1, 1, 1));
    // Year 0000 is raised to the first instant of year 1, and 9999-12-31T23:59:59Z is kept as the
    // upper end.
    EXPECT_EQ(value("<date>0000-03-01T00:00:00Z</date>").asDate(), dateOf(1, 1, 1));
    EXPECT_EQ(value("<date>9999-12-31T23:59:59Z</date>").asDate(), dateOf(9999, 12, 31, lastSecond));

    // Whatever was read is written as text that reads back the same.
    EXPECT_EQ(PropertyListReader::read(PropertyListWriter::xmlData(farDates)), farDates);
}

// A minimal binary list: objects, then an offset table of 1-byte entries, then the trailer.
std::string binaryList(const std::string& objects, const std::string& offsets, std::uint8_t objectCount)
{
    // Every list starts with the 8-byte header, so the first object sits at offset 8, which is why
    // tests use 0x08 as the first table entry.
    std::string bytes = "bplist00" + objects;
    std::size_t tableOffset = bytes.size();
    bytes += offsets;
    // The trailer stays zero except for the entry sizes, object count and table offset. Only the
    // low byte of the count and offset fields is set, so objects must stay under 256 bytes in
    // total. The top-object field stays zero, so object 0 is the root.
    std::string trailer(32, '\0');
    trailer[6] = 1; // offset size
    trailer[7] = 1; // reference size
    trailer[15] = static_cast<char>(objectCount);
    trailer[31] = static_cast<char>(tableOffset);
    return bytes + trailer;
}

TEST(PropertyListReaderTest, BinaryTextsAreValidUTF8)
{
    const std::string replacement = "\xEF\xBF\xBD";
    // An ASCII text holding bytes beyond ASCII.
    EXPECT_EQ(PropertyListReader::read(binaryList("\x54"
                                                  "a\xE9\xFF"
                                                  "b",
                                                  std::string("\x08", 1), 1)),
              PropertyList("a" + replacement + replacement + "b"));
    // A UTF-16 text with a lone high surrogate, then a lone low one.
    EXPECT_EQ(
        PropertyListReader::read(binaryList(std::string("\x63\xD8\x00\x00x\xDC\x00", 7), std::string("\x08", 1), 1)),
        PropertyList(replacement + "x" + replacement));
}

TEST(PropertyListReaderTest, BinaryTextsHoldOnlyCharactersXMLAllows)
{
    const std::string offsets("\x08", 1);
    // An ASCII text's marker is 0x50 plus its byte count; a UTF-16 text's is 0x60 plus its count
    // of two-byte units.
    auto ascii = [&](const std::string& text) {
        return binaryList(static_cast<char>(0x50 + text.size()) + text, offsets, 1);
    };
    auto utf16 = [&](const std::string& bigEndianUnits) {
        return binaryList(static_cast<char>(0x60 + bigEndianUnits.size() / 2) + bigEndianUnits, offsets, 1);
    };
    // A dictionary whose one key is the text of object 1 and whose value is object 2.
    auto key = [](const std::string& text) {
        // The key text starts at offset 11, after the 8-byte header and the 3-byte dictionary. The
        // value starts one marker byte plus the text length after that, at 12 + size, and the
        // offset table records both positions.
        std::string objects = std::string("\xD1\x01\x02", 3) + static_cast<char>(0x50 + text.size()) + text + "\x09";
        std::string table = {'\x08', static_cast<char>(11), static_cast<char>(12 + text.size())};
        return binaryList(objects, table, 3);
    };
    struct Case {
        const char* label;
        std::string bytes;
    };
    const std::vector<Case> refused = {
        {"NUL in an ASCII text", ascii(std::string("a\0b", 3))},
        {"control in an ASCII text", ascii("a\x01")},
        {"escape in an ASCII text", ascii("\x1B[0m")},
        {"NUL in a UTF-16 text", utf16(std::string("\0a\0\0", 4))},
        {"control in a UTF-16 text", utf16(std::string("\0\x1F", 2))},
        {"U+FFFE", utf16("\xFF\xFE")},
        {"U+FFFF", utf16("\xFF\xFF")},
        {"control in a key", key("k\x02")},
    };
    // Binary text must obey the same character rule as XML text, so anything read can later be
    // written as XML.
    for (const Case& c : refused) {
        SCOPED_TRACE(c.label);
        EXPECT_THROW(PropertyListReader::read(c.bytes), PropertyListError);
    }
    // What XML allows passes, and what was read is written as XML that reads back the same.
    const std::vector<Case> taken = {
        {"tab, line feed, carriage return", ascii("a\tb\nc\r")},
        {"U+FFFD", utf16("\xFF\xFD")},
        {"a key", key("k")},
    };
    for (const Case& c : taken) {
        SCOPED_TRACE(c.label);
        const PropertyList read = PropertyListReader::read(c.bytes);
        // A round trip through xmlData shows that accepted text survives the XML form unchanged.
        EXPECT_EQ(PropertyListReader::read(PropertyListWriter::xmlData(read)), read);
    }
}

TEST(PropertyListReaderTest, HostileBinaryListsGiveErrors)
{
    // An array that holds itself.
    std::string cycle = binaryList(std::string("\xA1\x00", 2), std::string("\x08", 1), 1);
    EXPECT_THROW(PropertyListReader::read(cycle), PropertyListError);
    // Two arrays each holding the next twice: exponential expansion of shared objects.
    std::string objects;
    std::string offsets;
    const int levels = 60;
    // Level k is an array referring twice to level k+1, and the last level is a single-byte
    // object. There are only 60 objects, but copying every reference would produce 2^59 leaves, so
    // the reader must refuse. Each array takes 3 bytes, so the offsets stay below 256.
    for (int k = 0; k < levels; ++k) {
        offsets += static_cast<char>(8 + objects.size());
        if (k + 1 < levels) {
            objects += '\xA2';
            objects += static_cast<char>(k + 1);
            objects += static_cast<char>(k + 1);
        } else {
            objects += '\x09';
        }
    }
    EXPECT_THROW(PropertyListReader::read(binaryList(objects, offsets, levels)), PropertyListError);
    // A string whose length runs past the end.
    EXPECT_THROW(PropertyListReader::read(binaryList("\x5F\x10\x7F", std::string("\x08", 1), 1)), PropertyListError);
    // A reference beyond the object table.
    EXPECT_THROW(PropertyListReader::read(binaryList("\xA1\x05", std::string("\x08", 1), 1)), PropertyListError);
}

std::string bigEndian(std::uint64_t value, int size)
{
    std::string bytes;
    for (int shift = (size - 1) * 8; shift >= 0; shift -= 8)
        bytes += static_cast<char>((value >> shift) & 0xFF);
    return bytes;
}

TEST(PropertyListReaderTest, SharedContentCopiedForEveryReferenceIsBounded)
{
    // One data object of 256 KiB and an array holding it a million times: a
    // file of about 1.3 MB that would expand to 256 GiB.
    const std::uint64_t dataSize = 256 * 1024;
    const std::uint64_t references = 1024 * 1024;
    std::string bytes = "bplist00";
    const std::uint64_t dataOffset = bytes.size();
    bytes += "\x4F\x12" + bigEndian(dataSize, 4) + std::string(dataSize, 'x');
    const std::uint64_t arrayOffset = bytes.size();
    bytes += "\xAF\x12" + bigEndian(references, 4) + std::string(references, '\0');
    const std::uint64_t tableOffset = bytes.size();
    bytes += bigEndian(dataOffset, 4) + bigEndian(arrayOffset, 4);
    // The trailer declares 4-byte offsets, 1-byte references, 2 objects and object 1, the array,
    // as root. Every one-byte reference in the array is 0, the data object.
    bytes += std::string(6, '\0') + "\x04\x01" + bigEndian(2, 8) + bigEndian(1, 8) + bigEndian(tableOffset, 8);
    EXPECT_THROW(PropertyListReader::read(bytes), PropertyListError);
}

TEST(PropertyListReaderTest, MissingFileIsAnError)
{
    // Both a nonexistent path and a directory must surface as PropertyListError rather than a
    // filesystem exception.
    EXPECT_THROW(PropertyListReader::readFile("/nonexistent/tactivo/none.plist"), PropertyListError);
    EXPECT_THROW(PropertyListReader::readFile(std::filesystem::temp_directory_path()), PropertyListError);
}

} // namespace
} // namespace tactivo::platform
