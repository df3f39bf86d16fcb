#pragma once

#include "app/documents/NewMetronomeLink.h"
#include "app/store/FilesystemRepresentation.h"
#include "app/store/Middleware.h"
#include "app/store/StoreSlice.h"
#include "platform/foundation/Subscription.h"
#include "platform/ui/ViewController.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAbstractButton;
class QLabel;
class QVBoxLayout;

namespace tactivo {

class MetronomeButtonContent;

namespace platform {
class NavigationController;
} // namespace platform

using SelectedMetronomeSlice = StoreSlice<std::optional<std::filesystem::path>>;
using MetronomesSlice = StoreSlice<SharedFileList>;

// One folder level of the saved metronomes: "Default Metronome" at the top
// level, a row per folder (opening the next level on the tab's navigation
// stack) and per metronome file, in the state's order, and "Save" for the
// save dialog of this folder. Rows are kept by URL across rebuilds; a rebuild
// never dispatches.
class SavedScreenMetronomeList : public platform::ViewController {
public:
    // The info screen of a metronome, pushed by a row's "Info" (the shell's).
    using InfoScreenBuilder = std::function<std::shared_ptr<platform::ViewController>(
        const Metronome& metronome, const std::optional<std::filesystem::path>& location, const DispatchFunction&)>;

    SavedScreenMetronomeList(std::optional<std::string> subdirectory,
                             std::shared_ptr<SelectedMetronomeSlice> selectedMetronomeURL,
                             std::shared_ptr<MetronomesSlice> metronomesSlice, DispatchFunction dispatch,
                             InfoScreenBuilder infoScreen = {});
    ~SavedScreenMetronomeList() override;

    const std::optional<std::string>& subdirectory() const { return subdirectory_; }
    QString title() const;

    // The entries of one level, in the order given: the top level holds what
    // lies directly in the metronomes folder; a folder's level holds what lies
    // anywhere below that folder.
    static std::vector<FilesystemRepresentation> metronomeEntries(const std::vector<FilesystemRepresentation>& entries,
                                                                  const std::optional<std::string>& folder);

    // The marker location of the default metronome; its path reads "/DEFAULT".
    static std::filesystem::path defaultMarkerLocation();

    void selectDefaultMetronome();
    void openSaveDialog();
    void openFolder(const std::string& folder);
    void confirmDeleteFolder(const FilesystemRepresentation& folder);

    // The list whose root this level is embedded in, for pushing when this
    // level is not itself on a navigation stack.
    void setHost(platform::ViewController* host) { host_ = host; }

    // The rows shown, top to bottom (the default entry first at the top level).
    std::vector<QAbstractButton*> rows() const;
    MetronomeButtonContent* defaultEntryContent() const;

protected:
    QWidget* loadView() override;

private:
    void apply();
    platform::NavigationController* navigation() const;
    std::shared_ptr<platform::ViewController> pushInfo(const Metronome& metronome,
                                                       const std::optional<std::filesystem::path>& location);
    QAbstractButton* makeFolderRow(const FilesystemRepresentation& entry);

    std::optional<std::string> subdirectory_;
    std::shared_ptr<SelectedMetronomeSlice> selected_;
    std::shared_ptr<MetronomesSlice> metronomes_;
    DispatchFunction dispatch_;
    InfoScreenBuilder infoScreen_;
    platform::ViewController* host_ = nullptr;

    QVBoxLayout* rowsLayout_ = nullptr;
    QAbstractButton* defaultEntry_ = nullptr;
    MetronomeButtonContent* defaultContent_ = nullptr;
    // Rows by kind and URL.
    std::map<std::pair<int, std::string>, QAbstractButton*> rows_;
    std::vector<QAbstractButton*> order_;
    std::vector<platform::Subscription> subscriptions_;
    // The info screen's Back pops it inside its own signal; kept here so its
    // row going away meanwhile cannot free it there.
    std::shared_ptr<platform::ViewController> lastInfoScreen_;
};

} // namespace tactivo
