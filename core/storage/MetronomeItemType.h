#pragma once

// Kept for files that still include the old location; the type lives in the model.
#include "core/model/MetronomeItemType.h"
