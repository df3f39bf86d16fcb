#pragma once

#include <memory>

#include "platform/foundation/UserDefaults.h"

namespace tactivo {

// The app-group settings store shared with the plug-in. nullptr when the
// platform refuses the suite: every caller must then read false / 0 / nothing
// and skip its writes. The first call opens the store; later calls give the
// same one (the platform keeps one store per suite and process).
std::shared_ptr<platform::UserDefaults> sharedDefaults();

} // namespace tactivo
