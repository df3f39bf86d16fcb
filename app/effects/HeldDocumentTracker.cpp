/*
 * Wraps a tracker so that, while held, the choice of store waits: setUseCloud keeps only the
 * latest choice, release() lifts the hold and applies that choice once, and files() and
 * migrateDocuments always go straight through.
 */
#include "app/effects/HeldDocumentTracker.h"

#include <utility>

namespace tactivo {

HeldDocumentTracker::HeldDocumentTracker(std::shared_ptr<FileSystemDocumentTracker> tracker)
    : tracker_(std::move(tracker))
{ }

void HeldDocumentTracker::setUseCloud(bool useCloud)
{
    // Nothing reaches the tracker while held, and a later choice overwrites an earlier one.
    if (held_) {
        heldChoice_ = useCloud;
        return;
    }
    tracker_->setUseCloud(useCloud);
}

void HeldDocumentTracker::migrateDocuments(std::function<void(const DocumentTrackerMigration::Outcome&)> finished)
{
    tracker_->migrateDocuments(std::move(finished));
}

void HeldDocumentTracker::refresh()
{
    if (!held_)
        tracker_->refresh();
}

void HeldDocumentTracker::release()
{
    if (!held_)
        return;
    held_ = false;
    if (heldChoice_)
        tracker_->setUseCloud(*std::exchange(heldChoice_, std::nullopt));
}

} // namespace tactivo
