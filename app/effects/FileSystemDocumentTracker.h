#pragma once

#include <vector>

#include "app/store/FilesystemRepresentation.h"
#include "platform/foundation/Published.h"

namespace tactivo {

// What the file-system middleware needs of the document tracker: the listing
// of the store in use, published on the main thread after every change, the
// switch between the stores and the move of every file to the other store.
class FileSystemDocumentTracker {
public:
    virtual ~FileSystemDocumentTracker() = default;

    virtual platform::Published<std::vector<FilesystemRepresentation>>& files() = 0;
    // Asking for the cloud store without one prints "Can't access iCloud" and
    // stays local; then the store in use is listed.
    virtual void setUseCloud(bool useCloud) = 0;
    // Moves every file of the store in use to the other one in the background.
    virtual void migrateDocuments() = 0;
    // Lists the store in use again (after a removal or a move).
    virtual void refresh() = 0;
};

} // namespace tactivo
