#include "core/storage/MetronomePlistKeys.h"

namespace tactivo {

// In the order of MetronomePlistKeysCases::Value; a text missing or left over
// fails to compile.
const std::array<std::string_view, MetronomePlistKeys::count> MetronomePlistKeysCases::rawValues =
    std::to_array<std::string_view>({
        "metronomes",
        "file_type",
        "current_metronome",
        "saved_metronomes",
        "preset_subdivisions",
        "metronome_name",
        "preset_name",
        "preset_image_name",
        "playlists",
        "playlist_name",
        "songs",
    });

} // namespace tactivo
