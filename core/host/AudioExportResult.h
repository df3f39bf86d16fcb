#pragma once

#include <string>

namespace tactivo {

// What became of an audio export: written, or why not.
struct AudioExportResult {
    bool written = false;
    std::string error; // empty when written
};

} // namespace tactivo
