/*
 * Makes a settings controller over a Link, or returns null when no Link is given.
 */
#include "core/link/ABLLinkSettingsViewController.h"

namespace tactivo {

std::shared_ptr<ABLLinkSettingsViewController> ABLLinkSettingsViewController::instance(ABLLinkRef link)
{
    if (!link)
        return nullptr;
    return std::make_shared<ABLLinkSettingsViewController>(link);
}

} // namespace tactivo
