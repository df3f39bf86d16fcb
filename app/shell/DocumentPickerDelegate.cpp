/*
 * Turns each file the picker returns into an importFile action, dispatched in the given order;
 * with no dispatch function, every pick is dropped.
 */
#include "app/shell/DocumentPickerDelegate.h"

#include "app/store/TactivoActions.h"

namespace tactivo {

void DocumentPickerDelegate::documentPickerDidPickDocuments(platform::DocumentPickerViewController&,
                                                            const std::vector<std::filesystem::path>& urls)
{
    if (!dispatch_)
        return;
    for (const auto& url : urls)
        dispatch_(TactivoActions::importFile(url));
}

} // namespace tactivo
