/*
 * Tests PropertyList values and dictionaries without any XML: insertion order and replacement in
 * place, equality across kinds, the kind each constructor picks, and the rules of typed reads. A
 * failed typed read throws PropertyListError. Its kind separates a wrong kind (typeMismatch), a
 * number that does not fit (dataCorrupted) and a missing key (keyNotFound), and its codingPath
 * names where the read failed. Later tests read arrays element by element, parse integer key texts
 * and build maps keyed by integers.
 */
#include "platform/foundation/PropertyList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tactivo::platform {
namespace {

using Kind = PropertyListError::Kind;

TEST(PropertyListTest, DictionaryKeepsInsertionOrderAndReplacesInPlace)
{
    PropertyList::Dictionary dictionary{{"zeta", 1}, {"alpha", 2}, {"mid", 3}};
    // Setting an existing key replaces its value at the old position, so alpha stays second, while
    // a new key is added at the end.
    dictionary.set("alpha", "two");
    dictionary.set("new", true);
    EXPECT_EQ(dictionary.keys(), (std::vector<std::string>{"zeta", "alpha", "mid", "new"}));
    EXPECT_EQ(dictionary.get("alpha"), PropertyList("two"));

    // erase reports whether the key was present, so a second erase of the same key returns false.
    EXPECT_TRUE(dictionary.erase("zeta"));
    EXPECT_FALSE(dictionary.erase("zeta"));
    EXPECT_EQ(dictionary.keys(), (std::vector<std::string>{"alpha", "mid", "new"}));
    // Lookup still finds every key after the positions shifted.
    EXPECT_EQ(dictionary.get("new"), PropertyList(true));
    EXPECT_EQ(dictionary.find("zeta"), nullptr);
}

TEST(PropertyListTest, EqualityDistinguishesKindsButNotDictionaryOrder)
{
    // Kind is part of equality: integer 1 and real 1.0 differ, as do true and 1, and "1" and 1.
    EXPECT_NE(PropertyList(1), PropertyList(1.0));
    EXPECT_NE(PropertyList(true), PropertyList(1));
    EXPECT_NE(PropertyList("1"), PropertyList(1));
    PropertyList::Dictionary a{{"x", 1}, {"y", 2}};
    PropertyList::Dictionary b{{"y", 2}, {"x", 1}};
    // The same pairs in a different order are equal. Changing x from integer to real then breaks
    // that equality.
    EXPECT_EQ(PropertyList(a), PropertyList(b));
    b.set("x", 1.0);
    EXPECT_NE(PropertyList(a), PropertyList(b));
}

TEST(PropertyListTest, ConstructionPicksTheExpectedKind)
{
    EXPECT_TRUE(PropertyList("text").isString()); // never a bool
    EXPECT_TRUE(PropertyList(std::uint8_t{7}).isInteger());
    EXPECT_TRUE(PropertyList(2.5f).isReal());
    EXPECT_TRUE(PropertyList().isDictionary());
    // as accessors throw on the wrong kind instead of converting.
    EXPECT_THROW(PropertyList(1).asString(), PropertyListError);
}

// Whether a value read as T succeeds, and with which kind of error otherwise.
struct DecodeCase {
    const char* name;
    PropertyList value;
    // An empty optional means the read succeeds; otherwise this is the error kind expected.
    std::optional<Kind> int64Error;
    std::optional<Kind> uint8Error;
    std::optional<Kind> floatError;
    std::optional<Kind> boolError;
};

TEST(PropertyListTest, NumberRulesOfTypedReads)
{
    const std::optional<Kind> ok;
    // An integral real reads as an integer. A fractional real, NaN or a value outside the target's
    // range gives dataCorrupted: 256 fits int64 but not uint8, and 2^63 as a real is one past
    // int64 max. Any number reads as float unless it lies beyond float's range. bool reads only
    // from a bool, and a string never reads as a number.
    const DecodeCase cases[] = {
        {"integer", PropertyList(42), ok, ok, ok, Kind::typeMismatch},
        {"integral real", PropertyList(42.0), ok, ok, ok, Kind::typeMismatch},
        {"fractional real", PropertyList(1.5), Kind::dataCorrupted, Kind::dataCorrupted, ok, Kind::typeMismatch},
        {"negative integer", PropertyList(-1), ok, Kind::dataCorrupted, ok, Kind::typeMismatch},
        {"256", PropertyList(256), ok, Kind::dataCorrupted, ok, Kind::typeMismatch},
        {"2^63 as real", PropertyList(9223372036854775808.0), Kind::dataCorrupted, Kind::dataCorrupted, ok,
         Kind::typeMismatch},
        {"beyond float", PropertyList(1e300), Kind::dataCorrupted, Kind::dataCorrupted, Kind::dataCorrupted,
         Kind::typeMismatch},
        {"nan", PropertyList(std::nan("")), Kind::dataCorrupted, Kind::dataCorrupted, ok, Kind::typeMismatch},
        {"bool", PropertyList(true), Kind::typeMismatch, Kind::typeMismatch, Kind::typeMismatch, ok},
        {"string", PropertyList("8"), Kind::typeMismatch, Kind::typeMismatch, Kind::typeMismatch, Kind::typeMismatch},
    };
    // Runs the read and returns the kind of PropertyListError it throws, or nullopt when it
    // returns normally. Any other exception escapes and fails the test.
    auto errorOf = [](auto read) -> std::optional<Kind> {
        try {
            read();
            return std::nullopt;
        } catch (const PropertyListError& error) {
            return error.kind();
        }
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorOf([&] { c.value.decode<std::int64_t>(); }), c.int64Error);
        EXPECT_EQ(errorOf([&] { c.value.decode<std::uint8_t>(); }), c.uint8Error);
        EXPECT_EQ(errorOf([&] { c.value.decode<float>(); }), c.floatError);
        EXPECT_EQ(errorOf([&] { c.value.decode<bool>(); }), c.boolError);
        // tryDecode has a value in exactly the cases where decode does not throw.
        EXPECT_EQ(c.value.tryDecode<std::int64_t>().has_value(), !c.int64Error.has_value());
    }
    EXPECT_EQ(PropertyList(42.0).decode<std::int64_t>(), 42);
    // The minimum is spelled -9223372036854775807 - 1 because 9223372036854775808 alone does not
    // fit a signed integer literal before negation.
    EXPECT_EQ(PropertyList(-9223372036854775807 - 1).decode<std::int64_t>(), std::numeric_limits<std::int64_t>::min());
    // -2^63 as a real is exact and inside int64, unlike +2^63 in the table above.
    EXPECT_EQ(PropertyList(-9223372036854775808.0).decode<std::int64_t>(), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(PropertyList(255).decode<std::uint8_t>(), 255);
    EXPECT_EQ(PropertyList(3).decode<double>(), 3.0);
    EXPECT_EQ(PropertyList(0.1f).decode<float>(), 0.1f);
    // Infinity does not count as beyond float's range; it reads as float infinity.
    EXPECT_TRUE(std::isinf(PropertyList(std::numeric_limits<double>::infinity()).decode<float>()));
}

TEST(PropertyListTest, FloatReadsRoundToTheNearestFloatAtTheTopOfTheRange)
{
    constexpr float largest = std::numeric_limits<float>::max();
    // Halfway between the largest float and the next power of two.
    constexpr double midpoint = 0x1.ffffffp+127;
    struct Case {
        double stored;
        std::optional<float> read; // nullopt: does not fit
    };
    // A double just below the midpoint rounds to the largest float. At the midpoint or past it,
    // rounding would give infinity, so the read does not fit. Negative values behave the same way.
    const Case cases[] = {
        {static_cast<double>(largest), largest},
        {3.4028235e38, largest}, // the largest float's shortest text, read as a double
        {std::nextafter(midpoint, 0.0), largest},
        {-std::nextafter(midpoint, 0.0), -largest},
        {midpoint, std::nullopt},
        {-midpoint, std::nullopt},
        {3.5e38, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(PropertyList(c.stored).tryDecode<float>(), c.read);
    }
}

TEST(PropertyListTest, StrictAndTolerantKeyedReads)
{
    // bpm holds a string, so any numeric read of it is a type mismatch.
    PropertyList::Dictionary dictionary{{"bpm", "fast"}, {"count", 4}};

    // Required: absent and wrong type both throw.
    EXPECT_EQ(dictionary.decode<std::int64_t>("count"), 4);
    try {
        dictionary.decode<float>("missing");
        FAIL();
    } catch (const PropertyListError& error) {
        EXPECT_EQ(error.kind(), Kind::keyNotFound);
    }
    try {
        dictionary.decode<float>("bpm");
        FAIL();
    } catch (const PropertyListError& error) {
        EXPECT_EQ(error.kind(), Kind::typeMismatch);
        // The error carries the key as its codingPath and quotes it in what().
        EXPECT_EQ(error.codingPath(), std::vector<std::string>{"bpm"});
        EXPECT_NE(std::string(error.what()).find("\"bpm\""), std::string::npos);
    }

    // Strict optional: absent is fine, wrong type throws.
    EXPECT_EQ(dictionary.decodeIfPresent<float>("missing"), std::nullopt);
    // decodeIfPresent converts the integer 4 to float just as decode does.
    EXPECT_EQ(dictionary.decodeIfPresent<float>("count"), 4.0f);
    EXPECT_THROW(dictionary.decodeIfPresent<float>("bpm"), PropertyListError);

    // Tolerant: wrong type reads as absent.
    EXPECT_EQ(dictionary.tryDecode<float>("bpm"), std::nullopt);
    // An integer never reads as bool, so this is absent, while a string read of a string succeeds.
    EXPECT_EQ(dictionary.tryDecode<bool>("count"), std::nullopt);
    EXPECT_EQ(dictionary.tryDecode<std::string>("bpm"), "fast");
}

TEST(PropertyListTest, ArraysDecodeElementByElement)
{
    PropertyList::Dictionary metronome{{"timeSignatureNumerators", PropertyList::Array{3, 2.0}},
                                       {"names", PropertyList::Array{"a", 1}},
                                       {"nested", PropertyList::Array{PropertyList::Array{1.5f}}}};
    // Vector reads apply the element rules, so the integral real 2.0 becomes 2.
    EXPECT_EQ(metronome.decode<std::vector<std::int64_t>>("timeSignatureNumerators"),
              (std::vector<std::int64_t>{3, 2}));
    EXPECT_EQ(metronome.decode<std::vector<std::vector<float>>>("nested"), (std::vector<std::vector<float>>{{1.5f}}));
    try {
        metronome.decode<std::vector<std::string>>("names");
        FAIL();
    } catch (const PropertyListError& error) {
        EXPECT_EQ(error.kind(), Kind::typeMismatch);
        // The path holds the key followed by "Index 1", the position of the element that failed.
        EXPECT_EQ(error.codingPath(), (std::vector<std::string>{"names", "Index 1"}));
    }
    EXPECT_EQ(metronome.tryDecode<std::vector<std::string>>("names"), std::nullopt);
    // A non-array throws when a vector is asked for, while an empty array gives an empty vector.
    EXPECT_THROW(PropertyList(3).decode<std::vector<bool>>(), PropertyListError);
    EXPECT_EQ(PropertyList(PropertyList::Array{}).decode<std::vector<bool>>(), std::vector<bool>{});
}

TEST(PropertyListTest, IntegerKeyTexts)
{
    // Accepted: an optional + or - sign, leading zeros and the full int64 range. Rejected: empty
    // text, a lone sign, spaces on either side, hex, a decimal point, two signs and values past
    // int64 max.
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {"0", 0},
        {"17", 17},
        {"-3", -3},
        {"+4", 4},
        {"007", 7},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775808", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"0x10", std::nullopt},
        {"1.0", std::nullopt},
        {"+-1", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(PropertyList::Dictionary::integerKey(text), expected);
    }
}

TEST(PropertyListTest, IntegerKeyedMaps)
{
    PropertyList::Dictionary steps{{"2", true}, {"0", false}, {"10", true}};
    // Each key is parsed with integerKey and each value decoded as bool. The result is a std::map,
    // so it is ordered by number, with 10 after 2.
    auto map = steps.decodeIntegerKeyed<bool>();
    EXPECT_EQ(map, (std::map<std::int64_t, bool>{{0, false}, {2, true}, {10, true}}));

    PropertyList::Dictionary written = PropertyList::Dictionary::fromIntegerKeyed(map, [](bool v) { return v; });
    // Keys are written in the map's numeric order, so "10" follows "2", unlike string order.
    EXPECT_EQ(written.keys(), (std::vector<std::string>{"0", "2", "10"}));

    PropertyList::Dictionary badKey{{"1", true}, {"one", true}};
    // One key that is not an integer text makes the whole read throw.
    EXPECT_THROW(badKey.decodeIntegerKeyed<bool>(), PropertyListError);
    PropertyList::Dictionary badValue{{"1", 1}};
    try {
        badValue.decodeIntegerKeyed<bool>();
        FAIL();
    } catch (const PropertyListError& error) {
        EXPECT_EQ(error.kind(), Kind::typeMismatch);
        // For a value of the wrong kind, the path holds the key's text.
        EXPECT_EQ(error.codingPath(), std::vector<std::string>{"1"});
    }

    // Values of another shape decode through the caller's own reader.
    PropertyList::Dictionary notes{{"0", PropertyList::Array{60, 64}}};
    // The lambda receives each value and returns the map entry, so the array 60, 64 lands under
    // key 0.
    auto decoded = notes.decodeIntegerKeyed<std::vector<std::uint8_t>>([](const PropertyList& value) {
        std::vector<std::uint8_t> out;
        for (const PropertyList& element : value.asArray())
            out.push_back(element.decode<std::uint8_t>());
        return out;
    });
    EXPECT_EQ(decoded.at(0), (std::vector<std::uint8_t>{60, 64}));
}

} // namespace
} // namespace tactivo::platform
