#pragma once

#include "app/store/Middleware.h"
#include "core/storage/FileSystemItem.h"
#include "platform/ui/ViewController.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

class QLineEdit;
class QAbstractButton;
class QVBoxLayout;

namespace tactivo {

// The form that names the current metronome and picks the folder it is saved
// into: the name, one row per folder (sorted by code units, duplicates kept)
// with a checkmark on the chosen one, "New folder", and Save. It hands the
// request back to the store and writes nothing itself. Presented full screen.
class SaveDialogView : public platform::ViewController {
public:
    SaveDialogView(std::string metronomeName, std::optional<std::string> subdirectory,
                   std::vector<FileSystemItem> directories, DispatchFunction dispatch);
    ~SaveDialogView() override;

    const std::string& metronomeName() const { return metronomeName_; }
    const std::optional<std::string>& subdirectory() const { return subdirectory_; }
    const std::vector<FileSystemItem>& directories() const { return directories_; }

    // The folder names as the rows show them.
    std::vector<std::string> folderNames() const;

    void saveTapped();
    void cancelTapped();
    void askForFolderName();
    void addFolder(const std::string& name);
    void chooseFolder(const std::string& name);

    // User-perceived characters (grapheme clusters).
    static std::size_t characterCount(const QString& text);
    // Between 1 and 100 characters, and a file name of its own: not one that
    // loses every character or starts with ".".
    static bool isValidName(const std::string& name);

protected:
    QWidget* loadView() override;

private:
    void showFolderRows();
    // Keeps the dialog until the gesture that may dismiss it has returned.
    void holdDuringGesture();

    std::string metronomeName_;
    std::optional<std::string> subdirectory_;
    std::vector<FileSystemItem> directories_;
    DispatchFunction dispatch_;
    QLineEdit* nameField_ = nullptr;
    QVBoxLayout* folderRows_ = nullptr;
    std::vector<QAbstractButton*> folderButtons_;
};

} // namespace tactivo
