/*
 * Tests the XML property-list writer. One test checks the exact output text for a small
 * dictionary. Most of the others write values with PropertyListWriter::xmlData and read them back
 * with PropertyListReader::read. The cases cover every value kind, key order, characters XML
 * cannot carry, dates outside the years the date text can hold, float bit patterns through the
 * double step, data folding and scalar roots. One test hands the written file to python3's
 * plistlib as an independent reader and is skipped where that is absent.
 */
#include "platform/foundation/PropertyListWriter.h"

#include "platform/foundation/PropertyListReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>

#include <unistd.h>

namespace tactivo::platform {
namespace {

// Writes the value to XML text and parses it back, so equality with the input shows that nothing
// was lost on the way through both halves.
PropertyList roundTrip(const PropertyList& value)
{
    return PropertyListReader::read(PropertyListWriter::xmlData(value));
}

TEST(PropertyListWriterTest, WritesTheUsualLayout)
{
    // The keys are out of alphabetical order, so the expected text also pins insertion order. The
    // name carries &, < and > to check escaping.
    PropertyList::Dictionary root{
        {"name", "Clave & <Wood>"},
        {"bpm", 80.0f},
        {"count", 4},
        {"on", true},
        {"empty", PropertyList::Array{}},
        {"list", PropertyList::Array{1, false}},
    };
    // The expected text fixes the layout: one tab per nesting level, 80.0f written as 80 with no
    // fractional part yet still as a real, an empty array as a self-closing tag, and a final
    // newline after the closing plist tag.
    EXPECT_EQ(PropertyListWriter::xmlData(root), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                                 "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                                 "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                                                 "<plist version=\"1.0\">\n"
                                                 "<dict>\n"
                                                 "\t<key>name</key>\n"
                                                 "\t<string>Clave &amp; &lt;Wood&gt;</string>\n"
                                                 "\t<key>bpm</key>\n"
                                                 "\t<real>80</real>\n"
                                                 "\t<key>count</key>\n"
                                                 "\t<integer>4</integer>\n"
                                                 "\t<key>on</key>\n"
                                                 "\t<true/>\n"
                                                 "\t<key>empty</key>\n"
                                                 "\t<array/>\n"
                                                 "\t<key>list</key>\n"
                                                 "\t<array>\n"
                                                 "\t\t<integer>1</integer>\n"
                                                 "\t\t<false/>\n"
                                                 "\t</array>\n"
                                                 "</dict>\n"
                                                 "</plist>\n");
}

TEST(PropertyListWriterTest, EveryKindRoundTripsWithKeyOrderKept)
{
    PropertyList::Data bytes;
    // i * 7 cast to uint8 wraps around, so the 300 bytes cover many different byte values and are
    // long enough to need several folded lines.
    for (int i = 0; i < 300; ++i)
        bytes.push_back(static_cast<std::uint8_t>(i * 7));
    // The inner keys are b then a, so the check on the nested keys shows that nested dictionaries
    // keep insertion order too instead of being sorted.
    PropertyList::Dictionary inner{{"b", 2}, {"a", 1}};
    // The root mixes extremes: int64 min and max, the largest finite double, the smallest
    // subnormal, both infinities, a real with no fraction, multibyte text, a CDATA terminator, CR
    // and LF line ends, an empty key, empty and one-byte data, a date one second before midnight,
    // and a date in year 1.
    PropertyList::Dictionary root{
        {"z-last-alphabetically-first-here", 1},
        {"true", true},
        {"false", false},
        {"min", std::numeric_limits<std::int64_t>::min()},
        {"max", std::numeric_limits<std::int64_t>::max()},
        {"real", -0.000123456789},
        {"integral real", 3.0},
        {"huge real", 1.7976931348623157e308},
        {"tiny real", 5e-324},
        {"inf", std::numeric_limits<double>::infinity()},
        {"-inf", -std::numeric_limits<double>::infinity()},
        {"text", "Grüße, 音楽 🎵 \"quoted\" 'single' ]]> & <tag>"},
        {"spaces", "  leading and trailing  "},
        {"lines", "one\r\ntwo\nthree\r"},
        {"tab", "\t"},
        {"", "empty key"},
        {"empty string", ""},
        {"data", bytes},
        {"empty data", PropertyList::Data{}},
        {"one byte", PropertyList::Data{0xFF}},
        {"date",
         PropertyList::Date(std::chrono::sys_days(std::chrono::year(2021) / 2 / 28) + std::chrono::seconds(86399))},
        {"early date", PropertyList::Date(std::chrono::sys_days(std::chrono::year(1) / 1 / 1))},
        {"nested", PropertyList::Array{inner, PropertyList::Array{PropertyList::Array{}}, PropertyList::Dictionary{}}},
    };
    PropertyList read = roundTrip(root);
    // PropertyList equality ignores dictionary order, so the next line compares keys() separately
    // to check order.
    EXPECT_EQ(read, PropertyList(root));
    EXPECT_EQ(read.asDictionary().keys(), root.keys());
    EXPECT_EQ(read.find("nested")->asArray()[0].asDictionary().keys(), (std::vector<std::string>{"b", "a"}));
    // 3.0 is written without a fractional part, like 80 above, so this checks that the reader
    // still makes it a real and not an integer.
    EXPECT_TRUE(read.find("integral real")->isReal());

    // NaN never compares equal, so it cannot go through the equality check above and is tested
    // with isnan on its own.
    double nan = roundTrip(PropertyList::Array{std::nan("")}).asArray()[0].asReal();
    EXPECT_TRUE(std::isnan(nan));
}

TEST(PropertyListWriterTest, ATextWithANulCharacterKeepsTheDocumentReadable)
{
    // A settings file that cannot be read back loses every other key with it.
    PropertyList::Dictionary dictionary;
    // The explicit lengths keep the embedded NUL in both key and value; a plain literal would end
    // at it.
    dictionary.set(std::string("na\0me", 5), std::string("a\0b", 3));
    dictionary.set("tempo", 120);
    PropertyList back = PropertyListReader::read(PropertyListWriter::xmlData(dictionary));
    // Each NUL comes back as the replacement character and the tempo key survives beside it. The
    // value literal is split in two because b is a hex digit and would otherwise be taken into the
    // preceding \x escape.
    EXPECT_EQ(back, PropertyList(PropertyList::Dictionary{{"na\xEF\xBF\xBDme", "a\xEF\xBF\xBD"
                                                                               "b"},
                                                          {"tempo", 120}}));
}

// One case: a text that is written as both key and value, and what the reader must return for it.
struct WrittenTextCase {
    const char* name;
    std::string text;
    std::string readBack;
};

TEST(PropertyListWriterTest, TextsAreWrittenAsCharactersEveryXMLReaderTakes)
{
    // The bytes the writer puts in place of anything it cannot write.
    const std::string replacement = "\xEF\xBF\xBD";
    // Each rejected unit becomes one replacement. For example, the three bytes of the encoded
    // surrogate give three, while a sequence cut short at the end gives only one. The last case
    // lists characters that must pass through unchanged, including DEL, a C1 character and the
    // replacement character itself.
    const WrittenTextCase cases[] = {
        {"control characters",
         "a\x01"
         "b\x0B\x1F",
         "a" + replacement + "b" + replacement + replacement},
        {"U+FFFE and U+FFFF", "\xEF\xBF\xBE-\xEF\xBF\xBF", replacement + "-" + replacement},
        {"stray byte", "a\xFF", "a" + replacement},
        {"overlong slash", "\xC0\xAF", replacement + replacement},
        {"encoded surrogate", "\xED\xA0\x80", replacement + replacement + replacement},
        {"cut short at the end", "x\xE2\x82", "x" + replacement},
        {"allowed as they are", "\t\n\r\x7F\xC2\x85\xEF\xBF\xBD\xF0\x9F\x8E\xB5 ]]> &",
         "\t\n\r\x7F\xC2\x85\xEF\xBF\xBD\xF0\x9F\x8E\xB5 ]]> &"},
    };
    for (const WrittenTextCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string xml = PropertyListWriter::xmlData(PropertyList::Dictionary{{c.text, c.text}});
        // Counts raw bytes below 0x20 other than tab and newline anywhere in the document.
        // Carriage return counts here, so the \r of the last case must reach the document in some
        // other form and still read back as \r.
        EXPECT_EQ(std::count_if(xml.begin(), xml.end(),
                                [](char b) { return static_cast<unsigned char>(b) < 0x20 && b != '\t' && b != '\n'; }),
                  0);
        // The forbidden characters must not appear anywhere, neither in the key nor in the value.
        EXPECT_EQ(xml.find("\xEF\xBF\xBE"), std::string::npos);
        EXPECT_EQ(xml.find("\xEF\xBF\xBF"), std::string::npos);
        EXPECT_EQ(PropertyListReader::read(xml), PropertyList(PropertyList::Dictionary{{c.readBack, c.readBack}}));
    }
}

// Another reader's opinion of what we write; skipped where python3 is absent.
TEST(PropertyListWriterTest, AnotherReaderReadsWhatWeWrite)
{
    // system returns nonzero when python3 or plistlib is missing, and the test is then skipped
    // rather than failed.
    if (std::system("python3 -c 'import plistlib' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 with plistlib is not available";
    // mkstemp fills in XXXXXX in place and creates the file. The descriptor is closed at once
    // because the file is reopened by name through ofstream.
    char pattern[] = "/tmp/tactivo-plist-XXXXXX";
    int fd = mkstemp(pattern);
    ASSERT_GE(fd, 0);
    close(fd);
    // The key and value carry the same kinds of unwritable characters as the cases above. The
    // year-12000 date lies beyond the years the date text can hold.
    PropertyList::Dictionary root{
        {"name\x01", "Clave\x02 \xEF\xBF\xBF\xFF & <b> ]]>\r\n"},
        {"when", PropertyList::Date(std::chrono::sys_days(std::chrono::year(12000) / 1 / 1))},
        {"bytes", PropertyList::Data{0, 1, 255}},
        {"list", PropertyList::Array{1.5, -7, true, PropertyList::Dictionary{}}},
    };
    std::ofstream(pattern, std::ios::binary) << PropertyListWriter::xmlData(root);
    const std::string expected = "{'name\\ufffd': 'Clave\\ufffd \\ufffd\\ufffd & <b> ]]>\\r\\n', "
                                 "'when': datetime.datetime(9999, 12, 31, 23, 59, 59), "
                                 "'bytes': b'\\x00\\x01\\xff', 'list': [1.5, -7, True, {}]}";
    // The script exits with 0 on a match and 3 on a mismatch. expected goes to argv[2] inside
    // double quotes, which works because it holds no $, backquote or double quote.
    std::string command = std::string("python3 -c 'import plistlib, sys, datetime; "
                                      "v = plistlib.load(open(sys.argv[1], \"rb\")); "
                                      "sys.exit(0 if ascii(v) == sys.argv[2] else 3)' ") +
                          pattern + " \"" + expected + "\"";
    int status = std::system(command.c_str());
    // The file is removed whatever the result, before the status is checked.
    std::remove(pattern);
    EXPECT_EQ(status, 0) << command;
}

TEST(PropertyListWriterTest, DatesOutsideTheTextFormAreWrittenAtItsEdge)
{
    using namespace std::chrono;
    // Two hours into year 10000, and 2^50 seconds before the epoch, both lie outside years 1 to
    // 9999.
    const PropertyList::Date pastYear9999 = sys_days(year(10000) / 1 / 1) + hours(2);
    const PropertyList::Date beforeYear1{seconds(-(std::int64_t{1} << 50))};
    std::string xml = PropertyListWriter::xmlData(PropertyList::Array{pastYear9999, beforeYear1});
    EXPECT_NE(xml.find("<date>9999-12-31T23:59:59Z</date>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<date>0001-01-01T00:00:00Z</date>"), std::string::npos) << xml;
    // Reading the clamped text back gives exactly PropertyList::latestDate and earliestDate.
    EXPECT_EQ(PropertyListReader::read(xml),
              PropertyList(PropertyList::Array{PropertyList::latestDate, PropertyList::earliestDate}));
}

TEST(PropertyListWriterTest, FloatsSurviveTheDoubleStepExactly)
{
    // These floats are easy to lose: values with no exact binary form, a literal past float's
    // exact integer range, the largest and smallest normals, the smallest denormal, epsilon,
    // negative zero, and the neighbours of 1 and 0.1.
    const float awkward[] = {0.1f,
                             0.7f,
                             1.0f / 3.0f,
                             80.0f,
                             120.5f,
                             33.333332f,
                             1e-8f,
                             16777217.0f,
                             3.4028235e38f,
                             -3.4028235e38f,
                             std::numeric_limits<float>::min(),
                             std::numeric_limits<float>::denorm_min(),
                             std::numeric_limits<float>::epsilon(),
                             -0.0f,
                             std::nextafter(1.0f, 2.0f),
                             std::nextafter(0.1f, 0.0f)};
    for (float value : awkward) {
        SCOPED_TRACE(value);
        // Each float is held as a real, written, read back and narrowed again through
        // decode<float>.
        PropertyList read = roundTrip(PropertyList::Dictionary{{"v", value}});
        float back = read.asDictionary().decode<float>("v");
        // Bits are compared rather than values, so -0.0f is told apart from 0.0f even though the
        // two compare equal.
        std::uint32_t expectedBits, actualBits;
        std::memcpy(&expectedBits, &value, 4);
        std::memcpy(&actualBits, &back, 4);
        EXPECT_EQ(actualBits, expectedBits);
    }
}

TEST(PropertyListWriterTest, DataIsFoldedIntoIndentedLines)
{
    // 100 bytes encode to more text than one line holds, so the writer must fold it.
    PropertyList::Data bytes(100, 0xAB);
    std::string xml = PropertyListWriter::xmlData(PropertyList::Dictionary{{"d", bytes}});
    // The encoded text starts on its own line, indented to the data element's depth, and the
    // closing tag sits on its own line at that same depth.
    EXPECT_NE(xml.find("\t<data>\n\tq6ur"), std::string::npos);
    EXPECT_NE(xml.find("\n\t</data>\n"), std::string::npos);
    EXPECT_EQ(roundTrip(PropertyList::Dictionary{{"d", bytes}}).find("d")->asData(), bytes);
}

TEST(PropertyListWriterTest, ScalarRootsRoundTrip)
{
    // Integer, string, bool and real roots each survive as the sole element under plist.
    for (const PropertyList& value : {PropertyList(5), PropertyList("x"), PropertyList(true), PropertyList(2.5)}) {
        EXPECT_EQ(roundTrip(value), value);
    }
}

} // namespace
} // namespace tactivo::platform
