/*
 * Implements the property-list value as a variant whose alternatives follow the order of the Type
 * enum, so type() is a plain cast of the index. Dictionary keeps its entries in insertion order in
 * a vector, with a key-to-position index beside it; find, set and erase go through the index, and
 * erase rebuilds it. The strict accessors throw a type mismatch naming the expected and found
 * types. The decode functions also accept the other numeric kind and throw data-corrupted when the
 * value does not fit. description and dateText give text forms for messages.
 */
#include "platform/foundation/PropertyList.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace tactivo::platform {

namespace {

// Shortest round-trip text from to_chars, with spelled-out infinities; used both by description
// and in decode error messages.
std::string shortestReal(double value)
{
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value > 0 ? "+infinity" : "-infinity";
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Recursive, so nesting depth is bounded only by the stack; dictionary keys print as quoted
// strings by wrapping each key in a PropertyList.
void appendDescription(std::string& out, const PropertyList& value)
{
    switch (value.type()) {
    case PropertyList::Type::boolean:
        out += value.asBool() ? "true" : "false";
        break;
    case PropertyList::Type::integer:
        out += std::to_string(value.asInteger());
        break;
    case PropertyList::Type::real:
        out += shortestReal(value.asReal());
        break;
    case PropertyList::Type::string:
        out += '"';
        for (char c : value.asString()) {
            // Only quote and backslash are escaped; all other characters, control characters
            // included, are copied as they are.
            if (c == '"' || c == '\\')
                out += '\\';
            out += c;
        }
        out += '"';
        break;
    case PropertyList::Type::data: {
        static const char* digits = "0123456789abcdef";
        out += '<';
        // Two lowercase hex digits per byte, high nibble first: bytes 0x0a 0xff give <0aff>.
        for (std::uint8_t byte : value.asData()) {
            out += digits[byte >> 4];
            out += digits[byte & 15];
        }
        out += '>';
        break;
    }
    case PropertyList::Type::date:
        out += PropertyList::dateText(value.asDate());
        break;
    case PropertyList::Type::array: {
        out += '[';
        bool first = true;
        for (const PropertyList& element : value.asArray()) {
            if (!first)
                out += ", ";
            first = false;
            appendDescription(out, element);
        }
        out += ']';
        break;
    }
    case PropertyList::Type::dictionary: {
        out += '{';
        bool first = true;
        for (const auto& entry : value.asDictionary()) {
            if (!first)
                out += ", ";
            first = false;
            appendDescription(out, PropertyList(entry.key));
            out += ": ";
            appendDescription(out, entry.value);
        }
        out += '}';
        break;
    }
    }
}

} // namespace

// MARK: Dictionary

PropertyList::Dictionary::Dictionary(std::initializer_list<Entry> entries)
{
    // Goes through set, so a repeated key keeps its first position and its last value.
    for (const Entry& entry : entries)
        set(entry.key, entry.value);
}

const PropertyList* PropertyList::Dictionary::find(std::string_view key) const
{
    // The lookup takes a std::string built from the view, so each find allocates when the key is
    // long.
    auto found = index_.find(std::string(key));
    // The pointer points into entries_, so a later set of a new key or an erase invalidates it.
    return found == index_.end() ? nullptr : &entries_[found->second].value;
}

PropertyList* PropertyList::Dictionary::find(std::string_view key)
{
    auto found = index_.find(std::string(key));
    return found == index_.end() ? nullptr : &entries_[found->second].value;
}

std::optional<PropertyList> PropertyList::Dictionary::get(std::string_view key) const
{
    const PropertyList* value = find(key);
    if (value == nullptr)
        return std::nullopt;
    return *value;
}

void PropertyList::Dictionary::set(std::string key, PropertyList value)
{
    auto found = index_.find(key);
    if (found != index_.end()) {
        // Replacing the value of an existing key keeps that key's position in the order.
        entries_[found->second].value = std::move(value);
        return;
    }
    // The index entry takes the position that push_back is about to fill, so it must be added
    // before the vector grows.
    index_.emplace(key, entries_.size());
    entries_.push_back(Entry{std::move(key), std::move(value)});
}

bool PropertyList::Dictionary::erase(std::string_view key)
{
    auto found = index_.find(std::string(key));
    if (found == index_.end())
        return false;
    // Erasing shifts every later entry down by one, so the whole index is rebuilt; erase is linear
    // in the size.
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(found->second));
    reindex();
    return true;
}

void PropertyList::Dictionary::clear()
{
    entries_.clear();
    index_.clear();
}

std::vector<std::string> PropertyList::Dictionary::keys() const
{
    std::vector<std::string> result;
    result.reserve(entries_.size());
    for (const Entry& entry : entries_)
        result.push_back(entry.key);
    return result;
}

// Order-insensitive: the same keys with equal values compare equal whatever their insertion order.
// Equal sizes plus every key found means the key sets match, because keys are unique.
bool PropertyList::Dictionary::operator==(const Dictionary& other) const
{
    if (entries_.size() != other.entries_.size())
        return false;
    for (const Entry& entry : entries_) {
        const PropertyList* theirs = other.find(entry.key);
        if (theirs == nullptr || !(*theirs == entry.value))
            return false;
    }
    return true;
}

// Accepts an optional sign followed by ASCII digits only, with no spaces: "-9223372036854775808"
// gives the minimum and "+7" gives 7, while "" and "-" give nothing.
std::optional<std::int64_t> PropertyList::Dictionary::integerKey(std::string_view key)
{
    bool negative = false;
    if (!key.empty() && (key.front() == '+' || key.front() == '-')) {
        negative = key.front() == '-';
        key.remove_prefix(1);
    }
    if (key.empty())
        return std::nullopt;
    for (char c : key)
        if (c < '0' || c > '9')
            return std::nullopt;
    // Parse the magnitude as unsigned so that the most negative value still fits.
    std::uint64_t magnitude = 0;
    // Magnitudes of 2^64 and above fail here as out of range.
    auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), magnitude);
    if (error != std::errc() || end != key.data() + key.size())
        return std::nullopt;
    constexpr std::uint64_t maximum = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (negative) {
        if (magnitude > maximum + 1)
            return std::nullopt;
        // The minimum is returned directly because negating 2^63 as an int64 would overflow.
        return magnitude == maximum + 1 ? std::numeric_limits<std::int64_t>::min()
                                        : -static_cast<std::int64_t>(magnitude);
    }
    if (magnitude > maximum)
        return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
}

// Positions come from the order of entries_, so after an erase the index matches the vector again.
void PropertyList::Dictionary::reindex()
{
    index_.clear();
    for (std::size_t i = 0; i < entries_.size(); ++i)
        index_.emplace(entries_[i].key, i);
}

// MARK: PropertyList

PropertyList::PropertyList() : value_(Dictionary())
{ }
PropertyList::PropertyList(bool value) : value_(value)
{ }
PropertyList::PropertyList(double value) : value_(value)
{ }
// A float widens exactly to double; there is no separate float kind.
PropertyList::PropertyList(float value) : value_(static_cast<double>(value))
{ }
PropertyList::PropertyList(std::string value) : value_(std::move(value))
{ }
PropertyList::PropertyList(std::string_view value) : value_(std::string(value))
{ }
// Without this overload a string literal would pick the bool constructor, because the
// pointer-to-bool conversion outranks the conversion to std::string.
PropertyList::PropertyList(const char* value) : value_(std::string(value))
{ }
PropertyList::PropertyList(Data value) : value_(std::move(value))
{ }
PropertyList::PropertyList(Date value) : value_(value)
{ }
PropertyList::PropertyList(Array value) : value_(std::move(value))
{ }
PropertyList::PropertyList(Dictionary value) : value_(std::move(value))
{ }

PropertyList::Type PropertyList::type() const
{
    // Relies on the variant's alternatives being declared in the same order as Type's enumerators.
    return static_cast<Type>(value_.index());
}

const char* PropertyList::typeName(Type type)
{
    switch (type) {
    case Type::boolean:
        return "Bool";
    case Type::integer:
        return "Int";
    case Type::real:
        return "Double";
    case Type::string:
        return "String";
    case Type::data:
        return "Data";
    case Type::date:
        return "Date";
    case Type::array:
        return "Array";
    case Type::dictionary:
        return "Dictionary";
    }
    // Reached only for a value outside the enumerators.
    return "?";
}

namespace {
// Returns a reference into the variant. T is const for the const accessors, and remove_const_t
// lets get_if search for the plain alternative.
template <class T, class Variant> T& exact(Variant& value, const char* expected, PropertyList::Type found)
{
    if (auto* pointer = std::get_if<std::remove_const_t<T>>(&value))
        return *pointer;
    // No conversion is attempted: asking asReal of an integer throws.
    throw PropertyListError::typeMismatch(expected, PropertyList::typeName(found));
}
} // namespace

bool PropertyList::asBool() const
{
    return exact<const bool>(value_, "Bool", type());
}
std::int64_t PropertyList::asInteger() const
{
    return exact<const std::int64_t>(value_, "Int", type());
}
double PropertyList::asReal() const
{
    return exact<const double>(value_, "Double", type());
}
const std::string& PropertyList::asString() const
{
    return exact<const std::string>(value_, "String", type());
}
const PropertyList::Data& PropertyList::asData() const
{
    return exact<const Data>(value_, "Data", type());
}
PropertyList::Date PropertyList::asDate() const
{
    return exact<const Date>(value_, "Date", type());
}
const PropertyList::Array& PropertyList::asArray() const
{
    return exact<const Array>(value_, "Array", type());
}
// The mutable overloads let callers edit a nested array or dictionary in place.
PropertyList::Array& PropertyList::asArray()
{
    return exact<Array>(value_, "Array", type());
}
const PropertyList::Dictionary& PropertyList::asDictionary() const
{
    return exact<const Dictionary>(value_, "Dictionary", type());
}
PropertyList::Dictionary& PropertyList::asDictionary()
{
    return exact<Dictionary>(value_, "Dictionary", type());
}

// Null for a value that is not a dictionary as well as for a missing key, whereas asDictionary
// throws.
const PropertyList* PropertyList::find(std::string_view key) const
{
    const auto* dictionary = std::get_if<Dictionary>(&value_);
    return dictionary == nullptr ? nullptr : dictionary->find(key);
}

std::optional<PropertyList> PropertyList::get(std::string_view key) const
{
    const PropertyList* value = find(key);
    if (value == nullptr)
        return std::nullopt;
    return *value;
}

bool PropertyList::operator==(const PropertyList& other) const
{
    // Values of different kinds never compare equal, so integer 1 and real 1.0 differ.
    return value_ == other.value_;
}

std::string PropertyList::description() const
{
    std::string out;
    appendDescription(out, *this);
    return out;
}

// MARK: Typed decoding

bool PropertyList::decodeBool() const
{
    return asBool();
}

std::int64_t PropertyList::decodeInteger() const
{
    // A real with no fractional part is accepted: 3.0 gives 3, while 3.5 or 1e19 throw
    // data-corrupted.
    if (const auto* integer = std::get_if<std::int64_t>(&value_))
        return *integer;
    if (const auto* real = std::get_if<double>(&value_)) {
        // [-2^63, 2^63) is exactly the range of doubles that convert without overflow.
        constexpr double limit = 9223372036854775808.0;
        // NaN fails the trunc comparison and the infinities fail the range test, so both throw.
        if (std::trunc(*real) == *real && *real >= -limit && *real < limit)
            return static_cast<std::int64_t>(*real);
        throw PropertyListError::dataCorrupted("Parsed property list number <" + shortestReal(*real) +
                                               "> does not fit in Int.");
    }
    throw PropertyListError::typeMismatch("Int", typeName(type()));
}

std::uint8_t PropertyList::decodeUInt8() const
{
    std::int64_t value;
    try {
        value = decodeInteger();
    } catch (const PropertyListError& error) {
        // A type mismatch is rethrown naming UInt8. A real that does not fit in Int is reported as
        // not fitting in UInt8, using the description text.
        if (error.kind() == PropertyListError::Kind::typeMismatch)
            throw PropertyListError::typeMismatch("UInt8", typeName(type()));
        throw PropertyListError::dataCorrupted("Parsed property list number <" + description() +
                                               "> does not fit in UInt8.");
    }
    // For example 256 or -1 throws, while 255.0 passes through decodeInteger and gives 255.
    if (value < 0 || value > 255)
        throw PropertyListError::dataCorrupted("Parsed property list number <" + std::to_string(value) +
                                               "> does not fit in UInt8.");
    return static_cast<std::uint8_t>(value);
}

double PropertyList::decodeDouble() const
{
    if (const auto* real = std::get_if<double>(&value_))
        return *real;
    // Integers are converted to the nearest double; beyond 2^53 some lose precision, without an
    // error.
    if (const auto* integer = std::get_if<std::int64_t>(&value_))
        return static_cast<double>(*integer);
    throw PropertyListError::typeMismatch("Double", typeName(type()));
}

float PropertyList::decodeFloat() const
{
    double value;
    try {
        value = decodeDouble();
    } catch (const PropertyListError&) {
        // A mismatch from decodeDouble is rethrown naming Float instead of Double.
        throw PropertyListError::typeMismatch("Float", typeName(type()));
    }
    // Narrowed to the nearest float, as a cast does: values above the largest float but
    // below the midpoint to the next power of two (such as "3.4028235e+38", the largest
    // float's own shortest text) give the largest float; from the midpoint on a finite
    // value does not fit.
    constexpr float largest = std::numeric_limits<float>::max();
    // 0x1.ffffffp+127 lies halfway between the largest float, 0x1.fffffep+127, and 2^128.
    constexpr double midpoint = 0x1.ffffffp+127;
    // The infinities skip this branch and stay infinite through the cast.
    if (std::isfinite(value) && std::fabs(value) > static_cast<double>(largest)) {
        if (std::fabs(value) >= midpoint)
            throw PropertyListError::dataCorrupted("Parsed property list number <" + shortestReal(value) +
                                                   "> does not fit in Float.");
        // Gives the largest float with the value's sign.
        return value > 0 ? largest : -largest;
    }
    return static_cast<float>(value);
}

std::string PropertyList::dateText(Date date)
{
    // Uses floor rather than truncation, so a date before the epoch lands on the day it falls in
    // and the time of day is never negative.
    auto days = std::chrono::floor<std::chrono::days>(date);
    std::chrono::year_month_day ymd{days};
    std::chrono::hh_mm_ss time{date - days};
    char buffer[64];
    // UTC in ISO 8601 form to the second; any fraction of a second is dropped, because hh_mm_ss
    // counts whole seconds.
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return buffer;
}

} // namespace tactivo::platform
