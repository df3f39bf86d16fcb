#include "core/storage/MetronomePlistKeys.h"

namespace tactivo {

std::string_view MetronomePlistKeys::rawValue() const
{
    switch (value_) {
    case metronomes:
        return "metronomes";
    case fileType:
        return "file_type";
    case currentMetronome:
        return "current_metronome";
    case savedMetronomes:
        return "saved_metronomes";
    case presetSubdivisions:
        return "preset_subdivisions";
    case metronomeName:
        return "metronome_name";
    case presetName:
        return "preset_name";
    case presetImage:
        return "preset_image_name";
    case playlists:
        return "playlists";
    case playlist_name:
        return "playlist_name";
    case songs:
        return "songs";
    }
    return {};
}

std::optional<MetronomePlistKeys> MetronomePlistKeys::fromRawValue(std::string_view rawValue)
{
    for (int index = metronomes; index <= songs; ++index) {
        MetronomePlistKeys key(static_cast<Value>(index));
        if (key.rawValue() == rawValue)
            return key;
    }
    return std::nullopt;
}

} // namespace tactivo
