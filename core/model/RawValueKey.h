#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace tactivo {

// A closed set of keys, each stored under a fixed text that files and other
// programs share. Cases holds an unscoped `enum Value` numbered from 0 and
// `rawValues`, the stored texts in the same order. A key type derives from
// RawValueKey<Key, Cases> and inherits its constructor, so callers write
// Key::someCase, pass a case where a key is expected and switch over a key.
template <typename Key, typename Cases> class RawValueKey : public Cases {
public:
    using Value = typename Cases::Value;
    static constexpr std::size_t count = std::tuple_size_v<std::remove_cv_t<decltype(Cases::rawValues)>>;

    constexpr RawValueKey(Value value) : value_(value) { }

    // Absent for any text that is no key: the comparison is exact, case and
    // blanks included.
    static std::optional<Key> fromRawValue(std::string_view rawValue)
    {
        for (std::size_t index = 0; index < count; ++index) {
            if (Cases::rawValues[index] == rawValue)
                return Key(static_cast<Value>(index));
        }
        return std::nullopt;
    }

    // Every key in declaration order.
    static const std::array<Key, count>& allCases()
    {
        static const std::array<Key, count> cases = []<std::size_t... index>(std::index_sequence<index...>)
        {
            return std::array<Key, count>{Key(static_cast<Value>(index))...};
        }
        (std::make_index_sequence<count>{});
        return cases;
    }

    constexpr Value value() const { return value_; }
    constexpr operator Value() const { return value_; }
    std::string_view rawValue() const { return Cases::rawValues[value_]; }

private:
    Value value_;
};

// A key hashes as its stored text.
template <typename Key> struct RawValueKeyHash {
    std::size_t operator()(Key key) const noexcept { return std::hash<std::string_view>{}(key.rawValue()); }
};

} // namespace tactivo
