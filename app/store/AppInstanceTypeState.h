#pragma once

#include "core/engine/SubdivisionManager.h"

namespace tactivo {

// Which program the store runs in.
struct AppInstanceTypeState {
    SubdivisionManager::SubdivisionManagerInstanceType instanceType =
        SubdivisionManager::SubdivisionManagerInstanceType::application;

    friend bool operator==(const AppInstanceTypeState&, const AppInstanceTypeState&) = default;
};

} // namespace tactivo
