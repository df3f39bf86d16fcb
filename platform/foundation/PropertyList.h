#pragma once

#include <algorithm>
#include <chrono>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "platform/foundation/PropertyListError.h"

namespace tactivo::platform {

// One property-list value: bool, integer, real, text, bytes, date, array or
// dictionary. Dictionaries keep the order in which keys were first inserted
// (document order when read from a file), because readers apply keys in that order.
//
// Typed decoding follows the keyed decoders' number rules, defined once here:
// - an integer may be read as a real (double or float);
// - a real may be read as an integer only when its value is integral and fits;
//   a non-integral or out-of-range real read as an integer is an error;
// - a float read fails when a finite value lies beyond the float range;
// - a bool is not a number and a number is not a bool;
// - UInt8 reads require 0...255.
// decode<T>() throws PropertyListError; tryDecode<T>() answers nullopt instead.
// Supported T: bool, std::int64_t, std::uint8_t, float, double, std::string,
// PropertyList::Data, PropertyList::Date, PropertyList::Array, PropertyList::Dictionary,
// PropertyList itself, and std::vector of any of these (an array whose every
// element decodes; std::vector<std::uint8_t> is Data, not an array).
class PropertyList {
public:
    enum class Type { boolean, integer, real, string, data, date, array, dictionary };

    using Data = std::vector<std::uint8_t>;
    // Whole seconds in UTC, as the XML format stores them.
    using Date = std::chrono::sys_seconds;
    // The instants every property-list reader can take back from the XML form (four-digit years from 1).
    // Readers bring dates outside into this range and the writer does the same, so that whatever is
    // read can be written and read again.
    static constexpr Date earliestDate{std::chrono::sys_days(std::chrono::year(1) / 1 / 1)};
    static constexpr Date latestDate{std::chrono::sys_days(std::chrono::year(9999) / 12 / 31) +
                                     std::chrono::seconds(86399)};
    static Date clampedDate(Date date) { return std::clamp(date, earliestDate, latestDate); }
    using Array = std::vector<PropertyList>;

    // Ordered string-keyed map with lookup by key.
    class Dictionary {
    public:
        struct Entry;

        Dictionary() = default;
        Dictionary(std::initializer_list<Entry> entries);

        // Defined after Entry: clang instantiates std::vector's constexpr members eagerly and needs it complete.
        std::size_t size() const;
        bool empty() const;
        bool contains(std::string_view key) const { return find(key) != nullptr; }

        // Lookup; nullptr / nullopt when absent.
        const PropertyList* find(std::string_view key) const;
        PropertyList* find(std::string_view key);
        std::optional<PropertyList> get(std::string_view key) const;

        // Replaces the value in place when the key exists, else appends.
        void set(std::string key, PropertyList value);
        // Returns whether a value was removed.
        bool erase(std::string_view key);
        void clear();

        // Keys and entries in order.
        std::vector<std::string> keys() const;
        const std::vector<Entry>& entries() const { return entries_; }
        std::vector<Entry>::const_iterator begin() const;
        std::vector<Entry>::const_iterator end() const;

        // Same keys with equal values, in any order.
        bool operator==(const Dictionary& other) const;

        // Keyed typed reads (see the class comment for the number rules):
        // decode: absent key or wrong type throws (keyNotFound / typeMismatch / dataCorrupted).
        // decodeIfPresent (strict): absent -> nullopt; present with the wrong type throws.
        // tryDecode (tolerant): absent or wrong type -> nullopt.
        template <class T> T decode(std::string_view key) const;
        template <class T> std::optional<T> decodeIfPresent(std::string_view key) const;
        template <class T> std::optional<T> tryDecode(std::string_view key) const;

        // An integer-keyed map stored as a dictionary whose keys are decimal integer
        // texts ("0", "1", "-3", "+4"; no spaces, no hex). A key that is not such
        // a text throws typeMismatch; values are decoded with decodeValue (which may throw).
        template <class V>
        std::map<std::int64_t, V> decodeIntegerKeyed(const std::function<V(const PropertyList&)>& decodeValue) const;
        template <class V> std::map<std::int64_t, V> decodeIntegerKeyed() const;
        // Builds such a dictionary in ascending key order.
        template <class V, class F>
        static Dictionary fromIntegerKeyed(const std::map<std::int64_t, V>& map, F&& encodeValue);

        // The integer a dictionary key names, or nullopt: optional sign, decimal digits, int64 range.
        static std::optional<std::int64_t> integerKey(std::string_view key);

    private:
        void reindex();

        std::vector<Entry> entries_;
        std::unordered_map<std::string, std::size_t> index_;
    };

    // An empty dictionary.
    PropertyList();
    PropertyList(bool value);
    template <std::integral I>
    requires(!std::same_as<I, bool>) PropertyList(I value);
    PropertyList(double value);
    PropertyList(float value);
    PropertyList(std::string value);
    PropertyList(std::string_view value);
    PropertyList(const char* value);
    PropertyList(Data value);
    PropertyList(Date value);
    PropertyList(Array value);
    PropertyList(Dictionary value);

    Type type() const;
    bool isBool() const { return type() == Type::boolean; }
    bool isInteger() const { return type() == Type::integer; }
    bool isReal() const { return type() == Type::real; }
    bool isNumber() const { return isInteger() || isReal(); }
    bool isString() const { return type() == Type::string; }
    bool isData() const { return type() == Type::data; }
    bool isDate() const { return type() == Type::date; }
    bool isArray() const { return type() == Type::array; }
    bool isDictionary() const { return type() == Type::dictionary; }

    // Exact-kind access; a value of another kind throws PropertyListError (typeMismatch).
    bool asBool() const;
    std::int64_t asInteger() const;
    double asReal() const;
    const std::string& asString() const;
    const Data& asData() const;
    Date asDate() const;
    // ISO 8601 in UTC ("2024-01-31T12:00:00Z"), the form plist files store dates in.
    static std::string dateText(Date date);
    const Array& asArray() const;
    Array& asArray();
    const Dictionary& asDictionary() const;
    Dictionary& asDictionary();

    // Dictionary lookup; nullptr / nullopt when this is no dictionary or the key is absent.
    const PropertyList* find(std::string_view key) const;
    std::optional<PropertyList> get(std::string_view key) const;

    // Converting reads with the number rules above.
    template <class T> T decode() const;
    template <class T> std::optional<T> tryDecode() const;

    // Deep equality; an integer never equals a real, a bool never equals a number.
    bool operator==(const PropertyList& other) const;

    // Readable one-line form for diagnostics.
    std::string description() const;

    static const char* typeName(Type type);

private:
    template <class T> struct IsVector : std::false_type { };
    template <class E> struct IsVector<std::vector<E>> : std::true_type {
        using Element = E;
    };

    bool decodeBool() const;
    std::int64_t decodeInteger() const;
    std::uint8_t decodeUInt8() const;
    float decodeFloat() const;
    double decodeDouble() const;

    std::variant<bool, std::int64_t, double, std::string, Data, Date, Array, Dictionary> value_;
};

struct PropertyList::Dictionary::Entry {
    std::string key;
    PropertyList value;
};

inline std::size_t PropertyList::Dictionary::size() const
{
    return entries_.size();
}
inline bool PropertyList::Dictionary::empty() const
{
    return entries_.empty();
}
inline std::vector<PropertyList::Dictionary::Entry>::const_iterator PropertyList::Dictionary::begin() const
{
    return entries_.begin();
}
inline std::vector<PropertyList::Dictionary::Entry>::const_iterator PropertyList::Dictionary::end() const
{
    return entries_.end();
}

template <std::integral I>
requires(!std::same_as<I, bool>) PropertyList::PropertyList(I value) : value_(static_cast<std::int64_t>(value))
{ }

template <class T> T PropertyList::Dictionary::decode(std::string_view key) const
{
    const PropertyList* value = find(key);
    if (value == nullptr)
        throw PropertyListError::keyNotFound(key);
    try {
        return value->decode<T>();
    } catch (PropertyListError& error) {
        throw error.atKey(key);
    }
}

template <class T> std::optional<T> PropertyList::Dictionary::decodeIfPresent(std::string_view key) const
{
    if (find(key) == nullptr)
        return std::nullopt;
    return decode<T>(key);
}

template <class T> std::optional<T> PropertyList::Dictionary::tryDecode(std::string_view key) const
{
    const PropertyList* value = find(key);
    if (value == nullptr)
        return std::nullopt;
    return value->tryDecode<T>();
}

template <class V>
std::map<std::int64_t, V>
PropertyList::Dictionary::decodeIntegerKeyed(const std::function<V(const PropertyList&)>& decodeValue) const
{
    std::map<std::int64_t, V> result;
    for (const Entry& entry : entries_) {
        std::optional<std::int64_t> number = integerKey(entry.key);
        if (!number)
            throw PropertyListError::nonIntegerKey(entry.key);
        try {
            result.insert_or_assign(*number, decodeValue(entry.value));
        } catch (PropertyListError& error) {
            throw error.atKey(entry.key);
        }
    }
    return result;
}

template <class V> std::map<std::int64_t, V> PropertyList::Dictionary::decodeIntegerKeyed() const
{
    return decodeIntegerKeyed<V>([](const PropertyList& value) { return value.decode<V>(); });
}

template <class V, class F>
PropertyList::Dictionary PropertyList::Dictionary::fromIntegerKeyed(const std::map<std::int64_t, V>& map,
                                                                    F&& encodeValue)
{
    Dictionary result;
    for (const auto& [number, value] : map)
        result.set(std::to_string(number), PropertyList(encodeValue(value)));
    return result;
}

template <class T> std::optional<T> PropertyList::tryDecode() const
{
    try {
        return decode<T>();
    } catch (const PropertyListError&) {
        return std::nullopt;
    }
}

template <class T> T PropertyList::decode() const
{
    if constexpr (std::is_same_v<T, bool>) {
        return decodeBool();
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        return decodeInteger();
    } else if constexpr (std::is_same_v<T, std::uint8_t>) {
        return decodeUInt8();
    } else if constexpr (std::is_same_v<T, float>) {
        return decodeFloat();
    } else if constexpr (std::is_same_v<T, double>) {
        return decodeDouble();
    } else if constexpr (std::is_same_v<T, std::string>) {
        return asString();
    } else if constexpr (std::is_same_v<T, Data>) {
        return asData();
    } else if constexpr (std::is_same_v<T, Date>) {
        return asDate();
    } else if constexpr (std::is_same_v<T, Array>) {
        return asArray();
    } else if constexpr (std::is_same_v<T, Dictionary>) {
        return asDictionary();
    } else if constexpr (std::is_same_v<T, PropertyList>) {
        return *this;
    } else if constexpr (IsVector<T>::value) {
        const Array& array = asArray();
        T result;
        result.reserve(array.size());
        for (std::size_t i = 0; i < array.size(); ++i) {
            try {
                result.push_back(array[i].decode<typename IsVector<T>::Element>());
            } catch (PropertyListError& error) {
                throw error.atKey("Index " + std::to_string(i));
            }
        }
        return result;
    } else {
        static_assert(!sizeof(T), "no property-list decoding for this type");
    }
}

} // namespace tactivo::platform
