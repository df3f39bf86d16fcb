#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

namespace tactivo {

// Keys of the settings stores and of metronome packages.
class MetronomePlistKeys {
public:
    enum Value : unsigned char {
        metronomes,
        fileType,
        currentMetronome,
        savedMetronomes,
        presetSubdivisions,
        metronomeName,
        presetName,
        presetImage,
        playlists,
        playlist_name,
        songs,
    };

    constexpr MetronomePlistKeys(Value value) : value_(value) { }
    // Absent for any text that is no key.
    static std::optional<MetronomePlistKeys> fromRawValue(std::string_view rawValue);

    constexpr Value value() const { return value_; }
    constexpr operator Value() const { return value_; }
    std::string_view rawValue() const;

private:
    Value value_;
};

} // namespace tactivo

template <> struct std::hash<tactivo::MetronomePlistKeys> {
    std::size_t operator()(tactivo::MetronomePlistKeys key) const noexcept
    {
        return std::hash<std::string_view>{}(key.rawValue());
    }
};
