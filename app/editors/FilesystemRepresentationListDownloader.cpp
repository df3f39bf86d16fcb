/*
 * Turns a published list of preset files into a published list of items by reading each file on a
 * background queue. Every new list bumps a generation counter, clears the items and queues one
 * read per file. Each preset that reads successfully goes to the main queue and is appended only
 * while its Core still exists and its generation is current. Items appear in the order the reads
 * finish, and files that fail to read never appear.
 */
#include "app/editors/FilesystemRepresentationListDownloader.h"

#include "app/editors/PresetDocument.h"
#include "app/store/SettingsProvider.h"
#include "platform/foundation/DispatchQueue.h"

#include <utility>

namespace tactivo {

FilesystemRepresentationListDownloader::FilesystemRepresentationListDownloader(std::shared_ptr<PresetSlice> slice)
    : FilesystemRepresentationListDownloader(std::move(slice), Options{})
{ }

FilesystemRepresentationListDownloader::FilesystemRepresentationListDownloader(platform::Published<PresetFiles>& files,
                                                                               std::shared_ptr<void> owner)
    : FilesystemRepresentationListDownloader(files, std::move(owner), Options{})
{ }

// In this form, the owner is the slice whose member is the published list, so the list stays alive
// as long as this object holds owner_.
FilesystemRepresentationListDownloader::FilesystemRepresentationListDownloader(std::shared_ptr<PresetSlice> slice,
                                                                               Options options)
    : FilesystemRepresentationListDownloader(slice->slice, slice, std::move(options))
{ }

FilesystemRepresentationListDownloader::FilesystemRepresentationListDownloader(platform::Published<PresetFiles>& files,
                                                                               std::shared_ptr<void> owner,
                                                                               Options options)
    : core_(std::make_shared<Core>()), options_(std::move(options)), owner_(std::move(owner))
{
    // Each option left empty gets its default: reading a PresetDocument, the background global
    // queue and the cloud setting from SettingsProvider.
    if (!options_.read) {
        options_.read = [](const std::filesystem::path& url) -> std::optional<Subdivision> {
            PresetDocument document(url);
            // A document that does not open gives nullopt, so that file adds no item.
            if (!document.open())
                return std::nullopt;
            return std::move(document.preset);
        };
    }
    if (!options_.queue)
        options_.queue = &platform::DispatchQueue::global(platform::QualityOfService::background);
    if (!options_.inCloud)
        options_.inCloud = [] { return SettingsProvider::useCloud(); };
    platform::Published<PresetFiles>::Options subscription;
    // Publishing an equal list again does not restart loading.
    subscription.removeDuplicates = true;
    // The current list arrives at once: loading starts here.
    cancellables_.push_back(files.subscribe([this](const PresetFiles& list) { openPresets(list); }, subscription));
}

FilesystemRepresentationListDownloader::~FilesystemRepresentationListDownloader()
{
    // The subscriptions are cleared first, so no callback can reach openPresets through this while
    // the members are destroyed.
    cancellables_.clear();
}

void FilesystemRepresentationListDownloader::openPresets(const PresetFiles& files)
{
    // Results tagged with an earlier number are discarded once they arrive on the main queue.
    const std::uint64_t generation = ++core_->generation;
    // The items are cleared at once, so an empty list leaves the published items empty.
    core_->items.set({});
    if (files.empty())
        return;
    // A weak pointer lets queued work finish without keeping the Core alive.
    const std::weak_ptr<Core> weakCore = core_;
    for (const FilesystemRepresentation& file : files) {
        // The task captures copies of the read and inCloud functions and never this, so it never
        // touches the downloader itself.
        options_.queue->async([file, generation, weakCore, read = options_.read, inCloud = options_.inCloud] {
            std::optional<Subdivision> preset = read(file.url);
            if (!preset)
                return;
            platform::DispatchQueue::main().async([file, generation, weakCore, inCloud,
                                                   preset = std::move(*preset)]() mutable {
                const std::shared_ptr<Core> core = weakCore.lock();
                // Gone with its screen, or a newer list replaced this one.
                if (!core || core->generation != generation)
                    return;
                // inCloud is asked on the main queue when each item arrives, not when the list was
                // queued.
                FileSystemItem item = makeItem(std::move(preset), file, inCloud());
                core->items.modify([&item](std::vector<FileSystemItem>& items) { items.push_back(std::move(item)); });
            });
        });
    }
}

FileSystemItem FilesystemRepresentationListDownloader::makeItem(Subdivision preset,
                                                                const FilesystemRepresentation& file, bool inCloud)
{
    // The first entry is the presets folder itself; deeper folders count as
    // the outermost one.
    std::optional<std::string> subdirectory;
    // For example, subdirectories {presets folder, "Live", "Old"} give "Live", and a single entry
    // gives no subdirectory.
    if (file.subdirectories.size() >= 2)
        subdirectory = file.subdirectories[1];
    FileSystemItem item(FileSystemItemType::file(), AnyMetronomeItem(std::move(preset)), Directory::presets, inCloud,
                        std::move(subdirectory));
    // The item's name is the file name without its extension.
    item.setName(file.url.stem().string());
    return item;
}

} // namespace tactivo
