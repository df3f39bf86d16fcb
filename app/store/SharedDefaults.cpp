/*
 * Asks the platform for the settings suite named by the app-group container id.
 */
#include "app/store/SharedDefaults.h"

#include <string>

#include "core/storage/MetronomeFileSystemInterface.h"

namespace tactivo {

std::shared_ptr<platform::UserDefaults> sharedDefaults()
{
    return platform::UserDefaults::suite(std::string(MetronomeFileSystemInterface::groupContainerId));
}

} // namespace tactivo
