#pragma once

#include <filesystem>
#include <set>

#include "core/storage/FileSystemItem.h"

namespace tactivo {

// Names chosen for the items of one import. Item files are written later on
// the writer's queue, so the disk alone cannot tell that "Groove" was taken a
// moment ago by the same import: each chosen location is held here too.
class ImportNameReservation {
public:
    // The entry under the first name "Name", "Name (2)", "Name (3)", ... that
    // is neither on disk nor reserved, now reserved.
    FileSystemItem reserve(FileSystemItem item);

private:
    std::set<std::filesystem::path> reserved_;
};

} // namespace tactivo
