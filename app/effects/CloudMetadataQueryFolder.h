#pragma once

#include "app/effects/CloudMetadataQuery.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace tactivo {

class DirectoryMonitorPublisher;

// The metadata query over a synced folder: the first scan runs on a worker
// and ends in "finished gathering" on the main queue; later changes come
// through the folder's directory monitors, gathered for a short delay, and
// from a periodic rescan (monitors miss changes on network mounts), each
// rescan ending in "update". A plain folder keeps every item current and not
// downloading, so a download request does nothing. Results are in path
// order. Create through make_shared; delays count on the main queue's clock.
class CloudMetadataQueryFolder : public CloudMetadataQuery,
                                 public std::enable_shared_from_this<CloudMetadataQueryFolder> {
public:
    struct Timing {
        double coalescingDelay = 0.1;
        double rescanInterval = 15.0;
    };

    CloudMetadataQueryFolder();
    explicit CloudMetadataQueryFolder(Timing timing);
    ~CloudMetadataQueryFolder() override;

    void start(const std::filesystem::path& documents) override;
    void stop() override;
    std::vector<CloudMetadataItem> results() const override { return results_; }
    bool startDownloadingUbiquitousItem(const std::filesystem::path&) override { return true; }

    // The items of a folder tree as the query lists them, each folder swept
    // of what killed saves left before it is read.
    static std::vector<CloudMetadataItem> scan(const std::filesystem::path& documents);

private:
    struct Gathered;
    void scanLater(Event event);
    void apply(const std::shared_ptr<Gathered>& gathered);
    void changeObserved(std::uint64_t generation);
    void scheduleRescan(std::uint64_t generation);

    Timing timing_;
    // Main thread only.
    std::optional<std::filesystem::path> documents_;
    std::uint64_t generation_ = 0;
    std::uint64_t scansStarted_ = 0;
    std::uint64_t newestApplied_ = 0;
    bool coalescing_ = false;
    std::vector<CloudMetadataItem> results_;
    std::shared_ptr<DirectoryMonitorPublisher> monitor_;
    platform::Subscription monitorSubscription_;
};

} // namespace tactivo
