/*
 * Keeps the files of the chosen store and publishes them as one shared list. For the local store,
 * listDocuments replaces the directory monitor publisher and subscribes to it. Each change, each
 * fileWritten notification and each refresh calls requestLocalListing, which keeps at most one
 * enumeration pending on the serial listing queue. listLocalFiles numbers each enumeration, parks
 * its result in the shared LocalListing, and posts to the main queue only when nothing was
 * waiting; takeLocalListing then drops results older than the newest taken. For the cloud store,
 * startCloudQuery follows the metadata query, and processQueryResults turns its items into
 * records.
 */
#include "app/effects/DocumentTracker.h"

#include "app/effects/CloudMetadataQueryFolder.h"
#include "app/effects/DirectoryMonitorPublisher.h"
#include "app/effects/DocumentTrackerFolderWalk.h"
#include "core/storage/MetronomeFileSystemInterface.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/DispatchQueue.h"

#include <system_error>

#include <malloc.h>
#include <utility>

namespace tactivo {

namespace fs = std::filesystem;

namespace {

// Positions are counted, so both paths must be spelled the same way.
std::optional<fs::path> canonical(const std::optional<fs::path>& path)
{
    if (!path)
        return std::nullopt;
    std::error_code error;
    fs::path result = fs::weakly_canonical(*path, error);
    // When weakly_canonical fails, the lexically normalised path is used, so a store that cannot
    // be resolved still gets a comparable spelling.
    if (error)
        return path->lexically_normal();
    return result;
}

std::optional<fs::path> localRoot()
{
    return canonical(localUserDocumentsDirectory());
}

platform::DispatchQueue& listingQueue();

// Freeing a listing of thousands of entries is itself a pause: the last
// holder lets go of it on the listing queue instead.
void releaseOffMainThread(SharedFileList list, std::size_t nowListed)
{
    // The list is moved into the task and emptied there, so its release happens on the listing
    // queue rather than on the caller's thread.
    listingQueue().async([list = std::move(list), nowListed]() mutable {
        // When the store has shrunk by thousands (a flood gone), the blocks
        // freed on a worker would stay with its arena: give them back.
        const bool shrunk = list.size() >= 1000 && list.size() > 2 * nowListed;
        list = SharedFileList();
        if (shrunk)
            ::malloc_trim(0);
    });
}

platform::DispatchQueue& listingQueue()
{
    // Serial: queued listings and releases run one at a time, in the order they were queued.
    static platform::DispatchQueue& queue = platform::DispatchQueue::makeLastingSerial("com.quorbel.tactivo.listing");
    return queue;
}

} // namespace

std::shared_ptr<DocumentTracker> DocumentTracker::create(Options options)
{
    auto tracker = std::make_shared<DocumentTracker>(Private{}, std::move(options));
    std::weak_ptr<DocumentTracker> weak = tracker;
    // The observer holds only a weak reference, so the notification centre does not keep the
    // tracker alive; the destructor removes it.
    tracker->fileWritten_ = platform::NotificationCenter::defaultCenter().addObserver(
        "fileWritten", platform::Delivery::mainQueue, [weak](const platform::Notification&) {
            if (auto self = weak.lock()) {
                platform::Console::printLine("QV: List docs from notification");
                self->refresh();
            }
        });
    return tracker;
}

DocumentTracker::DocumentTracker(Private, Options options)
    : iCloudDriveURL_(iCloudDocumentsURL()),
      query_(options.query ? std::move(options.query) : std::make_shared<CloudMetadataQueryFolder>()),
      listing_(std::make_shared<LocalListing>())
{
    // Options may replace the enumeration, for example in tests; otherwise the real folder walk is
    // used.
    listing_->enumerate = options.enumerate ? std::move(options.enumerate) : Enumerate(&enumerateLocalFiles);
}

DocumentTracker::~DocumentTracker()
{
    // Stops every source of new listings: the notification observer, the cloud query and the
    // directory watches.
    platform::NotificationCenter::defaultCenter().removeObserver(fileWritten_);
    query_->stop();
    if (monitor_)
        monitor_->stopAll();
}

std::optional<fs::path> DocumentTracker::iCloudDocumentsURL()
{
    platform::Console::printLine("Getting iCloud URL -------");
    return canonical(MetronomeFileSystemInterface::iCloudDriveURL());
}

void DocumentTracker::setUseCloud(bool useCloud)
{
    // A folder set up after start-up counts from the next choice on.
    iCloudDriveURL_ = iCloudDocumentsURL();
    // Stays false unless the cloud store was asked for and its folder was found.
    bool result = false;
    if (useCloud) {
        if (!iCloudDriveURL_)
            platform::Console::printLine("Can't access iCloud");
        else
            result = true;
    }
    // From here on, listDocuments and refresh act; before this they return at once.
    storeChosen_ = true;
    documentsInICloud_.set(result);
    listDocuments();
}

void DocumentTracker::listDocuments()
{
    if (!storeChosen_)
        return;
    if (documentsInICloud_.get()) {
        // Local changes stop being watched; a local listing already under way is kept but not
        // published, as publishLocalFiles checks the mode.
        if (monitor_)
            monitor_->stopAll();
        startCloudQuery();
        return;
    }
    query_->stop();
    std::optional<fs::path> root = localRoot();
    if (!root)
        return;
    platform::Console::printLine("First call on listDocuments()");
    if (monitor_)
        monitor_->stopAll();
    // Each call builds a fresh publisher for the current root, and the assignment below replaces
    // the previous subscription.
    monitor_ = DirectoryMonitorPublisher::create(*root);
    std::weak_ptr<DocumentTracker> weak = weak_from_this();
    // The reader only asks: listing there would hold back the events behind it.
    monitorChanges_ =
        monitor_->subject().subscribe([weak, listing = listing_](const std::shared_ptr<DirectoryMonitor>&) {
            platform::Console::printLine("QV: Filesystem change");
            // Captures the listing state and a weak reference rather than the tracker, so this
            // runs on the reader thread without touching the tracker.
            requestLocalListing(weak, listing);
        });
    // Listed once the new watches are in place, so nothing made before them is missed.
    requestLocalListing();
}

void DocumentTracker::refresh()
{
    // The local store's watches follow it by themselves: it needs only a listing.
    if (storeChosen_ && !documentsInICloud_.get() && monitor_) {
        requestLocalListing();
        return;
    }
    listDocuments();
}

void DocumentTracker::startCloudQuery()
{
    query_->stop();
    std::weak_ptr<DocumentTracker> weak = weak_from_this();
    auto process = [weak] {
        if (auto self = weak.lock())
            self->processQueryResults();
    };
    // Both events share one handler; assigning replaces the earlier subscriptions, so a restart
    // leaves no duplicate handlers.
    queryFinishedGathering_ = query_->subscribe(CloudMetadataQuery::Event::didFinishGathering, process);
    queryUpdated_ = query_->subscribe(CloudMetadataQuery::Event::didUpdate, process);
    if (iCloudDriveURL_)
        query_->start(*iCloudDriveURL_);
}

void DocumentTracker::processQueryResults()
{
    // Without a cloud folder there is no base to measure item paths from.
    if (!iCloudDriveURL_)
        return;
    std::vector<FilesystemRepresentation> files;
    const StoredPath baseURL(*iCloudDriveURL_);
    for (const CloudMetadataItem& item : query_->results()) {
        if (std::optional<FilesystemRepresentation> file = representation(item, baseURL))
            files.push_back(std::move(*file));
    }
    // Stored whatever the mode; published only while the cloud store is in use.
    cloudFiles_ = SharedFileList(std::move(files));
    if (documentsInICloud_.get())
        publish(cloudFiles_);
}

std::optional<FilesystemRepresentation> DocumentTracker::representation(const CloudMetadataItem& item,
                                                                        const StoredPath& baseURL)
{
    const auto* contentType = item.value<std::string>(CloudMetadataQuery::contentTypeKey);
    const auto* name = item.value<std::string>(CloudMetadataQuery::fsNameKey);
    const auto* url = item.value<fs::path>(CloudMetadataQuery::urlKey);
    const auto* status = item.value<std::string>(CloudMetadataQuery::downloadingStatusKey);
    const auto* isDownloading = item.value<double>(CloudMetadataQuery::isDownloadingKey);
    if (!contentType || !name || !url || !status || !isDownloading)
        return std::nullopt;
    // A not-downloaded status maps to notDownloaded, a downloaded status to downloadedCouldUpdate,
    // and any other status keeps downloaded. An isDownloading of 1.0 overrides all three.
    DownloadStatus downloaded = DownloadStatus::downloaded;
    if (*status == CloudMetadataQuery::downloadingStatusNotDownloaded)
        downloaded = DownloadStatus::notDownloaded;
    else if (*status == CloudMetadataQuery::downloadingStatusDownloaded)
        downloaded = DownloadStatus::downloadedCouldUpdate;
    if (*isDownloading == 1.0)
        downloaded = DownloadStatus::downloading;
    // Asked again for each such item on every pass over the query results.
    if (downloaded == DownloadStatus::notDownloaded)
        query_->startDownloadingUbiquitousItem(*url);
    FilesystemRepresentation file;
    file.filetype = *contentType == CloudMetadataQuery::folderContentType
                        ? FilesystemRepresentation::FileType::directory
                        : FilesystemRepresentation::FileType::file;
    file.filename = *name;
    file.url = *url;
    file.baseURL = baseURL;
    file.subdirectories = subdirectoryComponents(*url, baseURL.path());
    file.downloaded = downloaded;
    return file;
}

std::vector<std::string> DocumentTracker::subdirectoryComponents(const fs::path& url, const fs::path& baseURL)
{
    // For a base /a/b (three components: "/", "a", "b") and a url /a/b/c/d.txt, the first three
    // are skipped and "d.txt" matches the last, giving ["c"]. For /a/b/x/x the result is empty.
    const auto baseCount = static_cast<std::size_t>(std::distance(baseURL.begin(), baseURL.end()));
    const std::string last = url.filename().string();
    std::vector<std::string> components;
    std::size_t position = 0;
    for (const fs::path& component : url) {
        if (position++ < baseCount)
            continue;
        std::string text = component.string();
        if (text != last)
            components.push_back(std::move(text));
    }
    return components;
}

std::vector<FilesystemRepresentation> DocumentTracker::enumerateLocalFiles(const fs::path& root)
{
    std::vector<FilesystemRepresentation> files;
    // Every entry shares the one text of the root.
    const StoredPath baseURL(root);
    DocumentTrackerFolderWalk::walk(
        root,
        [&files, &root, &baseURL](const fs::path& url, bool isDirectory) {
            FilesystemRepresentation file;
            file.filetype =
                isDirectory ? FilesystemRepresentation::FileType::directory : FilesystemRepresentation::FileType::file;
            file.filename = url.filename().string();
            file.url = url;
            file.baseURL = baseURL;
            // Folders between the root and the entry, measured from the same root the walk starts
            // at.
            file.subdirectories = subdirectoryComponents(url, root);
            file.downloaded = DownloadStatus::downloaded;
            files.push_back(std::move(file));
        },
        DocumentTrackerFolderWalk::Sweep::eachFolderFirst);
    return files;
}

void DocumentTracker::listLocalFiles()
{
    listLocalFiles(weak_from_this(), listing_);
}

void DocumentTracker::requestLocalListing()
{
    requestLocalListing(weak_from_this(), listing_);
}

void DocumentTracker::requestLocalListing(std::weak_ptr<DocumentTracker> tracker,
                                          const std::shared_ptr<LocalListing>& listing)
{
    // A flood of changes costs one listing at a time and one waiting.
    if (listing->queued.exchange(true))
        return;
    listingQueue().async([tracker = std::move(tracker), listing] {
        // Cleared before enumerating: a change arriving during the enumeration queues another
        // listing, since this one may already have read past it.
        listing->queued = false;
        listLocalFiles(tracker, listing);
    });
}

void DocumentTracker::waitForListings()
{
    listingQueue().waitUntilIdle();
}

void DocumentTracker::listLocalFiles(const std::weak_ptr<DocumentTracker>& tracker,
                                     const std::shared_ptr<LocalListing>& listing)
{
    // A watch can still report a change after its tracker is gone: nobody
    // would take that listing.
    if (tracker.expired())
        return;
    std::optional<fs::path> root = localRoot();
    if (!root)
        return;
    // Numbered at start, so of two listings on different threads the later-started one wins even
    // if it finishes first.
    const std::uint64_t number = ++listing->started;
    SharedFileList files(listing->enumerate(*root));
    bool post = false;
    {
        std::lock_guard lock(listing->mutex);
        // Only the listing that finds the slot empty posts to the main queue. Others replace the
        // waiting list only if newer: with 3 waiting, 5 replaces it, and 4 arriving after that
        // leaves 5 in place.
        post = !listing->waiting;
        if (!listing->waiting || listing->waitingNumber < number) {
            listing->waiting = std::move(files);
            listing->waitingNumber = number;
        }
    }
    if (!post)
        return;
    platform::DispatchQueue::main().async([tracker, listing] {
        std::optional<SharedFileList> taken;
        std::uint64_t takenNumber = 0;
        {
            std::lock_guard lock(listing->mutex);
            taken.swap(listing->waiting);
            takenNumber = listing->waitingNumber;
        }
        if (!taken)
            return;
        // The tracker may be gone by the time this runs; the list is then dropped.
        if (auto self = tracker.lock())
            self->takeLocalListing(takenNumber, std::move(*taken));
    });
}

void DocumentTracker::takeLocalListing(std::uint64_t number, SharedFileList files)
{
    // Listings run on several threads; one that started before the last one
    // taken would bring back a file since removed or hide one just saved.
    if (number < newestLocalListing_)
        return;
    // Equal numbers are accepted, so the same listing taken twice is simply published again.
    newestLocalListing_ = number;
    setLocalFiles(std::move(files));
}

void DocumentTracker::setLocalFiles(SharedFileList files)
{
    platform::Console::printLine("QV: New local files");
    // The previous list is released on the listing queue after publishing, with the new size used
    // to decide whether memory is trimmed.
    SharedFileList previous = std::exchange(localFiles_, std::move(files));
    publishLocalFiles();
    releaseOffMainThread(std::move(previous), localFiles_.size());
}

void DocumentTracker::publishLocalFiles()
{
    // While the cloud store is in use, local lists are kept but not published.
    if (documentsInICloud_.get())
        return;
    platform::Console::print("QV: Setting files to localFiles", publishedCount_, localFiles_.size());
    publish(localFiles_);
}

void DocumentTracker::publish(const SharedFileList& files)
{
    // Counted here: reading the published list back would copy all of it.
    publishedCount_ = files.size();
    files_.set(files);
}

} // namespace tactivo
