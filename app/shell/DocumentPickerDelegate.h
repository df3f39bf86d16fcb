#pragma once

#include "app/store/Middleware.h"
#include "platform/ui/DocumentPickerViewController.h"

namespace tactivo {

// The open-file picker's delegate: every picked file becomes an importFile
// action, in the order given.
class DocumentPickerDelegate : public platform::DocumentPickerObserver {
public:
    explicit DocumentPickerDelegate(DispatchFunction dispatch) : dispatch_(std::move(dispatch)) { }

    void documentPickerDidPickDocuments(platform::DocumentPickerViewController& picker,
                                        const std::vector<std::filesystem::path>& urls) override;

private:
    DispatchFunction dispatch_;
};

} // namespace tactivo
