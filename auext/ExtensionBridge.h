#pragma once

// The interface lives with the audio side, which implements it without Qt.
#include "core/host/ExtensionBridge.h"
