#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "app/effects/DocumentTrackerMigration.h"
#include "app/store/FilesystemRepresentation.h"
#include "app/store/SharedFileList.h"
#include "platform/foundation/Published.h"

namespace tactivo {

// What the file-system middleware needs of the document tracker: the listing
// of the store in use, published on the main thread after every change, the
// switch between the stores and the move of every file to the other store.
class FileSystemDocumentTracker {
public:
    virtual ~FileSystemDocumentTracker() = default;

    virtual platform::Published<SharedFileList>& files() = 0;
    // Asking for the cloud store without one prints "Can't access iCloud" and
    // stays local; then the store in use is listed.
    virtual void setUseCloud(bool useCloud) = 0;
    // Moves every file of the store in use to the other one in the background;
    // `finished` then runs on the main queue with what the move left: the
    // number of files that could not be moved and stay where they were
    // (hidden once the other store is in use), and the files that took a new name.
    virtual void migrateDocuments(std::function<void(const DocumentTrackerMigration::Outcome&)> finished) = 0;
    // Lists the store in use again (after a removal or a move).
    virtual void refresh() = 0;
};

} // namespace tactivo
