#pragma once

#include <any>
#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

// An enum with a payload, the way actions, controls and routes are written:
// a kind, one payload per kind (plain kinds hold std::monostate), a case name
// per kind and a description "name(label: value, ...)".
//
// A type states its cases in a struct `Cases`:
//   enum class Kind;                  the cases
//   struct ... { static constexpr std::string_view labels[] = {...}; };
//                                     one payload struct per shape; labels
//                                     name its fields in declaration order
//   using Payload = std::variant<...>;
//   static const std::array<std::string_view, N> names;       in Kind order
//   static constexpr std::size_t payloadIndex(Kind);          optional
// and derives from TaggedUnion<Self, Cases>. Without payloadIndex, the kinds
// with a payload come first, in the order of Payload's alternatives after an
// optional leading std::monostate, and every later kind is plain.
namespace tactivo {

namespace tagged {

template <typename Variant, typename Case> struct AlternativeIndex;
template <typename Case, typename... Alternatives> struct AlternativeIndex<std::variant<Alternatives...>, Case> {
    static constexpr std::size_t find()
    {
        constexpr std::array<bool, sizeof...(Alternatives)> matches = {std::is_same_v<Case, Alternatives>...};
        for (std::size_t index = 0; index < matches.size(); ++index)
            if (matches[index])
                return index;
        return matches.size();
    }
    static constexpr std::size_t value = find();
    static_assert(value < sizeof...(Alternatives), "not a payload of this union");
};

// The position of Case among the alternatives of Variant.
template <typename Variant, typename Case>
inline constexpr std::size_t indexOf = AlternativeIndex<Variant, Case>::value;

template <typename Value> struct IsFunction : std::false_type { };
template <typename Signature> struct IsFunction<std::function<Signature>> : std::true_type { };
template <typename Value> struct IsOptional : std::false_type { };
template <typename Value> struct IsOptional<std::optional<Value>> : std::true_type { };
template <typename Value> struct IsVector : std::false_type { };
template <typename Value> struct IsVector<std::vector<Value>> : std::true_type { };

// The text of one field. Callbacks and opaque values print as the system
// prints them; optionals and arrays are taken apart here so that their
// elements reach the owner's describer, which prints everything else.
template <typename Describer, typename Value> std::string describeField(const Describer& describer, const Value& value)
{
    if constexpr (IsFunction<Value>::value) {
        return "(Function)";
    } else if constexpr (std::is_same_v<Value, std::any>) {
        return value.has_value() ? "(Any)" : "nil";
    } else if constexpr (IsOptional<Value>::value) {
        return value ? describeField(describer, *value) : std::string("nil");
    } else if constexpr (IsVector<Value>::value) {
        std::string text = "[";
        for (std::size_t index = 0; index < value.size(); ++index) {
            if (index > 0)
                text += ", ";
            text += describeField(describer, value[index]);
        }
        return text + "]";
    } else {
        return describer(value);
    }
}

// Calls each(label, field) for the payload's fields in declaration order. A
// labels list that does not match the fields one to one does not compile.
template <typename Case, typename Each> void forEachField(const Case& value, Each&& each)
{
    constexpr std::size_t count = std::size(Case::labels);
    const auto call = [&each](const auto&... fields) {
        std::size_t index = 0;
        (each(Case::labels[index++], fields), ...);
    };
    static_assert(count >= 1 && count <= 6, "payloads have one to six fields");
    if constexpr (count == 1) {
        const auto& [a] = value;
        call(a);
    } else if constexpr (count == 2) {
        const auto& [a, b] = value;
        call(a, b);
    } else if constexpr (count == 3) {
        const auto& [a, b, c] = value;
        call(a, b, c);
    } else if constexpr (count == 4) {
        const auto& [a, b, c, d] = value;
        call(a, b, c, d);
    } else if constexpr (count == 5) {
        const auto& [a, b, c, d, e] = value;
        call(a, b, c, d, e);
    } else {
        const auto& [a, b, c, d, e, f] = value;
        call(a, b, c, d, e, f);
    }
}

} // namespace tagged

template <typename Self, typename Cases> class TaggedUnion : public Cases {
public:
    using Kind = typename Cases::Kind;
    using Payload = typename Cases::Payload;

    // The payload alternative a kind carries.
    static constexpr std::size_t payloadIndex(Kind kind)
    {
        if constexpr (requires { Cases::payloadIndex(Kind{}); }) {
            return Cases::payloadIndex(kind);
        } else {
            constexpr bool plainFirst = std::is_same_v<std::variant_alternative_t<0, Payload>, std::monostate>;
            constexpr std::size_t withPayload = std::variant_size_v<Payload> - (plainFirst ? 1 : 0);
            const auto position = static_cast<std::size_t>(kind);
            return position < withPayload ? position + (plainFirst ? 1 : 0) : 0;
        }
    }

    Kind kind() const { return kind_; }
    const Payload& payload() const { return payload_; }
    // The payload when it is of that shape, else null.
    template <typename Case> const Case* as() const { return std::get_if<Case>(&payload_); }

    static std::string_view name(Kind kind) { return Cases::names[static_cast<std::size_t>(kind)]; }

protected:
    // A value of that kind; the arguments make its payload, field by field.
    template <Kind kind, typename... Fields> static Self make(Fields&&... fields)
    {
        constexpr std::size_t index = payloadIndex(kind);
        static_assert(index < std::variant_size_v<Payload>, "a kind without a payload alternative");
        using Case = std::variant_alternative_t<index, Payload>;
        return Self(kind, Payload(std::in_place_index<index>, Case{std::forward<Fields>(fields)...}));
    }

    TaggedUnion(Kind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) { }

    // "name" for a plain kind, else "name(label: value, ...)"; describer(value)
    // prints every field value but callbacks, opaque values, optionals and
    // arrays (see tagged::describeField).
    template <typename Describer> std::string describeWith(const Describer& describer) const
    {
        std::string text(name(kind_));
        std::visit(
            [&](const auto& value) {
                if constexpr (!std::is_same_v<std::decay_t<decltype(value)>, std::monostate>) {
                    text += '(';
                    bool first = true;
                    tagged::forEachField(value, [&](std::string_view label, const auto& field) {
                        if (!first)
                            text += ", ";
                        first = false;
                        text += label;
                        text += ": ";
                        text += tagged::describeField(describer, field);
                    });
                    text += ')';
                }
            },
            payload_);
        return text;
    }

private:
    Kind kind_;
    Payload payload_;
};

} // namespace tactivo
