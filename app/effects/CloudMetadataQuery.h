#pragma once

#include "platform/foundation/Subscription.h"

#include <any>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tactivo {

// One result of a metadata query: its attributes by key. Texts are
// std::string, URLs std::filesystem::path, numbers double.
struct CloudMetadataItem {
    std::map<std::string, std::any> attributes;

    // The attribute under key when it holds a T; nullptr otherwise.
    template <typename T> const T* value(const std::string& key) const
    {
        auto found = attributes.find(key);
        return found == attributes.end() ? nullptr : std::any_cast<T>(&found->second);
    }
};

// Lists the documents of the cloud store and tells its subscribers, on the
// main thread, when the first gathering is done and after every later update.
// The synced-folder query is CloudMetadataQueryFolder; tests use a fake.
class CloudMetadataQuery {
public:
    static constexpr const char* fsNameKey = "kMDItemFSName";
    static constexpr const char* urlKey = "kMDItemURL";
    static constexpr const char* contentTypeKey = "kMDItemContentType";
    static constexpr const char* downloadingStatusKey = "NSMetadataUbiquitousItemDownloadingStatusKey";
    static constexpr const char* isDownloadingKey = "NSMetadataUbiquitousItemIsDownloadingKey";

    // Values of the downloading status: not on this device; an older version
    // on it; the current version on it.
    static constexpr const char* downloadingStatusNotDownloaded = "NSURLUbiquitousItemDownloadingStatusNotDownloaded";
    static constexpr const char* downloadingStatusDownloaded = "NSURLUbiquitousItemDownloadingStatusDownloaded";
    static constexpr const char* downloadingStatusCurrent = "NSURLUbiquitousItemDownloadingStatusCurrent";

    static constexpr const char* folderContentType = "public.folder";

    enum class Event { didFinishGathering, didUpdate };

    virtual ~CloudMetadataQuery();

    // Main thread. Starts listing the store below `documents`; stop() first
    // when running.
    virtual void start(const std::filesystem::path& documents) = 0;
    // Main thread. Ends gathering and updates; the results stay.
    virtual void stop() = 0;
    // Main thread. The latest results.
    virtual std::vector<CloudMetadataItem> results() const = 0;
    // Asks for the item to be brought onto this device; false when refused.
    virtual bool startDownloadingUbiquitousItem(const std::filesystem::path& url) = 0;

    // The callback runs on the main thread for each event of that kind.
    platform::Subscription subscribe(Event event, std::function<void()> callback);
    std::size_t subscriberCount() const;

protected:
    // Main thread: runs the subscribers of `event`.
    void post(Event event);

private:
    struct Subscriber {
        std::uint64_t id;
        Event event;
        std::function<void()> callback;
    };
    struct Subscribers {
        std::mutex mutex;
        std::vector<std::shared_ptr<Subscriber>> list;
        std::uint64_t nextId = 1;
    };
    std::shared_ptr<Subscribers> subscribers_ = std::make_shared<Subscribers>();
};

} // namespace tactivo
