#pragma once

#include "app/store/FilesystemRepresentation.h"
#include "app/store/Middleware.h"
#include "core/storage/FileSystemItem.h"

#include <QAbstractButton>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QMenu;

namespace tactivo {

class MetronomeButtonContent;

namespace platform {
class ViewController;
} // namespace platform

// What a saved metronome row shows: its file, the title, the folder of the
// list that shows it, the current metronome's location and the download state.
struct MetronomeRowValue {
    std::filesystem::path url;
    std::string filename;
    std::optional<std::string> subdirectory;
    std::optional<std::filesystem::path> highlightedURL;
    DownloadStatus downloadStatus = DownloadStatus::downloaded;

    // Paths only: the current location and the row's file are the same path.
    bool isCurrentMetronome() const;
    bool needsDownload() const { return downloadStatus != DownloadStatus::downloaded; }
    double opacity() const { return downloadStatus == DownloadStatus::downloaded ? 1.0 : 0.6; }

    friend bool operator==(const MetronomeRowValue&, const MetronomeRowValue&) = default;
};

// One saved metronome file in the saved-items list. Nothing decoded is kept:
// every gesture reads the file afresh on a background queue, and acts on the
// main queue only when it decodes. A tap makes it the current metronome (at
// the location its own name gives); the context menu has Info, Rename,
// Duplicate, Share and Delete, where Rename and Delete act on the row's own file.
class NewMetronomeLink : public QAbstractButton {
public:
    // Pushes the info screen of a metronome read from `location`; gives the
    // screen pushed.
    using InfoPresenter = std::function<std::shared_ptr<platform::ViewController>(
        const Metronome& metronome, const std::optional<std::filesystem::path>& location)>;

    NewMetronomeLink(MetronomeRowValue value, DispatchFunction dispatch, InfoPresenter presentInfo = {},
                     QWidget* parent = nullptr);
    ~NewMetronomeLink() override;

    // A rebuild: new values, no action.
    void setValue(MetronomeRowValue value);
    const MetronomeRowValue& value() const { return value_; }
    MetronomeButtonContent& content() const { return *content_; }

    // The item a gesture works on, read from the file; `then` runs on the main
    // queue, and not at all when the file does not decode.
    void loadFileSystemItem(std::function<void(const FileSystemItem& item)> then) const;

    void openLoadedMetronome();
    void showMetronomeInfo();
    void renameLoadedItem();
    void duplicateLoadedItem();
    void shareLoadedItem();
    void confirmDeleteLoadedItem();

    // The five entries, in menu order, each running its gesture.
    QMenu* makeContextMenu();

    // True while the info screen it pushed is on the navigation stack.
    bool linkActive() const;
    const std::optional<FileSystemItem>& linkItem() const { return linkItem_; }

    // The item whose location is the row's own file: the loaded item under the
    // file's own name. Absent when no name leads to that file.
    static std::optional<FileSystemItem> itemForOwnFile(const FileSystemItem& loaded, const std::filesystem::path& url);

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void applyValue();

    MetronomeRowValue value_;
    DispatchFunction dispatch_;
    InfoPresenter presentInfo_;
    MetronomeButtonContent* content_;
    std::optional<FileSystemItem> linkItem_;
    // Kept while shown and after: going back pops it inside its own button's
    // signal, so it must not be freed there.
    std::shared_ptr<platform::ViewController> infoScreen_;
};

} // namespace tactivo
