/*
 * Describes a picker choice by passing whichever alternative it holds to that type's describe
 * overload.
 */
#include "app/store/PickerValue.h"

#include "app/store/ValueDescription.h"

namespace tactivo {

std::string describe(const PickerValue& value)
{
    return std::visit([](const auto& choice) { return describe(choice); }, value);
}

} // namespace tactivo
