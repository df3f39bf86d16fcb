/*
 * Wraps the single value stored under "file_type" in packages. fromRawValue accepts exactly
 * "metronome_package" and gives nothing for any other text. rawValue returns that same text, which
 * holds because metronomePackage is the only case.
 */
#pragma once

#include <optional>
#include <string_view>

namespace tactivo {

// Values stored under the settings and package keys.
class MetronomePlistValues {
public:
    enum Value : unsigned char { metronomePackage };

    constexpr MetronomePlistValues(Value value) : value_(value) { }
    static std::optional<MetronomePlistValues> fromRawValue(std::string_view rawValue)
    {
        if (rawValue == "metronome_package")
            return MetronomePlistValues(metronomePackage);
        return std::nullopt;
    }

    constexpr Value value() const { return value_; }
    constexpr operator Value() const { return value_; }
    std::string_view rawValue() const { return "metronome_package"; }

private:
    Value value_;
};

} // namespace tactivo
