#pragma once

#include <atomic>
#include <filesystem>
#include <optional>
#include <vector>

#include "app/effects/FileSystemDocumentTracker.h"
#include "platform/foundation/NotificationCenter.h"

namespace tactivo {

// The document tracker over the store folders: lists "metronomes", "sounds",
// "playlists" and "presets" of the store in use (every level; hidden names
// and links passed over), again on every "fileWritten" and after each change
// made through it. Main thread only, apart from the migration's own work.
class FileSystemFolderTracker : public FileSystemDocumentTracker {
public:
    FileSystemFolderTracker();
    ~FileSystemFolderTracker() override;

    platform::Published<std::vector<FilesystemRepresentation>>& files() override { return files_; }
    void setUseCloud(bool useCloud) override;
    void migrateDocuments() override;
    void refresh() override;

    bool usesCloud() const { return documentsInCloud_; }

    // The listing of one store root.
    static std::vector<FilesystemRepresentation> list(const std::filesystem::path& root);

private:
    std::optional<std::filesystem::path> iCloudDriveURL_;
    bool documentsInCloud_ = false;
    platform::Published<std::vector<FilesystemRepresentation>> files_;
    platform::ObserverToken fileWritten_;
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

} // namespace tactivo
