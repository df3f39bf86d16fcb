#pragma once

#include "app/effects/CloudMetadataQuery.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tactivo::testing {

// A metadata query whose results, statuses and content types the test sets;
// it records starts and download requests, and posts its events when told.
class FakeCloudMetadataQuery : public CloudMetadataQuery {
public:
    void start(const std::filesystem::path& documents) override
    {
        starts.push_back(documents);
        running = true;
    }
    void stop() override { running = false; }
    std::vector<CloudMetadataItem> results() const override { return items; }
    bool startDownloadingUbiquitousItem(const std::filesystem::path& url) override
    {
        downloadRequests.push_back(url);
        return true;
    }

    void finishGathering() { post(Event::didFinishGathering); }
    void update() { post(Event::didUpdate); }

    // An item with all five attributes.
    static CloudMetadataItem item(const std::filesystem::path& url, std::string contentType = "public.data",
                                  std::string status = downloadingStatusCurrent, double isDownloading = 0.0)
    {
        CloudMetadataItem item;
        item.attributes[fsNameKey] = url.filename().string();
        item.attributes[urlKey] = url;
        item.attributes[contentTypeKey] = std::move(contentType);
        item.attributes[downloadingStatusKey] = std::move(status);
        item.attributes[isDownloadingKey] = isDownloading;
        return item;
    }

    std::vector<CloudMetadataItem> items;
    std::vector<std::filesystem::path> starts;
    std::vector<std::filesystem::path> downloadRequests;
    bool running = false;
};

} // namespace tactivo::testing
