#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace tactivo {

// The three kinds of record that are saved as item files of their own.
class MetronomeItemType {
public:
    enum Value : unsigned char { metronome, subdivision, playlist };

    constexpr MetronomeItemType(Value value) : value_(value) { }

    constexpr Value value() const { return value_; }
    constexpr operator Value() const { return value_; }

    // ".metronome", ".preset" or ".playlist".
    std::string_view fileExtension() const;

    // The name with the ten characters that file systems and sharing targets
    // choke on removed, followed by the kind's extension. Nothing else changes.
    std::string filenameForName(std::string_view name) const;

private:
    Value value_;
};

} // namespace tactivo

template <> struct std::hash<tactivo::MetronomeItemType> {
    std::size_t operator()(tactivo::MetronomeItemType type) const noexcept
    {
        return std::hash<int>{}(static_cast<int>(type.value()));
    }
};
