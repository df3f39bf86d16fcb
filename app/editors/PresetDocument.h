#pragma once

#include "core/model/Subdivision.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tactivo {

// One ".preset" file: a single subdivision as an XML property list. Preset
// files come from outside (a synced folder, another program), so opening
// reads only a regular file of at most `maximumFileSize` bytes and never
// blocks on a FIFO or a device.
class PresetDocument {
public:
    explicit PresetDocument(std::filesystem::path fileURL);

    const std::filesystem::path& fileURL() const { return fileURL_; }

    // None until an open found one.
    std::optional<Subdivision> preset;

    static constexpr std::size_t maximumFileSize = 1024 * 1024;

    // Reads the file on the calling thread. A folder opens without contents
    // (true, no preset); a missing, special or oversized file, or contents
    // that are not a preset, fail (false) and leave `preset` as it was.
    bool open();

    // The bytes to save: the preset as an XML property list, or nothing
    // without one. Throws what the encoding throws.
    std::string contents() const;
    // Takes read bytes; false, `preset` unchanged, unless their root is a
    // dictionary the subdivision reader accepts.
    bool load(std::string_view bytes);

    // Writes contents() atomically (a temporary file beside it, then a rename).
    bool save() const;

private:
    std::filesystem::path fileURL_;
};

} // namespace tactivo
