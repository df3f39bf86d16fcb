#pragma once

#include "core/model/SubdivisionManagerInstanceType.h"

namespace tactivo {

// Which program the store runs in.
struct AppInstanceTypeState {
    SubdivisionManagerInstanceType instanceType = SubdivisionManagerInstanceType::application;

    friend bool operator==(const AppInstanceTypeState&, const AppInstanceTypeState&) = default;
};

} // namespace tactivo
