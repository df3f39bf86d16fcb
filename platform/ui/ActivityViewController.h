#pragma once

#include "platform/ui/ViewController.h"

#include <QUrl>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

class QObject;

namespace tactivo::platform {

// The share sheet of the desktop: a file is offered as "Save a copy...",
// "Open containing folder" and "Copy path".
class ActivityViewController : public ViewController {
public:
    using FolderOpener = std::function<bool(const QUrl&)>;

    explicit ActivityViewController(std::filesystem::path item);
    ~ActivityViewController() override;

    const std::filesystem::path& item() const { return item_; }
    // How the containing folder is shown; the desktop's file manager by default.
    void setFolderOpener(FolderOpener opener) { folderOpener_ = std::move(opener); }

    // Writes a copy of the item to destination through a temporary file in
    // the destination's folder; false, with the reason in `error` and nothing
    // left behind, when it could not (the item missing, the destination being
    // the item itself, a folder that cannot be written, a failed write).
    bool saveCopy(const std::filesystem::path& destination, std::string& error);
    bool openContainingFolder();
    void copyPath();

protected:
    QWidget* loadView() override;

private:
    void chooseCopyDestination();

    std::filesystem::path item_;
    FolderOpener folderOpener_;
    // The context of the sheet's connections: the dialog outlives this
    // controller until the event loop frees it.
    std::unique_ptr<QObject> signalContext_;
};

} // namespace tactivo::platform
