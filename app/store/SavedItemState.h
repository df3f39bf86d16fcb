#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "app/store/FilesystemRepresentation.h"
#include "app/store/SharedFileList.h"

namespace tactivo {

// The stored library as last listed, the store in use and where the current
// metronome was loaded from or saved to.
struct SavedItemState {
    bool usingCloud = false;
    std::optional<std::filesystem::path> currentMetronomeLocation;
    SharedFileList metronomes;
    SharedFileList presets;
    SharedFileList playlists;
    SharedFileList samples;

    friend bool operator==(const SavedItemState&, const SavedItemState&) = default;
};

} // namespace tactivo
