#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/effects/FileSystemDocumentTracker.h"
#include "app/store/Middleware.h"
#include "app/store/Routable.h"
#include "app/store/TactivoActions.h"
#include "platform/foundation/Subscription.h"

namespace tactivo {

class OpenedFileImports;
class SubdivisionManager;

// Turns the file actions into work on the stored library: store, duplicate,
// delete and rename items, export one item or every metronome for sharing,
// import opened files, keep the saved-items lists of the state in step with
// the document tracker and switch or migrate between the stores. It acts,
// then passes every action on exactly once.
//
// Removals and the library calls of store, duplicate and delete run in
// dispatch order on one background queue. A rename removes the original
// only once the new item's file stands whole, and only where the folder lists
// the two names apart (a folder that folds case holds one file for both). A
// removal that fails says why.
class FileSystemMiddleware : public std::enable_shared_from_this<FileSystemMiddleware> {
public:
    // Create through make_shared. Without a tracker the document tracker is
    // made. Runs the one-time migration of legacy data.
    explicit FileSystemMiddleware(std::shared_ptr<SubdivisionManager> subdivisionManager,
                                  std::shared_ptr<FileSystemDocumentTracker> tracker = nullptr);
    // Stops importing after the write in hand.
    ~FileSystemMiddleware();

    std::function<DispatchFunction(DispatchFunction next)> middleware(DispatchFunction dispatch, GetState getState);

    // Publishes the tracker's listing into the state's four saved lists and
    // settles the store in use.
    void subscribeToDocumentTracker(DispatchFunction dispatch);

    // The save of the router's save, rename and new-playlist handlers:
    // refuses the default metronome, names that give no file name and
    // sub-folders that are no plain folder name; asks before overwriting.
    static void saveItemCheckingOverwrite(FileSystemItem item, std::optional<FileSystemItem> originalItem,
                                          bool makeCurrent, std::shared_ptr<SubdivisionManager> subdivisionManager,
                                          DispatchFunction dispatch, std::shared_ptr<Routable> router);
    static void performSave(const FileSystemItem& item, const std::optional<FileSystemItem>& originalItem,
                            bool makeCurrent, const std::shared_ptr<SubdivisionManager>& subdivisionManager,
                            const DispatchFunction& dispatch);
    // Renames a folder when the new name is one plain folder name directly in
    // its store folder and nothing is there yet.
    static void renameFolderIfNameFree(const FileSystemItem& originalItem, const FileSystemItem& newItem,
                                       DispatchFunction dispatch, std::shared_ptr<Routable> router);

    // Brings one opened file into the library by its extension, on the
    // calling thread, and routes what it gave; see ImportOfOpenedFiles.cpp.
    // The importFile action imports in batches off the main thread instead.
    static void importFile(const std::filesystem::path& url, const DispatchFunction& dispatch);
    // Waits until the opened files imported so far are done and their
    // summaries are on the main queue (tests, benchmarks).
    void waitForImports();

    // Names of the built-in metronomes from the shipped defaults.
    static std::vector<std::string> defaultMetronomeNames();

    // Runs `removal` on the library queue, after the library work queued so far.
    static void removeItemCoordinated(std::filesystem::path url,
                                      std::function<void(const std::filesystem::path&)> removal);

    // Waits for the library queue, the item-file writer and the saved lists'
    // listing and split (tests, imports).
    static void waitForLibraryWork();
    // Waits until the stores, copies and removals of items queued so far are
    // on disk, or until `deadline`: false when some were not by then.
    static bool waitForLibraryWrites(std::chrono::steady_clock::time_point deadline);

    const std::shared_ptr<FileSystemDocumentTracker>& tracker() const { return tracker_; }

    // The four saved lists last split from the tracker's listing.
    struct SavedLists;

private:
    void handle(const TactivoActions& action, const DispatchFunction& dispatch, const GetState& getState);
    void exportItem(const TactivoActions::ExportMetronomeItem& export_, const DispatchFunction& dispatch);
    static void exportAllMetronomes(const GetState& getState, const DispatchFunction& dispatch);
    void migrate(bool toCloud, const DispatchFunction& dispatch);
    // Lists the store again on the main queue once the library queue has
    // reached this point.
    void refreshAfterLibraryWork();

    std::shared_ptr<SubdivisionManager> subdivisionManager_;
    std::shared_ptr<FileSystemDocumentTracker> tracker_;
    std::vector<platform::Subscription> cancellables_;
    std::unique_ptr<OpenedFileImports> imports_;
    // Read and written on the saved-lists queue only.
    std::shared_ptr<SavedLists> savedLists_;
};

} // namespace tactivo
