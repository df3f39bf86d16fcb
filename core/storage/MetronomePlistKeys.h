/*
 * Names the keys used in the settings stores and package files as enum cases, whose order indexes
 * the rawValues text table. The array is sized songs + 1, so songs must stay the last case. The
 * std::hash specialisation lets the keys serve in hashed containers.
 */
#pragma once

#include "core/model/RawValueKey.h"

#include <array>
#include <string_view>

namespace tactivo {

struct MetronomePlistKeysCases {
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
    static const std::array<std::string_view, songs + 1> rawValues;
};

// Keys of the settings stores and of metronome packages.
class MetronomePlistKeys : public RawValueKey<MetronomePlistKeys, MetronomePlistKeysCases> {
public:
    using RawValueKey::RawValueKey;
};

} // namespace tactivo

template <> struct std::hash<tactivo::MetronomePlistKeys> : tactivo::RawValueKeyHash<tactivo::MetronomePlistKeys> { };
