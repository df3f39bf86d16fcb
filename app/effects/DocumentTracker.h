#pragma once

#include "app/effects/CloudMetadataQuery.h"
#include "app/effects/DocumentTrackerMigration.h"
#include "app/effects/FileSystemDocumentTracker.h"
#include "app/store/FilesystemRepresentation.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Published.h"
#include "platform/foundation/Subscription.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tactivo {

class DirectoryMonitorPublisher;

// Keeps the list of stored files and folders of the store in use, the local
// store or the cloud store, and publishes it on the main thread as one shared
// list. The cloud store is listed by a metadata query, the local one by
// enumeration on the listing queue, again on every "fileWritten" and on every
// change its directory monitors see; changes that come while a listing waits
// to start are covered by it, and the main thread is handed only the newest
// listing not yet taken. Nothing is listed or published before the first
// setUseCloud(). Listings are numbered when they start, and one older than the
// last taken is dropped. Main thread only; create with create().
class DocumentTracker : public FileSystemDocumentTracker, public std::enable_shared_from_this<DocumentTracker> {
    struct Private { };

public:
    using Enumerate = std::function<std::vector<FilesystemRepresentation>(const std::filesystem::path& root)>;
    struct Options {
        // The cloud store's query; the synced-folder query when absent.
        std::shared_ptr<CloudMetadataQuery> query;
        // How the local store is listed; enumerateLocalFiles when absent.
        Enumerate enumerate;
    };

    static std::shared_ptr<DocumentTracker> create(Options options = {});
    DocumentTracker(Private, Options options);
    ~DocumentTracker() override;

    platform::Published<SharedFileList>& files() override { return files_; }
    // Whether the cloud store is the one listed and published; starts true.
    platform::Published<bool>& documentsInICloud() { return documentsInICloud_; }

    // Chooses the store (the cloud store only when there is one: the cloud
    // folder is looked up again each time) and lists it.
    void setUseCloud(bool useCloud) override;
    void refresh() override;

    // Starts moving every file of the store in use to the other store on the
    // migration queue and returns. The direction is the mode's at the call, so
    // a migration is started before the store is switched; the cloud folder is
    // looked up again first. `finished` runs on the main queue at the end.
    void migrateDocuments(std::function<void(const DocumentTrackerMigration::Outcome&)> finished = {}) override;
    // The same moves with the roots in use now, on the calling thread.
    void moveFiles(const std::vector<FilesystemRepresentation>& files, bool toCloud) const;
    void moveToCloud(const FilesystemRepresentation& file) const;
    void moveToLocal(const FilesystemRepresentation& file) const;
    static void prepareDestination(const std::filesystem::path& destination)
    {
        DocumentTrackerMigration::prepareDestination(destination);
    }
    static std::vector<FilesystemRepresentation> items(const std::vector<FilesystemRepresentation>& files,
                                                       std::string_view topFolder)
    {
        return DocumentTrackerMigration::items(files, topFolder);
    }
    // Waits until the migrations started so far have finished. For tests and tools.
    static void waitForMigrations();
    // The same, giving up at `deadline`: false when one had not finished by then.
    static bool waitForMigrations(std::chrono::steady_clock::time_point deadline);

    // Lists the store in use again.
    void listDocuments();
    void startCloudQuery();
    void processQueryResults();
    // Enumerates the local store on the calling thread and hands the list to the main queue.
    void listLocalFiles();
    // Lists the local store on the listing queue.
    void requestLocalListing();
    // Waits until the listings asked for so far have been handed to the main queue (tests, benchmarks).
    static void waitForListings();
    void setLocalFiles(SharedFileList files);
    void publishLocalFiles();

    // The cloud "Documents" folder, as a canonical path; absent without one.
    static std::optional<std::filesystem::path> iCloudDocumentsURL();
    // One query item as a record; absent when an attribute is missing. Asks
    // for the download of an item not on this device.
    std::optional<FilesystemRepresentation> representation(const CloudMetadataItem& item, const StoredPath& baseURL);
    // The components of `url` from the position after the base's last one,
    // leaving out every component equal to the url's last one.
    static std::vector<std::string> subdirectoryComponents(const std::filesystem::path& url,
                                                           const std::filesystem::path& baseURL);
    // The local store's entries, each folder swept of what killed saves left before it is read.
    static std::vector<FilesystemRepresentation> enumerateLocalFiles(const std::filesystem::path& root);

    const SharedFileList& localFiles() const { return localFiles_; }
    const SharedFileList& cloudFiles() const { return cloudFiles_; }
    const std::optional<std::filesystem::path>& iCloudDriveURL() const { return iCloudDriveURL_; }
    const std::shared_ptr<DirectoryMonitorPublisher>& monitor() const { return monitor_; }
    const std::shared_ptr<CloudMetadataQuery>& query() const { return query_; }

private:
    // Shared with listings on other threads, which never touch the tracker.
    struct LocalListing {
        Enumerate enumerate;
        std::atomic<std::uint64_t> started{0};
        // A listing is queued and has not started: it will see every change made until it does.
        std::atomic<bool> queued{false};
        std::mutex mutex;
        // The newest listing the main thread has not taken yet; at most one waits.
        std::uint64_t waitingNumber = 0;
        std::optional<SharedFileList> waiting;
    };
    static void listLocalFiles(const std::weak_ptr<DocumentTracker>& tracker,
                               const std::shared_ptr<LocalListing>& listing);
    static void requestLocalListing(std::weak_ptr<DocumentTracker> tracker,
                                    const std::shared_ptr<LocalListing>& listing);
    void takeLocalListing(std::uint64_t number, SharedFileList files);
    void publish(const SharedFileList& files);
    DocumentTrackerMigration migration() const;

    platform::Published<bool> documentsInICloud_{true};
    platform::Published<SharedFileList> files_;
    platform::ObserverToken fileWritten_;
    SharedFileList localFiles_;
    SharedFileList cloudFiles_;
    std::optional<std::filesystem::path> iCloudDriveURL_;
    std::shared_ptr<CloudMetadataQuery> query_;
    // One subscription of each kind, replaced with what it follows.
    platform::Subscription queryFinishedGathering_;
    platform::Subscription queryUpdated_;
    platform::Subscription monitorChanges_;
    std::shared_ptr<DirectoryMonitorPublisher> monitor_;
    std::shared_ptr<LocalListing> listing_;
    std::uint64_t newestLocalListing_ = 0;
    std::size_t publishedCount_ = 0;
    bool storeChosen_ = false;
};

} // namespace tactivo
