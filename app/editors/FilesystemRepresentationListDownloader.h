#pragma once

#include "app/store/FilesystemRepresentation.h"
#include "app/store/StoreSlice.h"
#include "core/model/Subdivision.h"
#include "core/storage/FileSystemItem.h"
#include "platform/foundation/Published.h"
#include "platform/foundation/Subscription.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tactivo {

namespace platform {
class DispatchQueue;
} // namespace platform

// Turns the listed preset files into loaded presets. Follows a list of
// files; every new list clears `filesystemItems` and reads each file on a
// background queue, appending its preset on the main queue in the order the
// reads finish. A file that holds no preset leaves no item, silently.
//
// Main thread only. Reads still running when a newer list arrives, or when
// the loader is gone, are dropped on the main queue: the list never mixes two
// listings.
class FilesystemRepresentationListDownloader {
public:
    using PresetFiles = std::vector<FilesystemRepresentation>;
    using PresetSlice = StoreSlice<PresetFiles>;

    struct Options {
        // Reads one file on a worker; none for no preset. Default: a PresetDocument.
        std::function<std::optional<Subdivision>(const std::filesystem::path&)> read;
        // Where reads run; default: the global background queue.
        platform::DispatchQueue* queue = nullptr;
        // Whether loaded items count as in the cloud; default: the "useCloud" setting.
        std::function<bool()> inCloud;
    };

    explicit FilesystemRepresentationListDownloader(std::shared_ptr<PresetSlice> slice);
    FilesystemRepresentationListDownloader(std::shared_ptr<PresetSlice> slice, Options options);
    // Follows any published list; `owner` keeps it alive.
    FilesystemRepresentationListDownloader(platform::Published<PresetFiles>& files, std::shared_ptr<void> owner);
    FilesystemRepresentationListDownloader(platform::Published<PresetFiles>& files, std::shared_ptr<void> owner,
                                           Options options);
    ~FilesystemRepresentationListDownloader();
    FilesystemRepresentationListDownloader(const FilesystemRepresentationListDownloader&) = delete;
    FilesystemRepresentationListDownloader& operator=(const FilesystemRepresentationListDownloader&) = delete;

    // The loaded presets, in the order they finished loading.
    platform::Published<std::vector<FileSystemItem>>& filesystemItems() { return core_->items; }

    void openPresets(const PresetFiles& files);

    // The item a loaded preset becomes, named after its file.
    static FileSystemItem makeItem(Subdivision preset, const FilesystemRepresentation& file, bool inCloud);

private:
    struct Core {
        platform::Published<std::vector<FileSystemItem>> items;
        std::uint64_t generation = 0;
    };

    std::shared_ptr<Core> core_;
    Options options_;
    std::shared_ptr<void> owner_;
    std::vector<platform::Subscription> cancellables_;
};

} // namespace tactivo
