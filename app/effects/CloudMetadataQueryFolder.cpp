/*
 * Runs the folder query as scans on a utility worker whose results come back to the main queue as
 * Gathered records. generation_ grows on every stop(), and start() calls stop(), so a scan,
 * monitor notice or rescan timer stamped with an older generation is dropped. Within one
 * generation, scan numbers keep older results from replacing newer ones. The first scan of a start
 * also creates the directory monitor; apply() adopts it and begins the periodic rescans, while
 * monitor notices are merged through coalescing_ into single rescans.
 */
#include "app/effects/CloudMetadataQueryFolder.h"

#include "app/effects/DirectoryMonitorPublisher.h"
#include "app/effects/DocumentTrackerFolderWalk.h"
#include "platform/foundation/DispatchQueue.h"

#include <algorithm>
#include <utility>

namespace tactivo {

namespace fs = std::filesystem;

// What one scan found, handed from the worker to the main queue.
struct CloudMetadataQueryFolder::Gathered {
    // The generation of the start that asked for the scan, compared again in apply().
    std::uint64_t generation;
    // Taken from scansStarted_, which only grows, so a larger number is a later request.
    std::uint64_t number;
    Event event;
    std::vector<CloudMetadataItem> items;
    // Set only by a start's first scan; apply() either adopts it or stops it.
    std::shared_ptr<DirectoryMonitorPublisher> monitor;
    platform::Subscription monitorSubscription;
};

CloudMetadataQueryFolder::CloudMetadataQueryFolder() : CloudMetadataQueryFolder(Timing{})
{ }

CloudMetadataQueryFolder::CloudMetadataQueryFolder(Timing timing) : timing_(timing)
{ }

CloudMetadataQueryFolder::~CloudMetadataQueryFolder()
{
    if (monitor_)
        monitor_->stopAll();
}

std::vector<CloudMetadataItem> CloudMetadataQueryFolder::scan(const fs::path& documents)
{
    std::vector<CloudMetadataItem> items;
    DocumentTrackerFolderWalk::walk(
        documents,
        [&items](const fs::path& url, bool isDirectory) {
            CloudMetadataItem item;
            item.attributes[fsNameKey] = url.filename().string();
            item.attributes[urlKey] = url;
            item.attributes[contentTypeKey] = std::string(isDirectory ? folderContentType : "public.data");
            item.attributes[downloadingStatusKey] = std::string(downloadingStatusCurrent);
            item.attributes[isDownloadingKey] = 0.0;
            items.push_back(std::move(item));
        },
        DocumentTrackerFolderWalk::Sweep::eachFolderFirst);
    // Every item from the walk sets urlKey, so the dereference holds; the stable sort keeps walk
    // order for equal paths.
    std::stable_sort(items.begin(), items.end(), [](const CloudMetadataItem& lhs, const CloudMetadataItem& rhs) {
        return *lhs.value<fs::path>(urlKey) < *rhs.value<fs::path>(urlKey);
    });
    return items;
}

void CloudMetadataQueryFolder::start(const fs::path& documents)
{
    stop();
    documents_ = documents;
    scanLater(Event::didFinishGathering);
}

void CloudMetadataQueryFolder::stop()
{
    // Makes every scan, coalescing timer and rescan loop already started compare unequal and drop
    // out.
    ++generation_;
    documents_.reset();
    coalescing_ = false;
    monitorSubscription_.cancel();
    if (monitor_)
        monitor_->stopAll();
    monitor_.reset();
}

void CloudMetadataQueryFolder::scanLater(Event event)
{
    if (!documents_)
        return;
    auto gathered = std::make_shared<Gathered>();
    gathered->generation = generation_;
    gathered->number = ++scansStarted_;
    gathered->event = event;
    const bool firstScan = event == Event::didFinishGathering;
    std::weak_ptr<CloudMetadataQueryFolder> weak = weak_from_this();
    platform::DispatchQueue::global(platform::QualityOfService::utility)
        .async([weak, gathered, firstScan, documents = *documents_] {
            if (firstScan) {
                // Watched before the scan, so nothing between the two is missed.
                gathered->monitor = DirectoryMonitorPublisher::create(documents);
                const std::uint64_t generation = gathered->generation;
                gathered->monitorSubscription = gathered->monitor->subject().subscribe(
                    [weak, generation](const std::shared_ptr<DirectoryMonitor>&) {
                        platform::DispatchQueue::main().async([weak, generation] {
                            if (auto self = weak.lock())
                                self->changeObserved(generation);
                        });
                    });
            }
            gathered->items = scan(documents);
            platform::DispatchQueue::main().async([weak, gathered] {
                auto self = weak.lock();
                // When the query is gone, nothing else holds the monitor this scan made, so it is
                // stopped here.
                if (self)
                    self->apply(gathered);
                else if (gathered->monitor)
                    gathered->monitor->stopAll();
            });
        });
}

void CloudMetadataQueryFolder::apply(const std::shared_ptr<Gathered>& gathered)
{
    if (gathered->generation != generation_) {
        if (gathered->monitor)
            gathered->monitor->stopAll();
        return;
    }
    if (gathered->monitor) {
        monitor_ = std::move(gathered->monitor);
        monitorSubscription_ = std::move(gathered->monitorSubscription);
        // The rescan loop starts once per generation, when the first scan's monitor is adopted;
        // this happens before the age check below, so the loop starts even if that scan's items
        // are dropped.
        scheduleRescan(generation_);
    }
    // Scans may finish out of order; an older one never replaces a newer one.
    if (gathered->number < newestApplied_)
        return;
    // Example: scans 4 and 5 both run, 5 lands first and sets newestApplied_ to 5, then 4 returns
    // early and posts nothing.
    newestApplied_ = gathered->number;
    results_ = std::move(gathered->items);
    post(gathered->event);
}

void CloudMetadataQueryFolder::changeObserved(std::uint64_t generation)
{
    if (generation != generation_ || coalescing_)
        return;
    // While this is set, further notices are ignored; the timer clears it and asks for one scan,
    // so a burst within coalescingDelay (0.1 s by default) costs a single scan.
    coalescing_ = true;
    std::weak_ptr<CloudMetadataQueryFolder> weak = weak_from_this();
    platform::DispatchQueue::main().asyncAfter(timing_.coalescingDelay, [weak, generation] {
        auto self = weak.lock();
        if (!self || generation != self->generation_)
            return;
        self->coalescing_ = false;
        self->scanLater(Event::didUpdate);
    });
}

void CloudMetadataQueryFolder::scheduleRescan(std::uint64_t generation)
{
    std::weak_ptr<CloudMetadataQueryFolder> weak = weak_from_this();
    platform::DispatchQueue::main().asyncAfter(timing_.rescanInterval, [weak, generation] {
        auto self = weak.lock();
        if (!self || generation != self->generation_)
            return;
        self->scanLater(Event::didUpdate);
        // Reschedules after every scan request; only a generation change or the query's
        // destruction ends the loop.
        self->scheduleRescan(generation);
    });
}

} // namespace tactivo
