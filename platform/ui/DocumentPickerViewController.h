#pragma once

#include "platform/ui/ViewController.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class QFileDialog;
class QObject;

namespace tactivo::platform {

class DocumentPickerViewController;

// Hears what the user picked; the picker holds it weakly.
class DocumentPickerObserver {
public:
    virtual ~DocumentPickerObserver();
    virtual void documentPickerDidPickDocuments(DocumentPickerViewController& picker,
                                                const std::vector<std::filesystem::path>& urls) = 0;
    virtual void documentPickerWasCancelled(DocumentPickerViewController& picker);
};

// Opens existing files of the given content types with Qt's own (non-native)
// file dialog, which opens without blocking.
class DocumentPickerViewController : public ViewController {
public:
    explicit DocumentPickerViewController(std::vector<std::string> contentTypes);
    ~DocumentPickerViewController() override;

    const std::vector<std::string>& contentTypes() const { return contentTypes_; }
    void setDelegate(std::weak_ptr<DocumentPickerObserver> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<DocumentPickerObserver> delegate() const { return delegate_.lock(); }

    // What the dialog's Open and Cancel do: dismiss, then tell the delegate.
    void pick(const std::vector<std::filesystem::path>& urls);
    void cancel();

    // The dialog's name filters for a list of content types.
    static QStringList nameFilters(const std::vector<std::string>& contentTypes);

protected:
    QWidget* loadView() override;

private:
    std::vector<std::string> contentTypes_;
    std::weak_ptr<DocumentPickerObserver> delegate_;
    bool finished_ = false;
    // The context of the dialog's connections: the dialog outlives this
    // controller until the event loop frees it.
    std::unique_ptr<QObject> signalContext_;
};

} // namespace tactivo::platform
