#pragma once

#include "app/effects/FileSystemDocumentTracker.h"

#include <memory>
#include <optional>

namespace tactivo {

// Holds back the choice of store, and so the first listing and the watches on
// the store's folders, until release(): the program's first screen is drawn
// before a large store is walked, and the saved lists fill in when the
// listing arrives. Everything else goes straight to the tracker. Main thread.
class HeldDocumentTracker final : public FileSystemDocumentTracker {
public:
    explicit HeldDocumentTracker(std::shared_ptr<FileSystemDocumentTracker> tracker);

    platform::Published<SharedFileList>& files() override { return tracker_->files(); }
    // While held, only the last choice is kept; release() passes it on.
    void setUseCloud(bool useCloud) override;
    void migrateDocuments(std::function<void(const DocumentTrackerMigration::Outcome&)> finished) override;
    // While held nothing is listed yet, and the choice lists the store anyway.
    void refresh() override;

    // Passes on the choice held, if any, and every later call. Later calls do nothing.
    void release();
    bool isHeld() const { return held_; }

private:
    std::shared_ptr<FileSystemDocumentTracker> tracker_;
    bool held_ = true;
    std::optional<bool> heldChoice_;
};

} // namespace tactivo
