#include "app/effects/ImportNameReservation.h"

#include "core/storage/MetronomeFileSystemInterface.h"
#include "core/storage/StorageFiles.h"

namespace tactivo {

FileSystemItem ImportNameReservation::reserve(FileSystemItem item)
{
    for (;;) {
        MetronomeItem* held = item.item();
        if (!held)
            return item;
        std::optional<std::filesystem::path> url = item.url();
        if (!url)
            return item;
        const std::filesystem::path location = url->lexically_normal();
        if (!reserved_.contains(location) && !StorageFiles::entryExists(location)) {
            reserved_.insert(location);
            return item;
        }
        held->setName(MetronomeFileSystemInterface::duplicateName(held->name()));
    }
}

} // namespace tactivo
