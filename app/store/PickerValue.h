#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace tactivo {

// One choice of a picker column. The consumers check the kind they need
// (a sound name, a ratio part) and ignore a choice of another kind.
using PickerValue = std::variant<std::int64_t, double, bool, std::string>;

std::string describe(const PickerValue& value);

} // namespace tactivo
