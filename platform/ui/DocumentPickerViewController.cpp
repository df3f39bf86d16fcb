/*
 * Builds a Qt file dialog as this controller's view and turns its Open and Cancel into pick() and
 * cancel(). Each of those dismisses the controller, then tells the weakly held delegate. The
 * dialog's connections use signalContext_ as their context, so destroying the controller with that
 * QObject cuts them even while the dialog itself lives on. The finished_ flag lets only the first
 * of pick or cancel take effect.
 */
#include "platform/ui/DocumentPickerViewController.h"

#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

namespace tactivo::platform {

DocumentPickerObserver::~DocumentPickerObserver() = default;

void DocumentPickerObserver::documentPickerWasCancelled(DocumentPickerViewController&)
{ }

DocumentPickerViewController::DocumentPickerViewController(std::vector<std::string> contentTypes)
    : contentTypes_(std::move(contentTypes)), signalContext_(std::make_unique<QObject>())
{ }

DocumentPickerViewController::~DocumentPickerViewController() = default;

// Filters follow the order of contentTypes, and All files always comes last.
QStringList DocumentPickerViewController::nameFilters(const std::vector<std::string>& contentTypes)
{
    QStringList filters;
    for (const std::string& type : contentTypes) {
        if (type == "public.audio")
            filters << "Audio files (*.wav *.aif *.aiff *.caf *.mp3 *.m4a *.aac *.flac *.ogg)";
        else if (type == "public.midi-audio")
            filters << "MIDI files (*.mid *.midi)";
    }
    // Types without a known pattern (the item files among them) cannot be
    // told apart by name here, so every file stays choosable.
    filters << "All files (*)";
    // Repeated types give repeated filters, and removeDuplicates keeps the first of each. For
    // example, {midi, audio, audio} yields MIDI, Audio, All files.
    filters.removeDuplicates();
    return filters;
}

QWidget* DocumentPickerViewController::loadView()
{
    auto* dialog = new QFileDialog;
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    if (const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        QDir(documents).exists())
        dialog->setDirectory(documents);
    else
        dialog->setDirectory(QDir::homePath());
    dialog->setNameFilters(nameFilters(contentTypes_));
    // Each chosen file becomes a path through toStdString, which gives UTF-8.
    QObject::connect(dialog, &QFileDialog::filesSelected, signalContext_.get(), [this](const QStringList& files) {
        std::vector<std::filesystem::path> urls;
        for (const QString& file : files)
            urls.emplace_back(file.toStdString());
        pick(urls);
    });
    QObject::connect(dialog, &QFileDialog::rejected, signalContext_.get(), [this] { cancel(); });
    return dialog;
}

void DocumentPickerViewController::pick(const std::vector<std::filesystem::path>& urls)
{
    // Only the first of pick or cancel acts; any later Open or Cancel does nothing.
    if (finished_)
        return;
    finished_ = true;
    // This keeps the controller alive through dismiss and the delegate call, in case dismissing
    // releases its last other owner. It is null when no shared_ptr owns the controller.
    const std::shared_ptr<ViewController> keep = weak_from_this().lock();
    dismiss(true);
    // The delegate is told only after the picker is dismissed.
    if (auto observer = delegate_.lock())
        observer->documentPickerDidPickDocuments(*this, urls);
}

void DocumentPickerViewController::cancel()
{
    if (finished_)
        return;
    finished_ = true;
    const std::shared_ptr<ViewController> keep = weak_from_this().lock();
    dismiss(true);
    if (auto observer = delegate_.lock())
        observer->documentPickerWasCancelled(*this);
}

} // namespace tactivo::platform
