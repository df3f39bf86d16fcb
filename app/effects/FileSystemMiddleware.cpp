#include "app/effects/FileSystemMiddleware.h"

#include "app/effects/DocumentTracker.h"
#include "app/effects/FileSystemGuards.h"
#include "app/effects/OpenedFileImports.h"
#include "app/store/SettingsKey.h"
#include "app/store/SettingsProvider.h"
#include "app/store/SharedDefaults.h"
#include "app/store/ValueDescription.h"
#include "core/engine/SubdivisionManager.h"
#include "core/storage/ItemFileReader.h"
#include "core/storage/ItemFileWriter.h"
#include "core/storage/MetronomeFileSystemInterface.h"
#include "core/storage/MetronomeMigrationAssistant.h"
#include "core/storage/StorageFiles.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/PropertyListWriter.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <iterator>
#include <system_error>

#include <malloc.h>

namespace tactivo {

namespace fs = std::filesystem;

namespace {

bool settingsBool(SettingsKey key)
{
    auto defaults = sharedDefaults();
    return defaults && defaults->boolForKey(key.rawValue());
}

platform::DispatchQueue& libraryQueue()
{
    static platform::DispatchQueue& queue = platform::DispatchQueue::makeLastingSerial("com.quorbel.tactivo.library");
    return queue;
}

const MetronomeItem& heldItem(const AnyMetronomeItem& item)
{
    return std::visit([](const auto& value) -> const MetronomeItem& { return value; }, item);
}

// The name part of the item's file name, without its kind's extension.
bool hasFileName(const MetronomeItem& item)
{
    const std::string filename = item.filename();
    const std::string bare = item.itemType().filenameForName("");
    return filename.size() > bare.size() && filename.front() != '.';
}

// Whether removing the file at `original` cannot remove the one at `saved`:
// both exact names stand as entries of their one folder's listing. Where the
// folder folds case, "Keep" and "KEEP" are one entry and the listing shows one
// of them; neither the paths nor the inode numbers tell that (exFAT through
// FUSE gives each spelling a number of its own).
bool listedApart(const std::optional<fs::path>& original, const std::optional<fs::path>& saved)
{
    if (!original || !saved)
        return false;
    const fs::path originalPath = original->lexically_normal();
    const fs::path savedPath = saved->lexically_normal();
    const fs::path folder = originalPath.parent_path();
    if (folder != savedPath.parent_path() || originalPath.filename() == savedPath.filename())
        return false;
    bool originalListed = false;
    bool savedListed = false;
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        const fs::path name = entry->path().filename();
        originalListed = originalListed || name == originalPath.filename();
        savedListed = savedListed || name == savedPath.filename();
    }
    return !error && originalListed && savedListed;
}

// Removes an entry where removal is allowed. One that still stands after a
// failed removal stays listed, and the user is told why, as after a failed
// save; one already gone is what was asked for.
void removeTellingWhy(const fs::path& url, const DispatchFunction& dispatch,
                      const std::weak_ptr<FileSystemMiddleware>& owner)
{
    std::string error;
    if (FileSystemGuards::removeInsideStore(url, error) || !StorageFiles::entryExists(url))
        return;
    std::error_code ignored;
    const std::string what = fs::is_directory(fs::symlink_status(url, ignored)) ? "folder" : "file";
    platform::DispatchQueue::main().async([dispatch, owner, message = "Error deleting this " + what + ": " + error] {
        if (!owner.expired())
            dispatch(TactivoActions::route(RouteTypes::showAlert("Error", message)));
    });
}

// Told on the writer's thread: a write that failed says why, on the main
// queue, while the middleware lives.
MetronomeFileSystemInterface::StoreCompletion tellWhyNotSaved(const DispatchFunction& dispatch,
                                                              const std::weak_ptr<FileSystemMiddleware>& owner)
{
    return [dispatch, owner](const std::optional<std::string>& failure) {
        if (!failure)
            return;
        platform::DispatchQueue::main().async([dispatch, owner, message = "Error saving this file: " + *failure] {
            if (!owner.expired())
                dispatch(TactivoActions::route(RouteTypes::showAlert("Error", message)));
        });
    };
}

// The folder a folder entry (or a file entry's sub-folder) must sit in directly.
std::optional<fs::path> storeFolder(const FileSystemItem& item)
{
    if (!item.directory())
        return std::nullopt;
    return MetronomeFileSystemInterface::urlForDirectory(*item.directory(), item.inCloud(), std::nullopt, false);
}

bool isAcceptableFolderEntry(const FileSystemItem& item)
{
    if (item.isFile() || !FileSystemGuards::isPlainFolderName(item.name()))
        return false;
    std::optional<fs::path> url = item.exactURL();
    std::optional<fs::path> folder = storeFolder(item);
    return url && folder && url->parent_path().lexically_normal() == folder->lexically_normal();
}

// A file entry's sub-folder, if any, is one plain folder name directly in its
// store folder.
bool hasPlainSubfolder(const FileSystemItem& item)
{
    return !item.subdirectory() || FileSystemGuards::isPlainFolderName(*item.subdirectory());
}

void showAlertThroughRouter(const std::shared_ptr<Routable>& router, std::string title, std::string message)
{
    if (router)
        router->route(RouteTypes::showAlert(std::move(title), std::move(message)));
}

// Whether a file is of the kind its store folder holds: a sync client's
// partial download ("x.metronome.part") or a note is no item.
bool isKindOfFolder(const FilesystemRepresentation& file, std::string_view folder)
{
    if (file.filetype == FilesystemRepresentation::FileType::directory)
        return true;
    std::string_view extension;
    if (folder == "metronomes")
        extension = MetronomeItemType(MetronomeItemType::metronome).fileExtension();
    else if (folder == "playlists")
        extension = MetronomeItemType(MetronomeItemType::playlist).fileExtension();
    else if (folder == "presets")
        extension = MetronomeItemType(MetronomeItemType::subdivision).fileExtension();
    else
        return true;
    return file.filename.size() > extension.size() && file.filename.ends_with(extension);
}

std::vector<FilesystemRepresentation> listUnder(const SharedFileList& files, std::string_view folder,
                                                const icu::Collator* collator)
{
    std::vector<FilesystemRepresentation> result;
    for (const FilesystemRepresentation& file : files) {
        if (!file.subdirectories.empty() && file.subdirectories.front() == folder && isKindOfFolder(file, folder))
            result.push_back(file);
    }
    if (!collator) {
        std::stable_sort(result.begin(), result.end(),
                         [](const auto& lhs, const auto& rhs) { return lhs.filename < rhs.filename; });
        return result;
    }
    // One collation key per name rather than two conversions per comparison.
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(result.size());
    for (std::size_t index = 0; index < result.size(); ++index) {
        const icu::UnicodeString name = icu::UnicodeString::fromUTF8(result[index].filename);
        std::string key(static_cast<std::size_t>(collator->getSortKey(name, nullptr, 0)), '\0');
        collator->getSortKey(name, reinterpret_cast<std::uint8_t*>(key.data()), static_cast<std::int32_t>(key.size()));
        keys.emplace_back(std::move(key), index);
    }
    std::stable_sort(keys.begin(), keys.end(), [](const auto& lhs, const auto& rhs) { return lhs.first < rhs.first; });
    std::vector<FilesystemRepresentation> sorted;
    sorted.reserve(result.size());
    for (const auto& key : keys)
        sorted.push_back(std::move(result[key.second]));
    return sorted;
    return result;
}

} // namespace

struct FileSystemMiddleware::SavedLists {
    SharedFileList metronomes;
    SharedFileList playlists;
    SharedFileList samples;
    SharedFileList presets;
};

namespace {

FileSystemMiddleware::SavedLists splitSavedLists(const SharedFileList& files)
{
    UErrorCode status = U_ZERO_ERROR;
    // The "C" locale maps to POSIX collation, which orders by case first.
    icu::Locale locale = icu::Locale::getDefault();
    if (std::string_view(locale.getName()) == "en_US_POSIX")
        locale = icu::Locale::getRoot();
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status))
        collator.reset();
    else
        collator->setStrength(icu::Collator::SECONDARY);
    return {listUnder(files, "metronomes", collator.get()), listUnder(files, "playlists", collator.get()),
            listUnder(files, "sounds", collator.get()), listUnder(files, "presets", collator.get())};
}

// The first few of the files a move renamed, each as named below its top
// folder ("Jazz/Swing.metronome"), and how many more.
std::string renamedMessage(const std::vector<DocumentTrackerMigration::Renamed>& renamed, bool toCloud)
{
    constexpr std::size_t named = 3;
    const auto belowTopFolder = [](const fs::path& path) {
        fs::path rest;
        for (auto part = std::next(path.begin()); part != path.end(); ++part)
            rest /= *part;
        return "\"" + rest.string() + "\"";
    };
    std::string message = (renamed.size() == 1 ? "1 moved file took a new name, as "
                                               : std::to_string(renamed.size()) + " moved files took a new name, as ") +
                          (toCloud ? "iCloud" : "this device") + " already had a file of that name: ";
    for (std::size_t index = 0; index < renamed.size() && index < named; ++index)
        message += (index == 0 ? "" : ", ") + belowTopFolder(renamed[index].wanted) + " is now " +
                   belowTopFolder(renamed[index].taken);
    if (renamed.size() > named)
        message += " and " + std::to_string(renamed.size() - named) + " more";
    return message + ". Playlists and layers that name a renamed file now use the one that was already there.";
}

platform::DispatchQueue& savedListsQueue()
{
    static platform::DispatchQueue& queue =
        platform::DispatchQueue::makeLastingSerial("com.quorbel.tactivo.saved-lists");
    return queue;
}

} // namespace

FileSystemMiddleware::FileSystemMiddleware(std::shared_ptr<SubdivisionManager> subdivisionManager,
                                           std::shared_ptr<FileSystemDocumentTracker> tracker)
    : subdivisionManager_(std::move(subdivisionManager)),
      tracker_(tracker ? std::move(tracker) : DocumentTracker::create()),
      imports_(std::make_unique<OpenedFileImports>())
{
    auto defaults = sharedDefaults();
    if (defaults && defaults->boolForKey(SettingsKey(SettingsKey::migratedMetronomes).rawValue()))
        return;
    MetronomeMigrationAssistant::doMigration(defaultMetronomeNames(), false);
    if (defaults) {
        defaults->set(SettingsKey(SettingsKey::migratedMetronomes).rawValue(), platform::PropertyList(true));
        defaults->synchronize();
    }
}

std::vector<std::string> FileSystemMiddleware::defaultMetronomeNames()
{
    std::vector<std::string> names;
    std::optional<platform::PropertyList::Dictionary> defaults = SettingsProvider::shippedDefaults();
    if (!defaults)
        return names;
    std::optional<platform::PropertyList::Array> saved =
        defaults->tryDecode<platform::PropertyList::Array>("saved_metronomes");
    if (!saved)
        return names;
    for (const platform::PropertyList& entry : *saved) {
        if (!entry.isDictionary())
            continue;
        if (auto name = entry.tryDecode<platform::PropertyList::Dictionary>()->tryDecode<std::string>("metronome_name"))
            names.push_back(std::move(*name));
    }
    return names;
}

std::function<DispatchFunction(DispatchFunction next)> FileSystemMiddleware::middleware(DispatchFunction dispatch,
                                                                                        GetState getState)
{
    return [self = shared_from_this(), dispatch = std::move(dispatch),
            getState = std::move(getState)](DispatchFunction next) -> DispatchFunction {
        return [self, dispatch, getState, next = std::move(next)](const TactivoActions& action) {
            self->handle(action, dispatch, getState);
            next(action);
        };
    };
}

void FileSystemMiddleware::handle(const TactivoActions& action, const DispatchFunction& dispatch,
                                  const GetState& getState)
{
    using Kind = TactivoActions::Kind;
    switch (action.kind()) {
    case Kind::exportMetronomeItem:
        exportItem(*action.as<TactivoActions::ExportMetronomeItem>(), dispatch);
        break;
    case Kind::importFile: {
        const fs::path url = action.as<TactivoActions::ImportFile>()->url;
        std::string extension = url.extension().string();
        if (!extension.empty())
            extension.erase(0, 1);
        platform::Console::printLine("Handle: " + describeURL(url) + " of type: " + extension);
        if (imports_->add(url, dispatch))
            dispatch(TactivoActions::sendMetronomeStopCommand());
        break;
    }
    case Kind::storeMetronomeItem: {
        FileSystemItem item = action.as<TactivoActions::StoreMetronomeItem>()->item;
        // A save that wrote nothing (a full disk) says so, as a failed export does.
        libraryQueue().async([item, told = tellWhyNotSaved(dispatch, weak_from_this())] {
            MetronomeFileSystemInterface::storeItem(item, told);
        });
        break;
    }
    case Kind::deleteMetronomeItem:
        if (std::optional<fs::path> url = action.as<TactivoActions::DeleteMetronomeItem>()->item.exactURL()) {
            removeItemCoordinated(*url, [dispatch, weak = weak_from_this()](const fs::path& coordinated) {
                removeTellingWhy(coordinated, dispatch, weak);
            });
            refreshAfterLibraryWork();
        }
        break;
    case Kind::duplicateMetronomeItem: {
        FileSystemItem item = action.as<TactivoActions::DuplicateMetronomeItem>()->item;
        // A copy that cannot be written (a read-only or full library) says why, as a save does.
        libraryQueue().async([item, told = tellWhyNotSaved(dispatch, weak_from_this())] {
            MetronomeFileSystemInterface::duplicateItem(item, told);
        });
        break;
    }
    case Kind::renameFolder: {
        const auto& rename = *action.as<TactivoActions::RenameFolder>();
        // A typed name reaches here also without the router's check.
        if (isAcceptableFolderEntry(rename.newItem) && !rename.originalItem.isFile()) {
            MetronomeFileSystemInterface::renameDirectory(rename.originalItem, rename.newItem);
            tracker_->refresh();
        }
        break;
    }
    case Kind::setUseCloud:
        tracker_->setUseCloud(action.as<TactivoActions::SetUseCloud>()->useCloud);
        break;
    case Kind::deleteFilesystemItem:
        removeItemCoordinated(action.as<TactivoActions::DeleteFilesystemItem>()->item.url,
                              [dispatch, weak = weak_from_this()](const fs::path& coordinated) {
                                  platform::Console::printLine("Try remove...");
                                  removeTellingWhy(coordinated, dispatch, weak);
                                  platform::Console::printLine("Remove...");
                              });
        refreshAfterLibraryWork();
        break;
    case Kind::initAction:
        subscribeToDocumentTracker(dispatch);
        break;
    case Kind::exportAllMetronomes:
        exportAllMetronomes(getState, dispatch);
        break;
    case Kind::migrateSavedFilesToCloud:
        migrate(true, dispatch);
        break;
    case Kind::migrateSavedFilesToLocal:
        platform::Console::printLine("Showing error");
        migrate(false, dispatch);
        break;
    default:
        break;
    }
}

void FileSystemMiddleware::subscribeToDocumentTracker(DispatchFunction dispatch)
{
    // Split, sorted and compared on the saved-lists queue, so a change costs
    // the main thread only the dispatch of the lists it changed. The last
    // lists are read and written there only.
    savedLists_ = std::make_shared<SavedLists>();
    std::weak_ptr<SavedLists> weak = savedLists_;
    cancellables_.push_back(tracker_->files().subscribe([dispatch, weak](const SharedFileList& files) {
        savedListsQueue().async([dispatch, weak, files] {
            // Gone with the middleware: nothing more to dispatch.
            const std::shared_ptr<SavedLists> last = weak.lock();
            if (!last)
                return;
            SavedLists lists = splitSavedLists(files);
            const bool metronomes = !(lists.metronomes == last->metronomes);
            const bool playlists = !(lists.playlists == last->playlists);
            const bool samples = !(lists.samples == last->samples);
            const bool presets = !(lists.presets == last->presets);
            // The state holds the lists these replace until the dispatch below;
            // they are let go of here afterwards, not freed on the main thread.
            auto retired = std::make_shared<SavedLists>(std::exchange(*last, lists));
            if (!metronomes && !playlists && !samples && !presets)
                return;
            platform::DispatchQueue::main().async([dispatch, weak, lists = std::move(lists), metronomes, playlists,
                                                   samples, presets, retired = std::move(retired)]() mutable {
                if (weak.expired())
                    return;
                if (metronomes)
                    dispatch(TactivoActions::setSavedMetronomes(lists.metronomes));
                if (playlists) {
                    platform::Console::printLine("QV: new playlists: " + describe(lists.playlists));
                    dispatch(TactivoActions::setSavedPlaylists(lists.playlists));
                }
                if (samples)
                    dispatch(TactivoActions::setSavedSamples(lists.samples));
                if (presets)
                    dispatch(TactivoActions::setSavedPresets(lists.presets));
                const std::size_t nowListed =
                    lists.metronomes.size() + lists.playlists.size() + lists.samples.size() + lists.presets.size();
                savedListsQueue().async([retired = std::move(retired), nowListed]() mutable {
                    const std::size_t listed = retired->metronomes.size() + retired->playlists.size() +
                                               retired->samples.size() + retired->presets.size();
                    retired.reset();
                    // As the tracker does for its listings: a flood's memory goes back once it is gone.
                    if (listed >= 1000 && listed > 2 * nowListed)
                        ::malloc_trim(0);
                });
            });
        });
    }));

    if (settingsBool(SettingsKey::useCloud)) {
        platform::DispatchQueue::global(platform::QualityOfService::background).async([dispatch] {
            const bool available = MetronomeFileSystemInterface::iCloudDriveURL().has_value();
            platform::DispatchQueue::main().async(
                [dispatch, available] { dispatch(TactivoActions::setUseCloud(available)); });
        });
    } else {
        dispatch(TactivoActions::setUseCloud(false));
    }
}

void FileSystemMiddleware::saveItemCheckingOverwrite(FileSystemItem item, std::optional<FileSystemItem> originalItem,
                                                     bool makeCurrent,
                                                     std::shared_ptr<SubdivisionManager> subdivisionManager,
                                                     DispatchFunction dispatch, std::shared_ptr<Routable> router)
{
    platform::Console::printLine("QV: Going to save");
    const MetronomeItem* held = item.item();
    if (held && held->itemType() == MetronomeItemType::metronome && held->name() == "Default Metronome") {
        showAlertThroughRouter(router, "Cannot overwrite", "You cannot overwrite the default metronome");
        return;
    }
    // A name of removed characters only, or a sub-folder that would lead
    // elsewhere, names no file of its own: saving would write, and a rename
    // would delete, something else.
    std::optional<FileSystemItem::Location> location;
    if ((!held || hasFileName(*held)) && hasPlainSubfolder(item))
        location = item.location();
    // A folder that cannot be made (a read-only or full library) is no fault
    // of the name: say why, as a failed save does.
    if (location && location->isFallback) {
        showAlertThroughRouter(router, "Error", "Error saving this file: " + location->failure);
        return;
    }
    if (!location) {
        showAlertThroughRouter(router, "Error", "Please enter a name between 1 and 100 characters");
        return;
    }
    if (MetronomeFileSystemInterface::itemExists(item)) {
        platform::Console::printLine("Exists!");
        if (!router)
            return;
        auto confirm = [item, originalItem, makeCurrent, subdivisionManager, dispatch](const AlertAction&) {
            performSave(item, originalItem, makeCurrent, subdivisionManager, dispatch);
        };
        router->route(RouteTypes::showConfirmationAlert(
            "Overwrite?", "There is already an item with that title.  Are you sure you want to overwrite it?",
            "Overwrite", confirm, [](const AlertAction&) {}));
        return;
    }
    performSave(item, originalItem, makeCurrent, subdivisionManager, dispatch);
}

void FileSystemMiddleware::performSave(const FileSystemItem& item, const std::optional<FileSystemItem>& originalItem,
                                       bool makeCurrent, const std::shared_ptr<SubdivisionManager>& subdivisionManager,
                                       const DispatchFunction& dispatch)
{
    const MetronomeItem* held = item.item();
    if (held && held->itemType() == MetronomeItemType::metronome && makeCurrent) {
        if (subdivisionManager) {
            const std::string name = held->name();
            subdivisionManager->currentMetronome.modify([&](Metronome& metronome) { metronome.metronomeName = name; });
        }
        dispatch(TactivoActions::setCurrentMetronomeLocation(item.url()));
    }
    dispatch(TactivoActions::storeMetronomeItem(item));
    // The original goes only once the new file stands whole: a write that
    // fails (a full disk) must not cost the item, which keeps its old name
    // (the store says why). Saved under a name that maps to the original's
    // own file ("Groove?" and "Groove", or "Keep" and "KEEP" where the folder
    // folds case), the new bytes went over the original, and removing it
    // would remove the item just saved.
    if (originalItem && originalItem->exactURL()) {
        libraryQueue().async([item, original = *originalItem, dispatch] {
            MetronomeFileSystemInterface::whenStored(item, [item, original, dispatch](bool stored) {
                if (stored && listedApart(original.exactURL(), item.exactURL()))
                    platform::DispatchQueue::main().async(
                        [original, dispatch] { dispatch(TactivoActions::deleteMetronomeItem(original)); });
            });
        });
    }
    dispatch(TactivoActions::route(RouteTypes::dismiss()));
}

void FileSystemMiddleware::renameFolderIfNameFree(const FileSystemItem& originalItem, const FileSystemItem& newItem,
                                                  DispatchFunction dispatch, std::shared_ptr<Routable> router)
{
    if (isAcceptableFolderEntry(newItem) && !MetronomeFileSystemInterface::itemExists(newItem)) {
        dispatch(TactivoActions::renameFolder(originalItem, newItem));
        return;
    }
    showAlertThroughRouter(router, "Error", "There is already a folder with that name.");
}

void FileSystemMiddleware::removeItemCoordinated(fs::path url, std::function<void(const fs::path&)> removal)
{
    libraryQueue().async([url = std::move(url), removal = std::move(removal)] {
        platform::Console::printLine("Accessed resource");
        platform::Console::printLine("Coordinator action");
        removal(url);
        platform::Console::printLine("Done with action");
    });
}

void FileSystemMiddleware::waitForLibraryWork()
{
    libraryQueue().waitUntilIdle();
    MetronomeFileSystemInterface::waitForPendingWrites();
    DocumentTracker::waitForListings();
    savedListsQueue().waitUntilIdle();
}

bool FileSystemMiddleware::waitForLibraryWrites(std::chrono::steady_clock::time_point deadline)
{
    // The library queue hands stores on to the writer: it goes first.
    return libraryQueue().waitUntilIdle(deadline) && ItemFileWriter::waitUntilIdle(deadline);
}

void FileSystemMiddleware::waitForImports()
{
    imports_->waitUntilIdle();
}

FileSystemMiddleware::~FileSystemMiddleware() = default;

void FileSystemMiddleware::refreshAfterLibraryWork()
{
    std::weak_ptr<FileSystemMiddleware> weak = weak_from_this();
    libraryQueue().async([weak] {
        platform::DispatchQueue::main().async([weak] {
            if (auto self = weak.lock())
                self->tracker_->refresh();
        });
    });
}

void FileSystemMiddleware::exportItem(const TactivoActions::ExportMetronomeItem& export_,
                                      const DispatchFunction& dispatch)
{
    const MetronomeItem& item = heldItem(export_.metronomeItem);
    std::optional<std::string> data = MetronomeFileSystemInterface::dataForItem(item);
    if (!data)
        return;
    std::string error;
    std::optional<fs::path> url = FileSystemGuards::writeForSharing(item.filename(), *data, error);
    if (!url) {
        dispatch(TactivoActions::route(RouteTypes::showAlert("Error", "Error exporting this file: " + error)));
        return;
    }
    dispatch(TactivoActions::route(RouteTypes::presentActivityViewController(*url, export_.senderView)));
}

void FileSystemMiddleware::exportAllMetronomes(const GetState& getState, const DispatchFunction& dispatch)
{
    std::shared_ptr<const AppState> state = getState ? getState() : nullptr;
    platform::PropertyList::Array metronomes;
    if (state) {
        for (const FilesystemRepresentation& file : state->savedItemsState.metronomes) {
            if (file.downloaded != FilesystemRepresentation::DownloadStatus::downloaded)
                continue;
            // Only plain files: a pipe or device in the store must not stall the export.
            std::error_code error;
            if (!fs::is_regular_file(fs::symlink_status(file.url, error)))
                continue;
            try {
                metronomes.push_back(ItemFileReader::read(file.url, [](const platform::PropertyList& value) {
                                         return Metronome::decode(value);
                                     }).encode());
            } catch (const std::exception&) {
            }
        }
    }
    std::string data;
    try {
        data = platform::PropertyListWriter::xmlData(platform::PropertyList(std::move(metronomes)));
    } catch (const std::exception&) {
        dispatch(TactivoActions::route(RouteTypes::showAlert("Error", "Error exporting metronomes")));
        return;
    }
    std::string error;
    std::optional<fs::path> url = FileSystemGuards::writeForSharing("All Metronomes.metronomes", data, error);
    if (!url) {
        dispatch(TactivoActions::route(RouteTypes::showAlert("Error", "Error exporting metronomes: " + error)));
        return;
    }
    dispatch(TactivoActions::route(RouteTypes::presentActivityViewController(*url, std::any())));
}

void FileSystemMiddleware::migrate(bool toCloud, const DispatchFunction& dispatch)
{
    dispatch(TactivoActions::route(RouteTypes::showAlert(
        "Migration", toCloud ? "Your files are being migrated to iCloud."
                             : "Your files are being migrated from iCloud to non-cloud storage on this device. They "
                               "will no longer appear on other devices where Tactivo is set to use iCloud.")));
    // Files left behind are no longer listed once the other store is in use,
    // and what names a renamed file now finds the one that was there: say so.
    tracker_->migrateDocuments([dispatch, toCloud](const DocumentTrackerMigration::Outcome& outcome) {
        std::string message;
        if (const std::size_t stayed = outcome.stayed; stayed > 0) {
            const std::string files =
                stayed == 1 ? "1 file could not be moved" : std::to_string(stayed) + " files could not be moved";
            const std::string left = stayed == 1 ? " and was left " : " and were left ";
            message = toCloud ? files + " to iCloud" + left +
                                    "on this device. Files left there are not shown while Tactivo uses iCloud."
                              : files + " from iCloud" + left +
                                    "in iCloud. Files left there are not shown while Tactivo uses storage on this "
                                    "device.";
        }
        if (!outcome.renamed.empty())
            message += (message.empty() ? "" : " ") + renamedMessage(outcome.renamed, toCloud);
        if (!message.empty())
            dispatch(TactivoActions::route(RouteTypes::showAlert("Migration", message)));
    });
}

} // namespace tactivo
