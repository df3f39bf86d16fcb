/*
 * Shows a desktop dialog that offers one file in three ways: saving a copy elsewhere, opening its
 * folder, or copying its path to the clipboard. loadView() builds the dialog and routes every
 * button through signalContext_, so clicks stop reaching the controller once it is freed. Save
 * opens a file chooser whose choice goes to saveCopy(); success dismisses the sheet and failure
 * presents an alert over it. The other two buttons act and then call dismiss(true), while closing
 * the window calls dismiss(false).
 */
#include "platform/ui/ActivityViewController.h"

#include "platform/ui/AlertController.h"

#include <QBoxLayout>
#include <QClipboard>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>

#include <cerrno>
#include <cstring>
#include <system_error>

#include <unistd.h>

namespace tactivo::platform {

ActivityViewController::ActivityViewController(std::filesystem::path item)
    : item_(std::move(item)), folderOpener_([](const QUrl& url) { return QDesktopServices::openUrl(url); }),
      signalContext_(std::make_unique<QObject>())
{ }

ActivityViewController::~ActivityViewController() = default;

QWidget* ActivityViewController::loadView()
{
    auto* dialog = new QDialog;
    dialog->setWindowTitle(QString::fromStdString(item_.filename().string()));
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(new QLabel(QString::fromStdString(item_.filename().string())));
    auto* save = new QPushButton("Save a copy...");
    auto* open = new QPushButton("Open containing folder");
    auto* copy = new QPushButton("Copy path");
    auto* cancel = new QPushButton("Cancel");
    for (QPushButton* button : {save, open, copy, cancel}) {
        // With autoDefault off and no default button set, Enter presses none of these buttons.
        button->setAutoDefault(false);
        layout->addWidget(button);
    }
    QObject::connect(save, &QPushButton::clicked, signalContext_.get(), [this] { chooseCopyDestination(); });
    QObject::connect(open, &QPushButton::clicked, signalContext_.get(), [this] {
        openContainingFolder();
        dismiss(true);
    });
    QObject::connect(copy, &QPushButton::clicked, signalContext_.get(), [this] {
        copyPath();
        dismiss(true);
    });
    QObject::connect(cancel, &QPushButton::clicked, signalContext_.get(), [this] { dismiss(true); });
    // Escape or the window's close button arrives here as rejected and dismisses with false,
    // unlike the buttons.
    QObject::connect(dialog, &QDialog::rejected, signalContext_.get(), [this] { dismiss(false); });
    return dialog;
}

void ActivityViewController::chooseCopyDestination()
{
    auto* chooser = new QFileDialog(view(), "Save a copy");
    chooser->setOption(QFileDialog::DontUseNativeDialog, true);
    chooser->setAcceptMode(QFileDialog::AcceptSave);
    // The chooser is parented to the sheet's view and frees itself when closed.
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    // The user's documents, not wherever the program was started from.
    if (const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        QDir(documents).exists())
        chooser->setDirectory(documents);
    else
        chooser->setDirectory(QDir::homePath());
    chooser->selectFile(QString::fromStdString(item_.filename().string()));
    // The lambda holds only a weak reference, so a controller freed while the chooser is open is
    // neither kept alive nor touched.
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    QObject::connect(chooser, &QFileDialog::fileSelected, chooser, [weakSelf](const QString& file) {
        auto self = std::static_pointer_cast<ActivityViewController>(weakSelf.lock());
        if (!self)
            return;
        std::string error;
        if (self->saveCopy(file.toStdString(), error)) {
            self->dismiss(true);
            return;
        }
        // The sheet stays, so another place can be chosen.
        auto alert = std::make_shared<AlertController>(
            "Error", QString::fromStdString("Could not save a copy: " + error), AlertController::Style::alert);
        alert->addAction(AlertButton{"Okay", AlertButton::Style::cancel, {}});
        self->present(alert, true);
    });
    chooser->open();
}

bool ActivityViewController::saveCopy(const std::filesystem::path& destination, std::string& error)
{
    std::error_code code;
    if (destination.empty() || destination.filename().empty()) {
        error = "No file name was given";
        return false;
    }
    // A destination that does not exist yet is not equivalent to the item, so a new file name
    // passes this check.
    if (std::filesystem::equivalent(item_, destination, code)) {
        error = "The copy would replace the file itself";
        return false;
    }
    if (!std::filesystem::is_regular_file(item_, code)) {
        error = "The file to copy is gone";
        return false;
    }
    // The temporary is a hidden name in the destination's own folder, so the final rename stays
    // within one folder: saving to /tmp/a.txt uses /tmp/.a.txt-XXXXXX, where mkstemp fills in the
    // six X's.
    std::string pattern = (destination.parent_path() / ("." + destination.filename().string() + "-XXXXXX")).string();
    const int descriptor = ::mkstemp(pattern.data());
    if (descriptor < 0) {
        error = std::strerror(errno);
        return false;
    }
    ::close(descriptor);
    const std::filesystem::path temporary = pattern;
    // rename runs only when the copy succeeded, and a failure of either one leaves code set.
    if (std::filesystem::copy_file(item_, temporary, std::filesystem::copy_options::overwrite_existing, code))
        std::filesystem::rename(temporary, destination, code);
    if (code) {
        error = code.message();
        std::error_code ignored;
        // Removal is attempted whichever step failed; its own result goes to ignored so that it
        // cannot replace the error already reported.
        std::filesystem::remove(temporary, ignored);
        return false;
    }
    return true;
}

bool ActivityViewController::openContainingFolder()
{
    const QUrl folder = QUrl::fromLocalFile(QString::fromStdString(item_.parent_path().string()));
    // A cleared opener makes this return false without trying.
    return folderOpener_ && folderOpener_(folder);
}

void ActivityViewController::copyPath()
{
    // With no clipboard, nothing is copied.
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(QString::fromStdString(item_.string()));
}

} // namespace tactivo::platform
