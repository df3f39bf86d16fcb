#include "app/shell/RouteScreenBuilder.h"

#include "app/documents/SaveDialogView.h"

#include "platform/ui/ViewController.h"

namespace tactivo {

RouteScreenBuilder::~RouteScreenBuilder() = default;

std::shared_ptr<platform::ViewController> RouteScreenBuilder::midiStepEditor(const RouteTypes::ShowMIDIWindow&,
                                                                             const DispatchFunction&)
{
    return nullptr;
}

std::shared_ptr<platform::ViewController> RouteScreenBuilder::saveDialog(const RouteTypes::ShowSaveMetronomeWindow& route,
                                                                         const DispatchFunction& dispatch)
{
    return std::make_shared<SaveDialogView>(route.defaultText, route.subdirectory, route.directories, dispatch);
}

std::shared_ptr<platform::ViewController> RouteScreenBuilder::walkthrough(const DispatchFunction&)
{
    return nullptr;
}

std::shared_ptr<platform::ViewController> RouteScreenBuilder::audioExportForm(const AudioExportDefaults&,
                                                                              const DispatchFunction&)
{
    return nullptr;
}

std::shared_ptr<platform::ViewController> RouteScreenBuilder::midiExportForm(int, const DispatchFunction&)
{
    return nullptr;
}

} // namespace tactivo
