#pragma once

#include "auext/lv2/TactivoTestInterface.h"

namespace tactivo::lv2 {

// The functions behind TACTIVO_LV2_TEST_INTERFACE_URI.
const TactivoLV2TestInterface* testInterface();

} // namespace tactivo::lv2
